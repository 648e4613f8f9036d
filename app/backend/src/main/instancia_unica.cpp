/*
 * Lets the launches of one user find each other through a lock file and a Unix socket. The
 * constructor's flock settles the role; a first launch then calls `escuchar`, whose thread takes
 * one connection at a time, and a second one calls `entregar`, which connects, sends a
 * length-prefixed message and waits for a one-byte answer. Both ends check the peer's user through
 * SO_PEERCRED. `codificar` and `decodificar` must change together, and the destructor joins the
 * thread before it closes the descriptors.
 */
#include "main/instancia_unica.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "kiv_pdf_core/json/texto.hpp"

namespace kiv_pdf::main {

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// Bounds the coded hand-over without its four-byte length header; the receiver closes a longer one
// unanswered, so `entregar` returns false.
constexpr std::size_t kMaximo = 16 * 1024 * 1024;
// A first launch never waits long on a second one that stalls mid-message.
constexpr int kLecturaSegundos = 2;
constexpr char kRecibido = 1;

// A folder for the guard: this user's own, and closed to everyone else.
bool carpeta_privada(const fs::path& carpeta) {
  std::error_code ignorado;
  fs::create_directories(carpeta.parent_path(), ignorado);
  // An existing entry passes here and is judged below: lstat does not follow a symbolic link, so a
  // link fails S_ISDIR, and mode 0755 fails because 0755 & 077 is 055.
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(carpeta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

std::optional<sockaddr_un> direccion(const fs::path& socket) {
  sockaddr_un d{};
  d.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the empty initializer supplies: with
  // Linux's 108-byte `sun_path`, 107 bytes fit and 108 do not.
  if (socket.native().size() >= sizeof d.sun_path) return std::nullopt;
  std::memcpy(d.sun_path, socket.c_str(), socket.native().size());
  return d;
}

bool mismo_usuario(int fd) {
  ucred credenciales{};
  socklen_t largo = sizeof credenciales;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credenciales, &largo) == 0 && credenciales.uid == ::geteuid();
}

// Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void poner_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::optional<std::uint32_t> tomar_u32(std::string_view& datos) {
  if (datos.size() < 4) return std::nullopt;
  std::uint32_t v = 0;
  // The cast to unsigned char keeps a byte of 0x80 or more from turning negative where char is
  // signed.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(datos[i])} << (8 * i);
  datos.remove_prefix(4);
  return v;
}

// Reads exactly `largo` bytes; false on an error, the end of the stream or the read time-out.
bool leer_exacto(int fd, char* destino, std::size_t largo) {
  while (largo > 0) {
    // A stream may deliver fewer bytes than asked for, so the loop advances by what came; zero
    // means that the peer closed.
    const ssize_t n = ::recv(fd, destino, largo, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    destino += n;
    largo -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Entrega> recibir_entrega(int fd) {
  char cabeza[4];
  if (!leer_exacto(fd, cabeza, sizeof cabeza)) return std::nullopt;
  std::string_view vista(cabeza, sizeof cabeza);
  const std::uint32_t largo = *tomar_u32(vista);
  // Checked before the buffer is allocated, so four header bytes cannot claim up to 4 GiB.
  if (largo > kMaximo) return std::nullopt;
  std::string datos(largo, '\0');
  if (!leer_exacto(fd, datos.data(), datos.size())) return std::nullopt;
  return decodificar(datos);
}

}  // namespace

struct InstanciaUnica::Servicio {
  // Borrowed from `escucha_`: InstanciaUnica closes it, after the thread has ended.
  int fd;
  std::function<void(Entrega)> recibir;
  std::atomic<bool> fin{false};
  std::thread hilo;

  void atender();
};

void InstanciaUnica::Servicio::atender() {
  while (!fin.load()) {
    const int conexion = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conexion < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (mismo_usuario(conexion)) {
      const timeval plazo{kLecturaSegundos, 0};
      ::setsockopt(conexion, SOL_SOCKET, SO_RCVTIMEO, &plazo, sizeof plazo);
      if (auto entrega = recibir_entrega(conexion)) {
        // The answer goes out once `recibir` has returned, so a slow callback uses up the sender's
        // waiting time and delays the next connection.
        recibir(std::move(*entrega));
        ::send(conexion, &kRecibido, 1, MSG_NOSIGNAL);
      }
    }
    ::close(conexion);
  }
}

namespace {

// Waits for `eventos` on the socket until the deadline.
bool esperar(int fd, short eventos, Reloj::time_point limite) {
  for (;;) {
    // Recomputed on each turn, so interrupted polls do not extend the deadline; less than a whole
    // millisecond left counts as expired.
    const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
    if (resto <= 0) return false;
    pollfd p{fd, eventos, 0};
    const int n = ::poll(&p, 1, static_cast<int>(resto));
    if (n > 0) return (p.revents & eventos) != 0;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Connects while the first launch may still be setting its socket up.
int conectar(const sockaddr_un& d, Reloj::time_point limite) {
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&d), sizeof d) == 0) return fd;
    // Saved at once, because close may change errno.
    const int error = errno;
    ::close(fd);
    // Worth another try: no socket file yet, a file that nobody listens on, or a full queue. Other
    // errors end the wait.
    if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) || Reloj::now() >= limite) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::optional<fs::path> carpeta_instancia() {
  // An unset, empty or relative value falls through to the folder under /tmp.
  if (const char* propia = std::getenv("XDG_RUNTIME_DIR"); propia != nullptr && propia[0] == '/') {
    if (carpeta_privada(propia)) return fs::path(propia);
  }
  const fs::path comun = "/tmp/kiv-pdf-" + std::to_string(::geteuid());
  if (carpeta_privada(comun)) return comun;
  return std::nullopt;
}

InstanciaUnica::InstanciaUnica(const fs::path& carpeta, std::string_view identificador)
    : socket_(carpeta / (std::string(identificador) + ".socket")) {
  const fs::path ruta_cerrojo = carpeta / (std::string(identificador) + ".lock");
  // Closed on exec: a restarted program takes the lock again as the first launch.
  cerrojo_ = ::open(ruta_cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (cerrojo_ < 0) return;
  // The lock decides, not the file's presence: the kernel drops it when its holder ends, so a file
  // left by a crash does not block the next launch.
  if (::flock(cerrojo_, LOCK_EX | LOCK_NB) == 0) {
    papel_ = Papel::Primera;
  } else if (errno == EWOULDBLOCK) {
    papel_ = Papel::Segunda;
  }
}

InstanciaUnica::~InstanciaUnica() {
  if (servicio_) {
    // Wakes the thread out of accept(2).
    servicio_->fin = true;
    ::shutdown(escucha_, SHUT_RDWR);
    // Waits for a `recibir` in progress, so the destructor must not run on that thread, nor while
    // the callback waits for the destroying one. Closing the descriptor earlier could let its
    // number be reused under accept.
    servicio_->hilo.join();
  }
  if (escucha_ >= 0) ::close(escucha_);
  if (cerrojo_ >= 0) ::close(cerrojo_);
}

bool InstanciaUnica::escuchar(std::function<void(Entrega)> recibir) {
  const auto d = direccion(socket_);
  if (papel_ != Papel::Primera || escucha_ >= 0 || !d) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The lock is ours, so a socket file left there belongs to an instance that has ended.
  ::unlink(socket_.c_str());
  // The mode is narrowed before listen, so no connection can succeed under a wider one.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*d), sizeof *d) != 0 || ::chmod(socket_.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  escucha_ = fd;
  // Stored before the thread starts, since the thread keeps a plain pointer to it.
  servicio_.reset(new Servicio{fd, std::move(recibir)});
  servicio_->hilo = std::thread([s = servicio_.get()] { s->atender(); });
  return true;
}

bool InstanciaUnica::entregar(const Entrega& entrega, std::chrono::milliseconds espera) const {
  const auto d = direccion(socket_);
  if (papel_ != Papel::Segunda || !d) return false;
  // One deadline covers connecting, sending and the answer together.
  const auto limite = Reloj::now() + espera;
  const int fd = conectar(*d, limite);
  if (fd < 0) return false;
  struct Cierre {
    int fd;
    ~Cierre() { ::close(fd); }
  } cierre{fd};
  if (!mismo_usuario(fd)) return false;

  std::string mensaje;
  const std::string datos = codificar(entrega);
  poner_u32(mensaje, static_cast<std::uint32_t>(datos.size()));
  mensaje += datos;
  std::string_view resto = mensaje;
  while (!resto.empty()) {
    if (!esperar(fd, POLLOUT, limite)) return false;
    const ssize_t n = ::send(fd, resto.data(), resto.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    resto.remove_prefix(static_cast<std::size_t>(n));
  }
  char respuesta = 0;
  // False here does not prove that nothing arrived: the first launch may have run `recibir` and
  // answered too late.
  return esperar(fd, POLLIN, limite) && ::recv(fd, &respuesta, 1, 0) == 1 && respuesta == kRecibido;
}

// Directory "/a", an empty startup id and one argument "p" give count 3 and 4 + 6 + 4 + 5 = 19
// bytes.
std::string codificar(const Entrega& entrega) {
  std::string out;
  poner_u32(out, static_cast<std::uint32_t>(entrega.argumentos.size() + 2));
  const auto poner_texto = [&](const std::string& t) {
    poner_u32(out, static_cast<std::uint32_t>(t.size()));
    out += t;
  };
  poner_texto(entrega.directorio);
  poner_texto(entrega.inicio);
  for (const auto& a : entrega.argumentos) poner_texto(a);
  return out;
}

// In that 19-byte example 15 bytes follow the count, and 15 / 4 allows at most three texts, so a
// count of 4 is refused before the loop. The minimum of 2 guarantees the directory and the startup
// id.
std::optional<Entrega> decodificar(std::string_view datos) {
  if (datos.size() > kMaximo) return std::nullopt;
  const auto cuenta = tomar_u32(datos);
  // Every text takes at least its length's four bytes.
  if (!cuenta || *cuenta < 2 || *cuenta > datos.size() / 4) return std::nullopt;
  std::vector<std::string> textos;
  for (std::uint32_t i = 0; i < *cuenta; ++i) {
    const auto largo = tomar_u32(datos);
    if (!largo || *largo > datos.size()) return std::nullopt;
    textos.push_back(kiv_pdf_core::json::utf8_sin_fallos(datos.substr(0, *largo)));
    // Advances by the length on the wire, not by the cleaned text's, which can differ: U+FFFD
    // takes three bytes in UTF-8.
    datos.remove_prefix(*largo);
  }
  if (!datos.empty()) return std::nullopt;
  Entrega entrega;
  entrega.directorio = std::move(textos[0]);
  entrega.inicio = std::move(textos[1]);
  entrega.argumentos.assign(std::make_move_iterator(textos.begin() + 2), std::make_move_iterator(textos.end()));
  return entrega;
}

}  // namespace kiv_pdf::main
