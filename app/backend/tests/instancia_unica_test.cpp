/*
 * Checks how a second launch finds the running first one and hands over its arguments and working
 * directory through a Unix socket. A lock in a given folder, one per identifier, decides who is
 * first. The first then listens with escuchar(), and entregar() in the second succeeds only once
 * the first has answered. Buzon serves as the first's receiver and can delay that answer. The
 * other tests cover the encoded form of a delivery, the refusal of other users and the choice of
 * folder.
 */
#include "main/instancia_unica.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::main {
namespace {

using kiv_pdf_core::pruebas::CarpetaTemporal;
using namespace std::chrono_literals;

// What the first launch received, with a gate that can hold its answer back.
class Buzon {
public:
  // Records the delivery before waiting at the gate, so a test can have a delivery that was taken
  // but not yet answered.
  std::function<void(Entrega)> receptor() {
    return [this](Entrega e) {
      std::unique_lock lock(m_);
      recibidas_.push_back(std::move(e));
      cv_.notify_all();
      // The wait releases the mutex, so recibidas() and abrir() can still take it while a delivery
      // is held back.
      cv_.wait(lock, [this] { return abierto_; });
    };
  }
  // Call this before escuchar(): it writes the flag without the mutex, so no receiver may be
  // running yet.
  void cerrar() { abierto_ = false; }
  void abrir() {
    std::lock_guard lock(m_);
    abierto_ = true;
    cv_.notify_all();
  }
  std::vector<Entrega> recibidas() {
    std::lock_guard lock(m_);
    return recibidas_;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Entrega> recibidas_;
  bool abierto_ = true;
};

TEST(InstanciaUnica, TheWireFormRoundTripsAndRefusesWhatDoesNotAddUp) {
  const Entrega e{{"/usr/bin/kiv-pdf", "a b.pdf", "", "file:///x.pdf"}, "/home/ana", "id-123"};
  EXPECT_EQ(decodificar(codificar(e)), e);
  EXPECT_EQ(decodificar(codificar(Entrega{})), Entrega{});
  const std::string bien = codificar(e);
  // In turn: nothing at all, the last byte missing, one byte too many, the first four bytes
  // overwritten with a huge number, and four bytes with nothing after them. The explicit length of
  // 4 keeps the zero bytes, which would otherwise end the string.
  for (const std::string& malo : {std::string(), bien.substr(0, bien.size() - 1), bien + "x",
                                  std::string("\xff\xff\xff\x7f", 4) + bien.substr(4), std::string("\x01\0\0\0", 4)}) {
    EXPECT_EQ(decodificar(malo), std::nullopt) << malo.size();
  }
  // The bytes FF and FE never occur in UTF-8. Each one comes back as EF BF BD, the replacement
  // character U+FFFD.
  const Entrega rara{{"kiv-pdf", "a\xff.pdf"}, "/d\xfe", ""};
  const auto leida = decodificar(codificar(rara));
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->argumentos.at(1), "a\xEF\xBF\xBD.pdf") << "bytes that are not UTF-8 arrive replaced";
  EXPECT_EQ(leida->directorio, "/d\xEF\xBF\xBD");
}

TEST(InstanciaUnica, TheFirstHoldsTheLockAndTheSecondHandsOver) {
  CarpetaTemporal tmp;
  InstanciaUnica primera(tmp.ruta(), "prueba");
  ASSERT_EQ(primera.papel(), InstanciaUnica::Papel::Primera);
  Buzon buzon;
  ASSERT_TRUE(primera.escuchar(buzon.receptor()));
  InstanciaUnica segunda(tmp.ruta(), "prueba");
  ASSERT_EQ(segunda.papel(), InstanciaUnica::Papel::Segunda);
  // Only the instance that holds the lock may listen.
  EXPECT_FALSE(segunda.escuchar(buzon.receptor()));

  const Entrega e{{"kiv-pdf", "informe.pdf"}, "/home/ana", ""};
  // Delivering twice shows that the first goes on accepting after it has answered once.
  EXPECT_TRUE(segunda.entregar(e));
  EXPECT_TRUE(segunda.entregar(e));
  EXPECT_EQ(buzon.recibidas(), (std::vector<Entrega>{e, e}));
  EXPECT_EQ(InstanciaUnica(tmp.ruta(), "otra").papel(), InstanciaUnica::Papel::Primera) << "one lock per identifier";
}

TEST(InstanciaUnica, ASecondLaunchGivesUpWhenTheFirstDoesNotAnswer) {
  CarpetaTemporal tmp;
  InstanciaUnica primera(tmp.ruta(), "prueba");
  InstanciaUnica segunda(tmp.ruta(), "prueba");
  // Not listening yet: the second keeps trying until its wait is over.
  EXPECT_FALSE(segunda.entregar({{"kiv-pdf"}, "/", ""}, 200ms));

  Buzon buzon;
  buzon.cerrar();
  ASSERT_TRUE(primera.escuchar(buzon.receptor()));
  EXPECT_FALSE(segunda.entregar({{"kiv-pdf"}, "/", ""}, 300ms)) << "taken but never answered";
  // Wakes the receiver still waiting at the gate; nothing else would.
  buzon.abrir();
}

TEST(InstanciaUnica, TheLockGoesWithTheFirstInstance) {
  CarpetaTemporal tmp;
  {
    // The inner scope destroys this instance before the next one asks for the same lock.
    InstanciaUnica primera(tmp.ruta(), "prueba");
    Buzon buzon;
    ASSERT_TRUE(primera.escuchar(buzon.receptor()));
  }
  InstanciaUnica nueva(tmp.ruta(), "prueba");
  EXPECT_EQ(nueva.papel(), InstanciaUnica::Papel::Primera);
  Buzon buzon;
  EXPECT_TRUE(nueva.escuchar(buzon.receptor())) << "a socket file left behind is replaced";
}

TEST(InstanciaUnica, AConnectionOfAnotherUserIsClosedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to become another user";
  CarpetaTemporal tmp;
  InstanciaUnica primera(tmp.ruta(), "prueba");
  Buzon buzon;
  ASSERT_TRUE(primera.escuchar(buzon.receptor()));
  // Opened up by hand, so that only the peer check stands between the other user and the instance.
  ::chmod(tmp.ruta().c_str(), 0755);
  ::chmod((tmp / "prueba.socket").c_str(), 0777);
  // Only the child changes user, so the parent keeps its rights for the remaining tests. The child
  // reports through its exit code: 2 for a failed change of user, 3 for no connection, 4 for
  // anything but a plain close.
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un d{};
    d.sun_family = AF_UNIX;
    std::strcpy(d.sun_path, (tmp / "prueba.socket").c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&d), sizeof d) != 0) ::_exit(3);
    const std::string datos = codificar({{"kiv-pdf", "/tmp/x.pdf"}, "/", ""});
    // The message starts with its length in four bytes, lowest first: 300 would be sent as 2C 01
    // 00 00. A well-formed message makes the sender's identity the only reason to refuse it.
    std::string mensaje(4, '\0');
    for (int i = 0; i < 4; ++i) mensaje[static_cast<std::size_t>(i)] = static_cast<char>((datos.size() >> (8 * i)) & 0xFF);
    mensaje += datos;
    ::send(fd, mensaje.data(), mensaje.size(), MSG_NOSIGNAL);
    // recv() returns 0 when the other side closes without sending a byte, which is the outcome
    // wanted here.
    char respuesta = 0;
    ::_exit(::recv(fd, &respuesta, 1, 0) == 0 ? 0 : 4);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "the connection was not closed unanswered";
  EXPECT_TRUE(buzon.recibidas().empty());
}

TEST(InstanciaUnica, TheFolderIsTheUsersOwnAndPrivate) {
  CarpetaTemporal tmp;
  const char* antes = std::getenv("XDG_RUNTIME_DIR");
  // Copied into a string because the setenv() calls below may invalidate the pointer from
  // getenv().
  const std::optional<std::string> guardada = antes ? std::optional<std::string>(antes) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
  EXPECT_EQ(carpeta_instancia(), tmp / "runtime") << "created when missing";
  ::chmod((tmp / "runtime").c_str(), 0770);
  // Access for the group is enough to reject the folder, and the path under /tmp with the user's
  // id is used instead. A relative path falls back in the same way.
  EXPECT_EQ(carpeta_instancia(), std::filesystem::path("/tmp/kiv-pdf-" + std::to_string(::geteuid())));
  ::setenv("XDG_RUNTIME_DIR", "relativa", 1);
  EXPECT_EQ(carpeta_instancia(), std::filesystem::path("/tmp/kiv-pdf-" + std::to_string(::geteuid())));
  if (guardada) ::setenv("XDG_RUNTIME_DIR", guardada->c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace kiv_pdf::main
