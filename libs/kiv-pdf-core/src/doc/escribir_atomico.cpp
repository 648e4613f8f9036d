#include "kiv_pdf_core/doc/escribir_atomico.hpp"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv_pdf_core::doc {

namespace {

namespace fs = std::filesystem;

EngineError escritura(int numero) {
  return EngineError(EngineError::Caso::Escritura, std::system_category().message(numero));
}

// Owns an open file descriptor.
class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Closes now, reporting the failure that a late close can carry (delayed write errors).
  std::optional<int> cerrar() {
    if (fd_ < 0) return std::nullopt;
    const int resultado = ::close(std::exchange(fd_, -1));
    return resultado == 0 ? std::nullopt : std::optional<int>(errno);
  }

private:
  int fd_;
};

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

// The temporary file is always a new file of ours: a link planted at its name must never steer
// the write elsewhere. A regular file left there by a crashed run of the same process id is
// removed first; anything else at that name is refused.
std::expected<int, EngineError> crear_temporal(const fs::path& temporal, mode_t modo) {
  int fd = abrir_exclusivo(temporal, modo);
  if (fd >= 0) return fd;
  const int error = errno;
  struct stat st {};
  if (error != EEXIST || ::lstat(temporal.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(escritura(error));
  if (::unlink(temporal.c_str()) != 0) return std::unexpected(escritura(errno));
  fd = abrir_exclusivo(temporal, modo);
  if (fd < 0) return std::unexpected(escritura(errno));
  return fd;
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
  Descriptor d(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd() >= 0) ::fsync(d.fd());
}

// Steps 5 to 10 for a temporary file that this write has just created: any failure removes it.
std::expected<void, EngineError> llenar_y_mover(Descriptor archivo, const fs::path& temporal,
                                                const fs::path& real,
                                                std::optional<mode_t> permisos,
                                                std::span<const std::uint8_t> bytes) {
  std::optional<int> error;
  if (permisos && ::fchmod(archivo.fd(), *permisos) != 0) error = errno;
  if (!error) error = escribir_todo(archivo.fd(), bytes);
  if (!error && ::fsync(archivo.fd()) != 0) error = errno;
  if (!error) error = archivo.cerrar();
  if (!error && ::rename(temporal.c_str(), real.c_str()) != 0) error = errno;
  if (error) {
    archivo.cerrar();
    ::unlink(temporal.c_str());
    return std::unexpected(escritura(*error));
  }
  return {};
}

}  // namespace

std::expected<void, EngineError> escribir_atomico(const fs::path& destino,
                                                  std::span<const std::uint8_t> bytes) {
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

  // A new target gets the usual permissions; a replaced one gets its own, so the temporary file
  // starts private until they are set.
  auto fd = crear_temporal(temporal, permisos ? 0600 : 0666);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (auto hecho = llenar_y_mover(Descriptor(*fd), temporal, *real, permisos, bytes); !hecho)
    return hecho;
  sincronizar_carpeta(carpeta);
  return {};
}

}  // namespace kiv_pdf_core::doc
