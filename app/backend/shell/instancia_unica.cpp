/*
 * Decides whether this launch runs the application or hands its arguments to an instance already
 * running, over a Unix socket in a private folder. `intentar` does this under a file lock: it
 * tries to connect, and then either delivers its message as a client or replaces the socket and
 * listens. On the listening side the main loop calls `al_conectar` for new connections and
 * `al_leer` for their data. The message is one JSON object that ends where the sender shuts down
 * its writing side. Any error on the way leads `reclamar_instancia` to run as the first.
 */
#include "shell/instancia_unica.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "configuracion/configuracion.hpp"
#include "kiv_pdf_core/cerrojo_archivo.hpp"
#include "kiv_pdf_core/descriptor.hpp"
#include "kiv_pdf_core/json/analizar.hpp"
#include "kiv_pdf_core/json/valor.hpp"

namespace kiv_pdf::shell {

namespace {

using json = nlohmann::json;

// How long a later launch waits for the running instance, which may be stopped or hung.
constexpr int kEsperaMs = 3000;
// A hand-over larger than this is no launch's.
constexpr std::size_t kMaximo = 4 * 1024 * 1024;

using kiv_pdf_core::Descriptor;

// Reads errno, so it must be called before anything else can change it.
std::string error_sistema(const std::string& que) { return que + ": " + std::strerror(errno); }

// $XDG_RUNTIME_DIR is the user's own; without it, a folder of the user's in the temporary folder.
// Either way the folder must be the user's, not a link, and closed to everyone else.
std::expected<std::string, std::string> carpeta_guardia() {
  const std::string nombre(configuracion::kIdentificador);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  // The user id in the fallback name keeps users apart in a shared temporary folder: user 1000
  // gets a name ending in "-1000". A runtime path that is not absolute is ignored.
  const std::string carpeta = runtime != nullptr && runtime[0] == '/'
                                  ? std::string(runtime) + "/" + nombre
                                  : std::string(g_get_tmp_dir()) + "/" + nombre + "-" + std::to_string(::getuid());
  // An existing folder is accepted here, because the checks below judge it the same as a new one.
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(error_sistema(carpeta));
  struct stat datos;
  // lstat looks at the entry itself, so a link fails the directory test even when it points to a
  // good folder.
  if (::lstat(carpeta.c_str(), &datos) != 0) return std::unexpected(error_sistema(carpeta));
  // The mask 077 covers the group's and others' bits: 0700 passes, while 0750 leaves 050 and is
  // refused.
  if (!S_ISDIR(datos.st_mode) || datos.st_uid != ::getuid() || (datos.st_mode & 077) != 0) {
    return std::unexpected(carpeta + ": not a private folder of this user");
  }
  return carpeta;
}

std::expected<sockaddr_un, std::string> direccion(const std::string& carpeta) {
  sockaddr_un dir{};
  dir.sun_family = AF_UNIX;
  const std::string ruta = carpeta + "/instancia";
  // The closing zero must fit too, hence `>=`: with Linux's 108-byte sun_path, 107 characters pass
  // and 108 do not.
  if (ruta.size() >= sizeof dir.sun_path) return std::unexpected(ruta + ": path too long for a socket");
  std::memcpy(dir.sun_path, ruta.c_str(), ruta.size() + 1);
  return dir;
}

// Asks the kernel who is at the other end. Both sides use it, and a failed query counts as another
// user.
bool mismo_usuario(int fd) {
  ucred cred{};
  socklen_t largo = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &largo) == 0 && cred.uid == ::getuid();
}

// Waits for `eventos` on `fd` until `limite` (monotonic microseconds); false when time ran out.
bool esperar(int fd, short eventos, gint64 limite) {
  while (true) {
    // Worked out again on each turn, so signals that interrupt poll do not lengthen the wait. Less
    // than one millisecond left rounds down to 0 and counts as time out.
    const gint64 resto = (limite - g_get_monotonic_time()) / 1000;
    if (resto <= 0) return false;
    pollfd p{fd, eventos, 0};
    const int r = ::poll(&p, 1, static_cast<int>(resto));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// The folder goes along because relative file arguments mean something only from the launch's own
// working directory.
std::string mensaje_de(const std::vector<std::string>& argumentos) {
  std::error_code error;
  const std::filesystem::path actual = std::filesystem::current_path(error);
  const std::string carpeta = error ? std::string() : actual.string();
  // Bytes that are not UTF-8 arrive as replacement characters.
  return kiv_pdf_core::json::texto_de({{"argumentos", argumentos}, {"carpeta", carpeta}});
}

// The later launch's side: sends, then waits for the one-byte answer within the bound.
void entregar(int fd, const std::string& mensaje) {
  // One limit for the whole exchange, 3000 ms or 3,000,000 microseconds from now, not one for each
  // send.
  const gint64 limite = g_get_monotonic_time() + kEsperaMs * 1000;
  std::size_t enviado = 0;
  while (enviado < mensaje.size()) {
    // May take only part of the message, so `enviado` marks where to go on. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a signal that would end the process.
    const ssize_t n = ::send(fd, mensaje.data() + enviado, mensaje.size() - enviado, MSG_NOSIGNAL);
    if (n > 0) {
      enviado += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!esperar(fd, POLLOUT, limite)) return;
    } else {
      return;
    }
  }
  ::shutdown(fd, SHUT_WR);
  // The shutdown above tells the reader that the message is complete. The answer's value is not
  // looked at; it only lets this launch end as soon as it has been heard.
  char respuesta = 0;
  if (esperar(fd, POLLIN, limite)) (void)::recv(fd, &respuesta, 1, 0);
}

// One per accepted connection, made by `al_conectar` and deleted by `al_leer`. `al_recibir` is
// borrowed from the listener and shared by its connections.
struct Conexion {
  Descriptor fd;
  std::string recibido;
  std::function<void(Traspaso)>* al_recibir;
};

// All or nothing: a missing key, a wrong type or a single argument that is not a string rejects
// the message. Other keys are ignored.
std::optional<Traspaso> leer_entrega(const std::string& texto) {
  const auto leido = kiv_pdf_core::json::analizar(texto);
  if (!leido || !leido->is_object()) return std::nullopt;
  const json& mensaje = *leido;
  const auto argumentos = mensaje.find("argumentos");
  const auto carpeta = mensaje.find("carpeta");
  if (argumentos == mensaje.end() || !argumentos->is_array() || carpeta == mensaje.end() || !carpeta->is_string()) {
    return std::nullopt;
  }
  Traspaso entrega{{}, carpeta->get<std::string>()};
  for (const json& a : *argumentos) {
    if (!a.is_string()) return std::nullopt;
    entrega.argumentos.push_back(a.get<std::string>());
  }
  return entrega;
}

gboolean al_leer(gint fd, GIOCondition, gpointer datos) {
  auto* c = static_cast<Conexion*>(datos);
  char bloque[16384];
  while (true) {
    const ssize_t n = ::recv(fd, bloque, sizeof bloque, 0);
    if (n > 0) {
      c->recibido.append(bloque, static_cast<std::size_t>(n));
      // Checked after each block, so the text can pass the limit by at most one block before the
      // connection is dropped, with no answer and no callback.
      if (c->recibido.size() > kMaximo) break;
      continue;
    }
    // Nothing more for now: the source stays, and the text so far waits in the `Conexion` for the
    // next call.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    // Zero means the sender has finished. Other errors skip this and only close the connection.
    if (n == 0) {
      // Answer first: the later launch may end while the window comes up.
      (void)::send(fd, "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (auto entrega = leer_entrega(c->recibido)) (*c->al_recibir)(std::move(*entrega));
    }
    break;
  }
  delete c;  // closes the connection
  return G_SOURCE_REMOVE;
}

gboolean al_conectar(gint escucha, GIOCondition, gpointer datos) {
  // One wake-up may stand for several waiting launches, so it accepts until none is left.
  while (true) {
    Descriptor fd(::accept4(escucha, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return G_SOURCE_CONTINUE;
    if (!mismo_usuario(fd.get())) continue;
    // Read before the move below, which hands the descriptor to the `Conexion`.
    const int conectado = fd.get();
    auto* c = new Conexion{std::move(fd), {}, static_cast<std::function<void(Traspaso)>*>(datos)};
    g_unix_fd_add(conectado, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), al_leer, c);
  }
}

std::expected<Papel, std::string> intentar(const std::vector<std::string>& argumentos,
                                           std::function<void(Traspaso)> al_recibir) {
  const auto carpeta = carpeta_guardia();
  if (!carpeta) return std::unexpected(carpeta.error());
  const auto dir = direccion(*carpeta);
  if (!dir) return std::unexpected(dir.error());

  // Two launches at once: the lock lets one of them decide at a time.
  const std::string ruta_cerrojo = *carpeta + "/instancia.lock";
  // Held from before the connect until the socket listens. Otherwise two launches could both find
  // nobody there, and the later one would unlink the socket the earlier had just bound.
  auto cerrojo = kiv_pdf_core::CerrojoArchivo::tomar(ruta_cerrojo);
  if (!cerrojo) {
    // The lock reports its error as a value; it is put in errno because `error_sistema` reads it
    // there.
    errno = cerrojo.error();
    return std::unexpected(error_sistema(ruta_cerrojo));
  }

  Descriptor cliente(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (cliente.get() < 0) return std::unexpected(error_sistema("socket"));
  const auto* direccion_c = reinterpret_cast<const sockaddr*>(&*dir);
  const int r = ::connect(cliente.get(), direccion_c, sizeof *dir);
  // For a non-blocking Unix socket, EAGAIN means the listener's queue is full. An instance does
  // exist, so this launch ends as the second without delivering.
  if (r == 0 || errno == EAGAIN) {
    // Released before the delivery, which may wait up to three seconds, so that other launches are
    // not held up behind it.
    cerrojo->soltar();
    // A socket answered by someone else is not the running instance.
    if (r == 0 && mismo_usuario(cliente.get())) entregar(cliente.get(), mensaje_de(argumentos));
    return Papel::Segunda;
  }
  // ECONNREFUSED is a socket file with no listener and ENOENT is no file at all. Any other error
  // stops here, before the unlink below.
  if (errno != ECONNREFUSED && errno != ENOENT) return std::unexpected(error_sistema("connect"));

  // Nobody listens: a socket left by an instance that died is replaced.
  ::unlink(dir->sun_path);
  Descriptor escucha(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (escucha.get() < 0) return std::unexpected(error_sistema("socket"));
  if (::bind(escucha.get(), direccion_c, sizeof *dir) != 0 || ::listen(escucha.get(), 16) != 0) {
    return std::unexpected(error_sistema(dir->sun_path));
  }
  // The watch outlives this function, so it is given the descriptor for good, and the callback
  // moves to the heap, where `al_conectar` receives its address.
  g_unix_fd_add(escucha.soltar(), G_IO_IN, al_conectar, new std::function<void(Traspaso)>(std::move(al_recibir)));
  return Papel::Primera;
}

}  // namespace

// An error costs only the guard, not the start: the application still runs, but later launches
// will not find it through the socket.
Papel reclamar_instancia(const std::vector<std::string>& argumentos, std::function<void(Traspaso)> al_recibir) {
  auto papel = intentar(argumentos, std::move(al_recibir));
  if (papel) return *papel;
  std::fprintf(stderr, "kiv-pdf: running without the single-instance guard: %s\n", papel.error().c_str());
  return Papel::Primera;
}

}  // namespace kiv_pdf::shell
