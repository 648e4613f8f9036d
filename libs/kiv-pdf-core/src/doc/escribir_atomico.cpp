#include "kiv_pdf_core/doc/escribir_atomico.hpp"

#include "kiv_pdf_core/descriptor.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv_pdf_core::doc {

namespace {

namespace fs = std::filesystem;

EngineError escritura(int numero) {
  return EngineError(EngineError::Caso::Escritura, std::system_category().message(numero));
}

// One temporary name per target and process: two writes of the same target inside the process
// wait for each other instead of sharing the file. A target is its folder (device and inode, so
// every spelling of the folder is the same one) and its file name.
struct Clave {
  dev_t dispositivo;
  ino_t nodo;
  std::string nombre;
  auto operator<=>(const Clave&) const = default;
};

class Turnos {
public:
  void tomar(const Clave& clave) {
    std::unique_lock cerrojo(mutex_);
    libre_.wait(cerrojo, [&] { return !ocupados_.contains(clave); });
    ocupados_.insert(clave);
  }
  void soltar(const Clave& clave) {
    {
      std::lock_guard cerrojo(mutex_);
      ocupados_.erase(clave);
    }
    libre_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable libre_;
  std::set<Clave> ocupados_;
};

Turnos& turnos() {
  static Turnos t;
  return t;
}

class Turno {
public:
  explicit Turno(Clave clave) : clave_(std::move(clave)) { turnos().tomar(clave_); }
  Turno(const Turno&) = delete;
  Turno& operator=(const Turno&) = delete;
  ~Turno() { turnos().soltar(clave_); }

private:
  Clave clave_;
};

// A symbolic link is replaced by the file it points to, so the link survives the write.
std::expected<fs::path, EngineError> destino_real(const fs::path& destino) {
  struct stat st {};
  if (::lstat(destino.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return destino;
  char* resuelto = ::realpath(destino.c_str(), nullptr);
  if (resuelto == nullptr) return std::unexpected(escritura(errno));
  fs::path real(resuelto);
  ::free(resuelto);
  return real;
}

// The permission bits of an existing file that is not a folder, to give them to its successor.
std::optional<mode_t> permisos_actuales(const fs::path& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

// rename(2) replaces a file whatever its permissions; a target that may not be written is refused
// instead. The superuser passes access(2) for any file, so for it a file without a single write
// bit counts as read-only.
std::optional<int> no_escribible(const fs::path& real, mode_t permisos) {
  if (::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if ((permisos & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  return std::nullopt;
}

int abrir_exclusivo(const fs::path& temporal, mode_t modo) {
  return ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
}

// Each write holds a lock on its temporary file while it lives: a temporary file that nobody
// holds was left by a writer that died, whatever process id its name carries.
void marcar_vivo(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Whether `nombre` is ".{target}.kiv-pdf-{digits}.tmp".
bool es_temporal_de(std::string_view nombre, std::string_view destino) {
  const std::string prefijo = "." + std::string(destino) + ".kiv-pdf-";
  constexpr std::string_view kSufijo = ".tmp";
  if (!nombre.starts_with(prefijo) || !nombre.ends_with(kSufijo)) return false;
  const std::string_view pid = nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - kSufijo.size());
  return !pid.empty() && pid.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes the temporary files of this target that writers killed on their way left behind (a
// kill can land between naming the temporary file and the rename). A file whose lock is held
// belongs to a write still under way and stays.
void quitar_restos(const fs::path& carpeta, const std::string& nombre, const fs::path& propio) {
  Descriptor d(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return;
  DIR* dir = ::fdopendir(d.get());
  if (dir == nullptr) return;
  d.soltar();
  while (const dirent* e = ::readdir(dir)) {
    if (!es_temporal_de(e->d_name, nombre) || e->d_name == propio.filename().native()) continue;
    const Descriptor resto(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat abierto {}, nombrado {};
    if (!resto || ::fstat(resto.get(), &abierto) != 0 || !S_ISREG(abierto.st_mode)) continue;
    if (::flock(resto.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name must still be the file that was locked, not a newer one made meanwhile.
    if (::fstatat(::dirfd(dir), e->d_name, &nombrado, AT_SYMLINK_NOFOLLOW) == 0 &&
        nombrado.st_dev == abierto.st_dev && nombrado.st_ino == abierto.st_ino)
      ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// The temporary file is always a new file of ours: a link planted at its name must never steer
// the write elsewhere. A regular file left there by a crashed run of the same process id is
// removed first; anything else at that name is refused.
std::expected<Descriptor, EngineError> crear_temporal(const fs::path& temporal, mode_t modo) {
  Descriptor fd(abrir_exclusivo(temporal, modo));
  if (fd) return fd;
  const int error = errno;
  struct stat st {};
  if (error != EEXIST || ::lstat(temporal.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(escritura(error));
  if (::unlink(temporal.c_str()) != 0) return std::unexpected(escritura(errno));
  fd = Descriptor(abrir_exclusivo(temporal, modo));
  if (!fd) return std::unexpected(escritura(errno));
  return fd;
}

// Gives the unnamed file its temporary name, with the same care as `crear_temporal`: a link
// never creates through a link planted at the name, and only a stale regular file is replaced.
std::optional<int> nombrar(int fd, const fs::path& temporal) {
  const std::string propio = "/proc/self/fd/" + std::to_string(fd);
  const auto enlazar = [&] {
    if (::linkat(AT_FDCWD, propio.c_str(), AT_FDCWD, temporal.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc, the descriptor itself (this needs more privilege).
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, temporal.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
  };
  int error = enlazar();
  if (error == EEXIST) {
    struct stat st {};
    if (::lstat(temporal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return EEXIST;
    if (::unlink(temporal.c_str()) != 0) return errno;
    error = enlazar();
  }
  return error == 0 ? std::nullopt : std::optional<int>(error);
}

std::optional<int> escribir_todo(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t escritos = ::write(fd, bytes.data(), bytes.size());
    if (escritos < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(escritos));
  }
  return std::nullopt;
}

// Makes the rename itself durable. The target has already been replaced at this point, so a
// failure here is not reported as a failed write.
void sincronizar_carpeta(const fs::path& carpeta) {
  const Descriptor d(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d) ::fsync(d.get());
}

// The content goes into a file that has no name until it is whole and on disk, so a writer killed
// meanwhile leaves nothing behind: the name is given just before the rename. File systems without
// unnamed files refuse the open, and then the temporary file is named from the start.
std::optional<Descriptor> abrir_sin_nombre(const fs::path& carpeta, mode_t modo, int& error) {
  Descriptor fd(::open(carpeta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, modo));
  if (fd) return fd;
  error = errno;
  return std::nullopt;
}

bool sin_archivos_anonimos(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Whole-buffer writes into the temporary file through a buffer of 8 KiB.
class FlujoArchivo final : public Flujo {
public:
  explicit FlujoArchivo(int fd) : fd_(fd) {}
  std::expected<void, EngineError> escribir(std::span<const std::uint8_t> bytes) override {
    if (pendiente_.size() + bytes.size() > kBloque) {
      if (auto hecho = vaciar(); !hecho) return hecho;
      if (bytes.size() >= kBloque) {
        if (auto error = escribir_todo(fd_, bytes)) return std::unexpected(escritura(*error));
        return {};
      }
    }
    pendiente_.insert(pendiente_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, EngineError> vaciar() {
    if (auto error = escribir_todo(fd_, pendiente_)) return std::unexpected(escritura(*error));
    pendiente_.clear();
    return {};
  }

private:
  static constexpr std::size_t kBloque = 8192;
  int fd_;
  std::vector<std::uint8_t> pendiente_;
};

std::expected<void, EngineError> llenar(int fd, std::optional<mode_t> permisos, const Contenido& contenido) {
  if (permisos && ::fchmod(fd, *permisos) != 0) return std::unexpected(escritura(errno));
  FlujoArchivo flujo(fd);
  if (auto hecho = contenido(flujo); !hecho) return hecho;
  if (auto hecho = flujo.vaciar(); !hecho) return hecho;
  if (::fsync(fd) != 0) return std::unexpected(escritura(errno));
  return {};
}

// Fills the temporary file and renames it over the target; any failure removes the temporary file
// if it got a name.
std::expected<void, EngineError> llenar_y_mover(const fs::path& carpeta, const fs::path& temporal,
                                                const fs::path& real, std::optional<mode_t> permisos,
                                                const Contenido& contenido) {
  // A new target gets the usual permissions; a replaced one gets its own, so the temporary file
  // starts private until they are set.
  const mode_t modo = permisos ? 0600 : 0666;
  int error_anonimo = 0;
  auto anonimo = abrir_sin_nombre(carpeta, modo, error_anonimo);
  if (!anonimo && !sin_archivos_anonimos(error_anonimo)) return std::unexpected(escritura(error_anonimo));

  Descriptor archivo;
  if (anonimo) {
    archivo = std::move(*anonimo);
  } else {
    auto creado = crear_temporal(temporal, modo);
    if (!creado) return std::unexpected(std::move(creado.error()));
    archivo = std::move(*creado);
  }
  marcar_vivo(archivo.get());
  bool nombrado = !anonimo;
  std::expected<void, EngineError> hecho = llenar(archivo.get(), permisos, contenido);
  if (hecho && anonimo) {
    if (auto error = nombrar(archivo.get(), temporal)) hecho = std::unexpected(escritura(*error));
    nombrado = hecho.has_value();
  }
  if (const auto cerrado = archivo.cerrar(); hecho && cerrado) hecho = std::unexpected(escritura(*cerrado));
  if (hecho && ::rename(temporal.c_str(), real.c_str()) != 0) hecho = std::unexpected(escritura(errno));
  if (!hecho && nombrado) ::unlink(temporal.c_str());
  return hecho;
}

}  // namespace

std::expected<void, EngineError> escribir_atomico(const fs::path& destino,
                                                  std::span<const std::uint8_t> bytes) {
  return escribir_atomico_por_partes(destino, [bytes](Flujo& flujo) { return flujo.escribir(bytes); });
}

std::expected<void, EngineError> escribir_atomico(const fs::path& destino, const types::BytesActualizados& bytes) {
  return escribir_atomico_por_partes(destino, [partes = bytes.partes()](Flujo& flujo) -> std::expected<void, EngineError> {
    for (const auto parte : partes)
      if (auto hecho = flujo.escribir(parte); !hecho) return hecho;
    return {};
  });
}

std::expected<void, EngineError> escribir_atomico_por_partes(const fs::path& destino, const Contenido& contenido) {
  auto real = destino_real(destino);
  if (!real) return std::unexpected(std::move(real.error()));
  const auto permisos = permisos_actuales(*real);
  if (permisos)
    if (auto error = no_escribible(*real, *permisos)) return std::unexpected(escritura(*error));

  fs::path carpeta = real->parent_path();
  if (carpeta.empty()) carpeta = ".";
  std::string nombre = real->filename().native();
  if (nombre.empty()) nombre = "salida";
  const fs::path temporal = carpeta / ("." + nombre + ".kiv-pdf-" + std::to_string(::getpid()) + ".tmp");

  struct stat st {};
  if (::stat(carpeta.c_str(), &st) != 0) return std::unexpected(escritura(errno));
  Turno turno(Clave{st.st_dev, st.st_ino, nombre});

  quitar_restos(carpeta, nombre, temporal);
  if (auto hecho = llenar_y_mover(carpeta, temporal, *real, permisos, contenido); !hecho) return hecho;
  sincronizar_carpeta(carpeta);
  return {};
}

}  // namespace kiv_pdf_core::doc
