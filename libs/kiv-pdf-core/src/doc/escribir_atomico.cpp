#include "kiv_pdf_core/doc/escribir_atomico.hpp"

#include "kiv_pdf_core/descriptor.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <functional>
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
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv_pdf_core::doc {

namespace {

namespace fs = std::filesystem;

EngineError escritura(int numero) { return EngineError::escritura(numero); }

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

// A rename puts a plain file in the place of whatever stands at the target: a folder, a FIFO, a
// socket or a device is refused instead and stays as it was.
std::optional<int> no_regular(mode_t modo) {
  if (S_ISREG(modo)) return std::nullopt;
  return S_ISDIR(modo) ? EISDIR : EOPNOTSUPP;
}

// The permission bits of the regular file at the target, to give them to its successor; none when
// nothing stands there yet (or the name cannot be looked up, which the write itself then reports).
std::expected<std::optional<mode_t>, EngineError> permisos_actuales(const fs::path& real) {
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::nullopt;
  if (auto error = no_regular(st.st_mode)) return std::unexpected(escritura(*error));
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
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}

constexpr std::string_view kMarca = ".kiv-pdf-";
constexpr std::string_view kSufijo = ".tmp";

// The one form of every temporary name: ".{name}.kiv-pdf-{process id}.tmp". Earlier picture
// exports added "-{index}" to the process id; their leftovers are recognised too.
bool es_temporal(std::string_view nombre) {
  if (!nombre.starts_with('.') || !nombre.ends_with(kSufijo)) return false;
  const std::string_view resto = nombre.substr(0, nombre.size() - kSufijo.size());
  const std::size_t marca = resto.rfind(kMarca);
  if (marca == std::string_view::npos || marca < 2) return false;
  const std::string_view pid = resto.substr(marca + kMarca.size());
  return !pid.empty() && pid.front() != '-' && pid.find_first_not_of("0123456789-") == std::string_view::npos;
}

// A name near the system's 255 bytes would pass them once the marks are added: its temporary
// name keeps the start of it and a hash of the whole, so every name the file system takes can be
// written.
std::string nombre_temporal(std::string_view nombre) {
  const std::string cola = std::string(kMarca) + std::to_string(::getpid()) + std::string(kSufijo);
  if (1 + nombre.size() + cola.size() <= NAME_MAX) return "." + std::string(nombre) + cola;
  const std::string hash = "~" + hex_numero(std::hash<std::string_view>{}(nombre), 16, Letras::Minusculas);
  // Cut where a UTF-8 character begins, so the temporary name reads as the name does.
  const std::size_t corte = utf8::corte(nombre, NAME_MAX - 1 - cola.size() - hash.size());
  return "." + std::string(nombre.substr(0, corte)) + hash + cola;
}

// Empties and removes a folder of temporary files (it holds only regular files).
void quitar_carpeta_temporal(int padre, const char* nombre, int fd) {
  const int copia = ::dup(fd);
  if (copia < 0) return;
  DIR* dir = ::fdopendir(copia);
  if (dir == nullptr) {
    ::close(copia);
    return;
  }
  while (const dirent* e = ::readdir(dir))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
      ::unlinkat(::dirfd(dir), e->d_name, 0);
  ::closedir(dir);
  ::unlinkat(padre, nombre, AT_REMOVEDIR);
}

// Removes from the folder the temporary files and folders that writers killed on their way left
// behind (a kill can land between naming a temporary file and the rename), whatever target they
// were for. One whose lock is held belongs to a write still under way and stays.
void quitar_restos(const fs::path& carpeta, const fs::path& propio) {
  Descriptor d(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return;
  DIR* dir = ::fdopendir(d.get());
  if (dir == nullptr) return;
  d.soltar();
  while (const dirent* e = ::readdir(dir)) {
    if (!es_temporal(e->d_name) || e->d_name == propio.filename().native()) continue;
    const Descriptor resto(
        ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat abierto {
    }, nombrado{};
    if (!resto || ::fstat(resto.get(), &abierto) != 0) continue;
    if (!S_ISREG(abierto.st_mode) && !S_ISDIR(abierto.st_mode)) continue;
    if (::flock(resto.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name must still be the file that was locked, not a newer one made meanwhile.
    if (::fstatat(::dirfd(dir), e->d_name, &nombrado, AT_SYMLINK_NOFOLLOW) != 0 || nombrado.st_dev != abierto.st_dev ||
        nombrado.st_ino != abierto.st_ino)
      continue;
    if (S_ISDIR(abierto.st_mode)) quitar_carpeta_temporal(::dirfd(dir), e->d_name, resto.get());
    else ::unlinkat(::dirfd(dir), e->d_name, 0);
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

// Forced to disk at once, or (`sincronizar` false, a lot's file) only sent on its way there, to be
// forced together with the others of its lot later.
std::expected<void, EngineError> llenar(int fd, std::optional<mode_t> permisos, const Contenido& contenido,
                                        bool sincronizar = true) {
  if (permisos && ::fchmod(fd, *permisos) != 0) return std::unexpected(escritura(errno));
  FlujoArchivo flujo(fd);
  if (auto hecho = contenido(flujo); !hecho) return hecho;
  if (auto hecho = flujo.vaciar(); !hecho) return hecho;
  if (!sincronizar) {
    // A hint only: where it is refused, the later fsync does the whole work.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    return {};
  }
  if (::fsync(fd) != 0) return std::unexpected(escritura(errno));
  return {};
}

// Fills the temporary file and renames it over the target; any failure removes the temporary file
// if it got a name.
std::expected<void, EngineError> llenar_y_mover(const fs::path& carpeta, const fs::path& temporal, const fs::path& real,
                                                std::optional<mode_t> permisos, const Contenido& contenido) {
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

// Where a write goes: the file a link names, in its folder, with what stands there now.
struct Objetivo {
  fs::path real;
  fs::path carpeta;
  std::string nombre;
  std::optional<mode_t> permisos;  // of the file replaced; none for a new file
};

std::expected<Objetivo, EngineError> examinar(const fs::path& destino) {
  auto real = destino_real(destino);
  if (!real) return std::unexpected(std::move(real.error()));
  auto permisos = permisos_actuales(*real);
  if (!permisos) return std::unexpected(std::move(permisos.error()));
  if (*permisos)
    if (auto error = no_escribible(*real, **permisos)) return std::unexpected(escritura(*error));
  Objetivo o{*real, real->parent_path(), real->filename().native(), *permisos};
  if (o.carpeta.empty()) o.carpeta = ".";
  if (o.nombre.empty()) o.nombre = "salida";
  return o;
}

}  // namespace

std::expected<void, EngineError> escribir_atomico(const fs::path& destino, std::span<const std::uint8_t> bytes) {
  return escribir_atomico_por_partes(destino, [bytes](Flujo& flujo) { return flujo.escribir(bytes); });
}

std::expected<void, EngineError> escribir_atomico(const fs::path& destino, const types::BytesActualizados& bytes) {
  return escribir_atomico_por_partes(destino,
                                     [partes = bytes.partes()](Flujo& flujo) -> std::expected<void, EngineError> {
                                       for (const auto parte : partes)
                                         if (auto hecho = flujo.escribir(parte); !hecho) return hecho;
                                       return {};
                                     });
}

std::expected<void, EngineError> escribir_atomico_por_partes(const fs::path& destino, const Contenido& contenido) {
  auto objetivo = examinar(destino);
  if (!objetivo) return std::unexpected(std::move(objetivo.error()));
  const fs::path temporal = objetivo->carpeta / nombre_temporal(objetivo->nombre);

  struct stat st {};
  if (::stat(objetivo->carpeta.c_str(), &st) != 0) return std::unexpected(escritura(errno));
  Turno turno(Clave{st.st_dev, st.st_ino, objetivo->nombre});

  quitar_restos(objetivo->carpeta, temporal);
  if (auto hecho = llenar_y_mover(objetivo->carpeta, temporal, objetivo->real, objetivo->permisos, contenido); !hecho)
    return hecho;
  sincronizar_carpeta(objetivo->carpeta);
  return {};
}

namespace {

// Where a file system has no exchange or no refusal to replace, renameat2 says so with these.
bool sin_renameat2(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

// The temporary files of a lot live in folders of its own, one beside each folder of targets and
// named in the one form, each locked while the lot lives: a writer killed midway leaves one folder
// that the next write there removes.
struct Lote::Estado {
  struct Carpeta {
    dev_t dispositivo;
    ino_t nodo;
    fs::path ruta;
    fs::path de_destinos;
    Descriptor fd;
  };
  enum class Puesto : std::uint8_t { No, Nuevo, Intercambiado, Apartado };
  struct Pendiente {
    fs::path real;
    fs::path temporal;
    dev_t dispositivo;
    ino_t nodo;
    Ocupado ocupado = Ocupado::Cualquiera;
    Puesto puesto = Puesto::No;
  };
  std::vector<Carpeta> carpetas;
  std::vector<Pendiente> pendientes;
  std::size_t confirmados = 0;  // the files before this one have had their confirmation

  std::expected<const Carpeta*, EngineError> carpeta_para(const fs::path& de_destinos);
  std::expected<void, EngineError> sincronizar_pendientes(const Lote::Parada& parada = {});
  std::expected<void, EngineError> poner(Pendiente& p);
  void quitar(const Pendiente& p);
  void sincronizar_carpetas();
};

std::expected<const Lote::Estado::Carpeta*, EngineError> Lote::Estado::carpeta_para(const fs::path& de_destinos) {
  struct stat st {};
  if (::stat(de_destinos.c_str(), &st) != 0) return std::unexpected(escritura(errno));
  for (const auto& c : carpetas)
    if (c.dispositivo == st.st_dev && c.nodo == st.st_ino) return &c;
  static std::atomic<unsigned> siguiente{0};
  quitar_restos(de_destinos, {});
  for (;;) {
    const fs::path ruta = de_destinos / nombre_temporal("lote-" + std::to_string(siguiente++));
    if (::mkdir(ruta.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(escritura(errno));
    }
    Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      const int error = errno;
      ::rmdir(ruta.c_str());
      return std::unexpected(escritura(error));
    }
    marcar_vivo(fd.get());
    carpetas.push_back({st.st_dev, st.st_ino, ruta, de_destinos, std::move(fd)});
    return &carpetas.back();
  }
}

// Every file still to be confirmed forced to disk: their contents were sent on their way as they
// were written, so this waits for the disk about once for all of them.
std::expected<void, EngineError> Lote::Estado::sincronizar_pendientes(const Lote::Parada& parada) {
  for (std::size_t i = confirmados; i < pendientes.size(); ++i) {
    if (auto alto = parada ? parada() : std::nullopt) return std::unexpected(std::move(*alto));
    const Descriptor fd(::open(pendientes[i].temporal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(escritura(errno));
    if (::fsync(fd.get()) != 0) return std::unexpected(escritura(errno));
  }
  return {};
}

void Lote::Estado::sincronizar_carpetas() {
  for (const auto& c : carpetas) sincronizar_carpeta(c.de_destinos);
}

namespace {

EngineError reserva_cambiada() {
  return EngineError::escritura("ReservaCambiada", "el archivo reservado ya no está vacío");
}

bool vacio_regular(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == 0; }

}  // namespace

// Puts one file in place. An existing target is exchanged with it, so its old content stays at
// the temporary name; where the file system cannot exchange, the old file is renamed aside first.
// A file that may replace only an empty one looks at what it displaced, the exchange being the
// one moment nobody else can change it, and gives it back when it holds anything.
std::expected<void, EngineError> Lote::Estado::poner(Pendiente& p) {
  struct stat st {};
  const bool solo_vacio = p.ocupado == Ocupado::SoloVacio;
  if (::lstat(p.real.c_str(), &st) == 0) {
    if (p.ocupado == Ocupado::Nada) return std::unexpected(escritura(EEXIST));
    if (auto error = no_regular(st.st_mode)) return std::unexpected(escritura(*error));
    if (solo_vacio && !vacio_regular(st)) return std::unexpected(reserva_cambiada());
    if (::renameat2(AT_FDCWD, p.temporal.c_str(), AT_FDCWD, p.real.c_str(), RENAME_EXCHANGE) == 0) {
      p.puesto = Puesto::Intercambiado;
      struct stat desplazado {};
      if (solo_vacio && (::lstat(p.temporal.c_str(), &desplazado) != 0 || !vacio_regular(desplazado))) {
        quitar(p);
        p.puesto = Puesto::No;
        return std::unexpected(reserva_cambiada());
      }
      return {};
    }
    if (!sin_renameat2(errno)) return std::unexpected(escritura(errno));
    const fs::path aparte = p.temporal.native() + "-antes";
    if (::rename(p.real.c_str(), aparte.c_str()) != 0) return std::unexpected(escritura(errno));
    if (::rename(p.temporal.c_str(), p.real.c_str()) != 0) {
      const int error = errno;
      ::rename(aparte.c_str(), p.real.c_str());
      return std::unexpected(escritura(error));
    }
    p.temporal = aparte;
    p.puesto = Puesto::Apartado;
    return {};
  }
  if (errno != ENOENT || solo_vacio) return std::unexpected(escritura(errno));
  int hecho = ::renameat2(AT_FDCWD, p.temporal.c_str(), AT_FDCWD, p.real.c_str(), RENAME_NOREPLACE);
  if (hecho != 0 && sin_renameat2(errno)) {
    // A name that must stay free of others' files is taken by a link, which never replaces.
    if (p.ocupado != Ocupado::Nada) hecho = ::rename(p.temporal.c_str(), p.real.c_str());
    else if ((hecho = ::link(p.temporal.c_str(), p.real.c_str())) == 0) ::unlink(p.temporal.c_str());
  }
  if (hecho != 0) return std::unexpected(escritura(errno));
  p.puesto = Puesto::Nuevo;
  return {};
}

// Takes one file back out: the old file returns to its name, a new one goes if it is still ours.
void Lote::Estado::quitar(const Pendiente& p) {
  switch (p.puesto) {
    case Puesto::No:
      break;
    case Puesto::Intercambiado:
      ::renameat2(AT_FDCWD, p.temporal.c_str(), AT_FDCWD, p.real.c_str(), RENAME_EXCHANGE);
      break;
    case Puesto::Apartado:
      ::rename(p.temporal.c_str(), p.real.c_str());
      break;
    case Puesto::Nuevo: {
      struct stat st {};
      if (::lstat(p.real.c_str(), &st) == 0 && st.st_dev == p.dispositivo && st.st_ino == p.nodo)
        ::unlink(p.real.c_str());
      break;
    }
  }
}

Lote::Lote() : estado_(std::make_unique<Estado>()) {}

Lote::~Lote() {
  for (const auto& c : estado_->carpetas) quitar_carpeta_temporal(AT_FDCWD, c.ruta.c_str(), c.fd.get());
}

std::expected<void, EngineError> Lote::agregar(const fs::path& destino, const Contenido& contenido, Ocupado ocupado) {
  auto objetivo = examinar(destino);
  if (!objetivo) return std::unexpected(std::move(objetivo.error()));
  auto carpeta = estado_->carpeta_para(objetivo->carpeta);
  if (!carpeta) return std::unexpected(std::move(carpeta.error()));
  const fs::path temporal = (*carpeta)->ruta / std::to_string(estado_->pendientes.size());
  Descriptor fd(abrir_exclusivo(temporal, objetivo->permisos ? 0600 : 0666));
  if (!fd) return std::unexpected(escritura(errno));
  struct stat st {};
  std::expected<void, EngineError> hecho = llenar(fd.get(), objetivo->permisos, contenido, false);
  if (hecho && ::fstat(fd.get(), &st) != 0) hecho = std::unexpected(escritura(errno));
  if (const auto cerrado = fd.cerrar(); hecho && cerrado) hecho = std::unexpected(escritura(*cerrado));
  if (!hecho) {
    ::unlink(temporal.c_str());
    return hecho;
  }
  estado_->pendientes.push_back({objetivo->real, temporal, st.st_dev, st.st_ino, ocupado});
  return {};
}

// The order that makes many files durable at the cost of one: every content written, all of
// them forced to disk together, then renamed into place one by one, then each folder forced once
// so that the renames last too.
std::expected<void, EngineError> Lote::confirmar() {
  auto& pendientes = estado_->pendientes;
  const std::size_t desde = estado_->confirmados;
  if (auto hecho = estado_->sincronizar_pendientes(); !hecho) return hecho;
  estado_->confirmados = pendientes.size();
  for (std::size_t i = desde; i < pendientes.size(); ++i) {
    if (auto hecho = estado_->poner(pendientes[i]); !hecho) {
      for (std::size_t j = i; j-- > desde;) estado_->quitar(pendientes[j]);
      return hecho;
    }
  }
  estado_->sincronizar_carpetas();
  return {};
}

Lote::Puestos Lote::confirmar_en_orden(const Parada& parada) {
  auto& pendientes = estado_->pendientes;
  const std::size_t desde = estado_->confirmados;
  Puestos puestos;
  if (auto hecho = estado_->sincronizar_pendientes(parada); !hecho) {
    estado_->confirmados = pendientes.size();
    puestos.error = std::move(hecho.error());
    return puestos;
  }
  estado_->confirmados = pendientes.size();
  for (std::size_t i = desde; i < pendientes.size(); ++i, ++puestos.cuantos) {
    if (auto alto = parada ? parada() : std::nullopt) {
      puestos.error = std::move(*alto);
      break;
    }
    if (auto hecho = estado_->poner(pendientes[i]); !hecho) {
      puestos.error = std::move(hecho.error());
      break;
    }
  }
  if (puestos.cuantos > 0) estado_->sincronizar_carpetas();
  return puestos;
}

}  // namespace kiv_pdf_core::doc
