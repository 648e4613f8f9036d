/*
 * Turns a signed update package into an installed program. The version text and the signature are
 * checked before a byte is inflated; the gzip data is then inflated whole into memory, and the tar
 * inside it is walked block by block, its files written under a temporary folder. That folder
 * takes the version's name by a rename, and only then does the user's link move to the new
 * program. Failures travel up as text in std::expected, and the temporary folder is removed when
 * unpacking or a check after it fails.
 */
#include "actualizar/paquete.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace kiv_pdf::actualizar {

namespace fs = std::filesystem;

namespace {

// Far above any real package; an archive that inflates beyond it is refused.
constexpr std::size_t kMaximo = std::size_t{2} << 30;
// Tar headers fill one block of this size, and file data is padded up to a multiple of it.
constexpr std::size_t kBloque = 512;

// Only reaching the end of the gzip stream counts as success, so a cut or corrupt package gives an
// error and no partial data.
std::expected<std::vector<std::uint8_t>, std::string> descomprimir(std::span<const std::uint8_t> gz) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer, and so check the
  // data's CRC.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::unexpected("no se pudo abrir el paquete");
  std::vector<std::uint8_t> fuera;
  std::array<std::uint8_t, 64 * 1024> trozo{};
  z.next_in = const_cast<Bytef*>(gz.data());
  // zlib counts its input in a uInt, so a larger size is capped here instead of wrapping round.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(gz.size(), UINT32_MAX));
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    z.next_out = trozo.data();
    z.avail_out = trozo.size();
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) break;
    fuera.insert(fuera.end(), trozo.data(), trozo.data() + (trozo.size() - z.avail_out));
    // Tested after each piece, so the buffer passes the limit by one 64 KiB piece at most.
    if (fuera.size() > kMaximo) break;
    // Input used up with room left in the output means the stream was cut short; r stays Z_OK and
    // is refused below.
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;
  }
  inflateEnd(&z);
  // The size is tested again because the last piece can end the stream and cross the limit at
  // once.
  if (r != Z_STREAM_END || fuera.size() > kMaximo) return std::unexpected("el paquete está dañado");
  return fuera;
}

// A header field that fills its whole width has no closing NUL, so the length is bounded by the
// field.
std::string campo(const std::uint8_t* cabecera, std::size_t desde, std::size_t largo) {
  const auto* p = reinterpret_cast<const char*>(cabecera + desde);
  return std::string(p, strnlen(p, largo));
}

// Skips leading blanks and NULs, then reads digits up to the next one: "0000644" gives 420. A
// field without digits gives none, not zero.
std::optional<std::uint64_t> octal(const std::uint8_t* cabecera, std::size_t desde, std::size_t largo) {
  std::uint64_t v = 0;
  bool alguno = false;
  for (std::size_t i = 0; i < largo; ++i) {
    const char c = static_cast<char>(cabecera[desde + i]);
    if (c == '\0' || c == ' ') {
      if (alguno) break;
      continue;
    }
    // Above UINT64_MAX >> 3 the multiplication by 8 would lose the top bits.
    if (c < '0' || c > '7' || v > (UINT64_MAX >> 3)) return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(c - '0');
    alguno = true;
  }
  return alguno ? std::optional(v) : std::nullopt;
}

// The checksum adds up the header's 512 bytes as unsigned values, with its own eight bytes (148 to
// 155) counted as spaces.
bool suma_correcta(const std::uint8_t* cabecera) {
  const auto guardada = octal(cabecera, 148, 8);
  std::uint64_t suma = 0;
  for (std::size_t i = 0; i < kBloque; ++i) suma += (i >= 148 && i < 156) ? ' ' : cabecera[i];
  return guardada && *guardada == suma;
}

// The entry's name inside the folder: "./" taken off, nothing absolute, no "..", no NUL.
std::optional<fs::path> nombre_seguro(std::string nombre) {
  while (nombre.starts_with("./")) nombre.erase(0, 2);
  // The archive's own root, as "tar -C dir ." writes it.
  if (nombre.empty() || nombre == ".") return fs::path(".");
  // A pax name can hold a NUL, and the system calls would cut the path there.
  if (nombre.front() == '/' || nombre.find('\0') != std::string::npos) return std::nullopt;
  fs::path ruta(nombre);
  // Compared by whole component: "a..b" passes, while "a/../b" is refused even though it would
  // stay inside.
  for (const fs::path& parte : ruta)
    if (parte == "..") return std::nullopt;
  return ruta.lexically_normal();
}

// The "path" record of a pax header, if any.
std::optional<std::string> ruta_pax(std::string_view datos) {
  // Each record is "length key=value" and a newline, the length counting itself too. In "14
  // path=bin/a" plus newline, espacio is 2 and the record's text is 14 - 2 - 2 = 10 characters.
  while (!datos.empty()) {
    const std::size_t espacio = datos.find(' ');
    if (espacio == std::string_view::npos) return std::nullopt;
    std::size_t largo = 0;
    for (char c : datos.substr(0, espacio)) {
      if (c < '0' || c > '9') return std::nullopt;
      largo = largo * 10 + static_cast<std::size_t>(c - '0');
    }
    // The lower bound keeps the subtraction below from wrapping and makes each turn advance; the
    // upper one keeps the record inside the data.
    if (largo <= espacio + 1 || largo > datos.size()) return std::nullopt;
    std::string_view registro = datos.substr(espacio + 1, largo - espacio - 2);
    if (registro.starts_with("path=")) return std::string(registro.substr(5));
    datos.remove_prefix(largo);
  }
  return std::nullopt;
}

// O_EXCL refuses a name that already exists, so an archive that carries the same file twice fails
// instead of overwriting the first.
std::expected<void, std::string> escribir(const fs::path& ruta, std::span<const std::uint8_t> datos, bool ejecutable) {
  const int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ejecutable ? 0755 : 0644);
  if (fd < 0) return std::unexpected("no se pudo escribir " + ruta.filename().string() + ": " + std::strerror(errno));
  std::size_t hecho = 0;
  // write may take fewer bytes than asked, so the rest is offered again.
  while (hecho < datos.size()) {
    const ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return std::unexpected(std::string("no se pudo escribir el paquete: ") + std::strerror(errno));
    }
    hecho += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return std::unexpected(std::string("no se pudo escribir el paquete: ") + std::strerror(errno));
  return {};
}

// Succeeds only on reaching an all-zero block. On an error the files written so far stay, for
// desempaquetar to remove.
std::expected<void, std::string> extraer(std::span<const std::uint8_t> tar, const fs::path& destino) {
  const auto rechazo = [](const std::string& nombre, const char* por) {
    return std::unexpected("el paquete tiene una entrada no admitida (" + std::string(por) + "): " + nombre);
  };
  // A long name arrives in an entry of its own, before the entry it belongs to; it is used once
  // and then reset.
  std::optional<std::string> nombre_largo;
  std::size_t pos = 0;
  while (pos + kBloque <= tar.size()) {
    const std::uint8_t* h = tar.data() + pos;
    if (std::all_of(h, h + kBloque, [](std::uint8_t b) { return b == 0; })) return {};
    if (!suma_correcta(h)) return std::unexpected("el paquete está dañado");
    const auto tam = octal(h, 124, 12);
    if (!tam || *tam > tar.size()) return std::unexpected("el paquete está dañado");
    const std::size_t datos_desde = pos + kBloque;
    // The subtraction cannot wrap: the loop's condition guarantees a whole header block.
    if (*tam > tar.size() - datos_desde) return std::unexpected("el paquete está dañado");
    const auto datos = tar.subspan(datos_desde, static_cast<std::size_t>(*tam));
    // Rounded up to whole blocks: 700 bytes of data advance 1024. Done before the type is looked
    // at, so that each continue below lands on the next header.
    pos = datos_desde + (static_cast<std::size_t>(*tam) + kBloque - 1) / kBloque * kBloque;
    const char tipo = static_cast<char>(h[156]);
    if (tipo == 'L' || tipo == 'x') {
      std::string_view texto(reinterpret_cast<const char*>(datos.data()), datos.size());
      if (tipo == 'L') nombre_largo = std::string(texto.substr(0, texto.find('\0')));
      else if (auto p = ruta_pax(texto)) nombre_largo = *p;
      continue;
    }
    if (tipo == 'g') continue;
    std::string nombre = nombre_largo.value_or("");
    nombre_largo.reset();
    if (nombre.empty()) {
      const std::string prefijo = std::memcmp(h + 257, "ustar", 5) == 0 ? campo(h, 345, 155) : "";
      nombre = (prefijo.empty() ? "" : prefijo + "/") + campo(h, 0, 100);
    }
    // A link could lead a later entry's path out of the destination.
    if (tipo == '1' || tipo == '2') return rechazo(nombre, "enlace");
    if (tipo == '3' || tipo == '4' || tipo == '6') return rechazo(nombre, "dispositivo");
    if (tipo != '0' && tipo != '\0' && tipo != '5' && tipo != '7') return rechazo(nombre, "tipo desconocido");
    const auto seguro = nombre_seguro(nombre);
    if (!seguro) return rechazo(nombre, "ruta");
    if (*seguro == ".") continue;
    const fs::path ruta = destino / *seguro;
    std::error_code ec;
    if (tipo == '5') {
      fs::create_directories(ruta, ec);
      if (ec) return std::unexpected("no se pudo crear " + nombre + ": " + ec.message());
      continue;
    }
    // An archive may list a file without an entry for its folder.
    fs::create_directories(ruta.parent_path(), ec);
    if (ec) return std::unexpected("no se pudo crear " + nombre + ": " + ec.message());
    // Only the execute bits count: 0750 gives 0755, and bits such as setuid are dropped.
    const auto modo = octal(h, 100, 8).value_or(0644);
    if (auto e = escribir(ruta, datos, (modo & 0111) != 0); !e) return e;
  }
  return std::unexpected("el paquete está incompleto");
}

}  // namespace

// The text becomes a folder name: without "/" it cannot reach another folder, and refusing a
// leading dot rules out ".." and the names of the partial folders.
bool version_admitida(std::string_view version) {
  if (version.empty() || version.size() > 64 || version.front() == '.') return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
           c == '-' || c == '_';
  });
}

std::expected<void, std::string> desempaquetar(std::span<const std::uint8_t> tar_gz, const fs::path& destino) {
  auto tar = descomprimir(tar_gz);
  if (!tar) return std::unexpected(tar.error());
  std::error_code ec;
  // create_directories also gives false for a folder that exists already, which is left untouched.
  if (!fs::create_directories(destino, ec)) return std::unexpected("no se pudo preparar la carpeta de la versión");
  auto hecho = extraer(*tar, destino);
  if (!hecho) fs::remove_all(destino, ec);
  return hecho;
}

std::expected<fs::path, std::string> instalar(std::span<const std::uint8_t> paquete, std::string_view firma,
                                              const ClavePublica& clave, std::string_view version,
                                              const Instalacion& donde) {
  if (!version_admitida(version)) return std::unexpected("la versión ofrecida no es válida");
  if (auto v = verificar(clave, firma, paquete, version); !v) return std::unexpected(v.error());
  std::error_code ec;
  fs::create_directories(donde.versiones, ec);
  const std::string sufijo = "." + std::to_string(::getpid());
  // Beside the final folder, so that the rename stays within one file system, and with the process
  // id, so that two installs do not share it: ".1.2.0.parcial.4321".
  const fs::path parcial = donde.versiones / ("." + std::string(version) + ".parcial" + sufijo);
  fs::remove_all(parcial, ec);
  if (auto d = desempaquetar(paquete, parcial); !d) return std::unexpected(d.error());
  const auto quitar = [&](std::string texto) {
    fs::remove_all(parcial, ec);
    return std::unexpected(std::move(texto));
  };
  const fs::path programa_parcial = parcial / "bin" / "kiv-pdf";
  // symlink_status does not follow links, so the program must itself be a regular file.
  if (!fs::is_regular_file(fs::symlink_status(programa_parcial, ec))) return quitar("el paquete no trae bin/kiv-pdf");
  const fs::path carpeta = donde.versiones / std::string(version);
  // A rename cannot replace a folder that has contents, so an earlier install of the same version
  // goes first.
  fs::remove_all(carpeta, ec);
  fs::rename(parcial, carpeta, ec);
  if (ec) return quitar("no se pudo instalar la versión: " + ec.message());
  const fs::path programa = carpeta / "bin" / "kiv-pdf";
  fs::create_directories(donde.enlace.parent_path(), ec);
  const fs::path nuevo = donde.enlace.parent_path() / ("." + donde.enlace.filename().string() + sufijo);
  fs::remove(nuevo, ec);
  // A symlink cannot be created over an existing name; the new one is made beside the old and
  // renamed over it.
  fs::create_symlink(programa, nuevo, ec);
  if (!ec) fs::rename(nuevo, donde.enlace, ec);
  if (ec) {
    // The message is taken before the removal below reuses ec.
    const std::string texto = "no se pudo enlazar el programa nuevo: " + ec.message();
    fs::remove(nuevo, ec);
    return std::unexpected(texto);
  }
  return programa;
}

}  // namespace kiv_pdf::actualizar
