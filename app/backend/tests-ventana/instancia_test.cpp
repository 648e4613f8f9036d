#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comandos/otra_instancia.hpp"
#include "configuracion/configuracion.hpp"
#include "shell/instancia_unica.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

namespace fs = std::filesystem;

// Starts the program in `carpeta` with `args`; `runtime` is its XDG_RUNTIME_DIR.
pid_t lanzar(const fs::path& carpeta, const std::string& runtime, const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(carpeta.c_str()) != 0) _exit(126);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(KIV_PDF)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KIV_PDF, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of `pid` once it ended, the loop running meanwhile; -1 if it never does.
int estado_final(pid_t pid) {
  int estado = 0;
  if (!esperar([&] { return ::waitpid(pid, &estado, WNOHANG) == pid; })) return -1;
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
}

fs::path carpeta_nueva(const std::string& nombre) {
  const fs::path c = fs::temp_directory_path() / (nombre + "-" + std::to_string(::getpid()));
  fs::remove_all(c);
  fs::create_directories(c);
  fs::permissions(c, fs::perms::owner_all);
  return c;
}

fs::path socket_en(const fs::path& runtime) {
  return runtime / std::string(configuracion::kIdentificador) / "instancia";
}

bool escucha(const fs::path& ruta) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  std::strncpy(dir.sun_path, ruta.c_str(), sizeof dir.sun_path - 1);
  const bool si = ::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
  ::close(fd);
  return si;
}

// Whether the lock that launches take to decide who runs is free now.
bool cerrojo_libre(const fs::path& ruta) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool libre = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // and the lock with it
  return libre;
}

// This test program as the running instance, its hand-overs going where the program's do.
void ser_primera() {
  static const bool hecho = [] {
    return shell::reclamar_instancia({"kiv-pdf"}, [](shell::Traspaso e) {
             comandos::otra_instancia(*entorno().app, e.argumentos, e.carpeta);
           }) == shell::Papel::Primera;
  }();
  ASSERT_TRUE(hecho);
}

TEST(Instancia, ASecondLaunchHandsItsPdfOverAndEndsAtOnce) {
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  ser_primera();
  // The page's own handling would take the queue and open the file.
  entorno().eventos->retener("abrir-archivos", true);
  const fs::path otra = carpeta_nueva("kiv-otra-carpeta");
  std::ofstream(otra / "a.pdf") << "%PDF-1.4\n";
  std::ofstream(otra / "notas.txt") << "hola";

  EXPECT_EQ(estado_final(lanzar(otra, runtime, {"a.pdf", "notas.txt"})), 0);
  const std::string esperado = "[\"" + (otra / "a.pdf").string() + "\"]";
  const std::pair<std::string, std::string> evento("abrir-archivos", esperado);
  EXPECT_TRUE(esperar([&] { return std::ranges::count(entorno().eventos->vistos(), evento) == 1; }));
  EXPECT_EQ(entorno().app->pendientes.tomar(), std::vector<std::string>{(otra / "a.pdf").string()});
  entorno().eventos->retener("abrir-archivos", false);
  fs::remove_all(otra);
}

// The folder of the guard already keeps other users out; opened up here by hand, the socket's own
// check of the peer's user still refuses them.
TEST(Instancia, AConnectionOfAnotherUserIsClosedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to become another user";
  ser_primera();
  entorno().eventos->retener("abrir-archivos", true);
  const fs::path otra = carpeta_nueva("kiv-otro-usuario");
  std::ofstream(otra / "a.pdf") << "%PDF-1.4\n";
  const fs::path socket = socket_en(std::getenv("XDG_RUNTIME_DIR"));
  std::vector<std::pair<fs::path, fs::perms>> abiertas;
  for (fs::path c = socket.parent_path(); c != c.root_path(); c = c.parent_path()) {
    abiertas.emplace_back(c, fs::status(c).permissions());
    fs::permissions(c, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(otra, fs::perms::all);
  fs::permissions(socket, fs::perms::all);
  const auto antes = entorno().eventos->vistos().size();

  const pid_t hijo = ::fork();
  if (hijo == 0) {
    // Of root's groups nothing stays, or the folders' group bits would decide.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un dir{};
    dir.sun_family = AF_UNIX;
    std::strncpy(dir.sun_path, socket.c_str(), sizeof dir.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) _exit(3);
    const std::string mensaje = R"({"argumentos":["kiv-pdf","a.pdf"],"carpeta":")" + otra.string() + "\"}";
    ::send(fd, mensaje.data(), mensaje.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Closed unread, the socket ends or is reset, depending on whether the message was in before the
    // close; either way no byte of an answer arrives.
    char respuesta = 0;
    const ssize_t n = ::recv(fd, &respuesta, 1, 0);
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 4);
  }
  EXPECT_EQ(estado_final(hijo), 0) << "the connection got an answer";
  for (const auto& [c, permisos] : abiertas) fs::permissions(c, permisos);
  fs::permissions(socket, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(entorno().app->pendientes.tomar().empty());
  EXPECT_EQ(entorno().eventos->vistos().size(), antes);
  entorno().eventos->retener("abrir-archivos", false);
  fs::remove_all(otra);
}

TEST(Instancia, ASecondLaunchGivesUpOnAStoppedInstance) {
  const fs::path runtime = carpeta_nueva("kiv-runtime-parada");
  const fs::path aqui = fs::temp_directory_path();
  const pid_t primera = lanzar(aqui, runtime.string(), {});
  ASSERT_TRUE(esperar([&] { return escucha(socket_en(runtime)) || ::waitpid(primera, nullptr, WNOHANG) == primera; }));
  // It listens before it lets go of the launches' lock: stopped in between, it would hold the
  // second launch at the lock, never reaching the socket this test is about.
  ASSERT_TRUE(esperar([&] { return cerrojo_libre(socket_en(runtime).parent_path() / "instancia.lock"); }));
  ::kill(primera, SIGSTOP);
  EXPECT_EQ(estado_final(lanzar(aqui, runtime.string(), {"x.pdf"})), 0);
  ::kill(primera, SIGCONT);
  // A termination request with nothing unsaved ends it normally.
  ::kill(primera, SIGTERM);
  EXPECT_EQ(estado_final(primera), 0);
  fs::remove_all(runtime);
}

TEST(Instancia, TheFolderOfTheGuardIsClosedToOthers) {
  const fs::path runtime = carpeta_nueva("kiv-runtime-modo");
  const pid_t primera = lanzar(fs::temp_directory_path(), runtime.string(), {});
  ASSERT_TRUE(esperar([&] { return escucha(socket_en(runtime)) || ::waitpid(primera, nullptr, WNOHANG) == primera; }));
  struct stat datos;
  ASSERT_EQ(::stat(socket_en(runtime).parent_path().c_str(), &datos), 0);
  EXPECT_EQ(datos.st_mode & 0777, 0700u);
  ::kill(primera, SIGTERM);
  EXPECT_EQ(estado_final(primera), 0);
  fs::remove_all(runtime);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
