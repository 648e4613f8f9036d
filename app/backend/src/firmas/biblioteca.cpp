#include "firmas/biblioteca.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "archivos/leer.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/json/archivo.hpp"
#include "kiv_pdf_core/json/texto.hpp"

namespace kiv_pdf::firmas {

namespace {

namespace fs = std::filesystem;
using Caso = EngineError::Caso;

constexpr std::size_t kLargoNombre = 80;
constexpr std::string_view kNombrePorDefecto = "Firma";

EngineError error_escritura(int numero) { return EngineError(Caso::Escritura, std::system_category().message(numero)); }

// What a change of the library found in the list file.
struct Lista {
  std::vector<FirmaGuardada> firmas;
  // The file exists but could not be read or parsed; its entries are not in `firmas`.
  bool ilegible = false;
};

fs::path ruta_lista(const Biblioteca& b) { return b.carpeta / kArchivoLista; }
fs::path ruta_imagen(const Biblioteca& b, std::string_view id) { return b.carpeta / (std::string(id) + ".png"); }

// Only a missing file is the empty library; anything else that fails is an unreadable list.
Lista leer_lista(const Biblioteca& b) {
  auto bytes = archivos::leer_entero(ruta_lista(b));
  if (!bytes) return {{}, bytes.error() != ENOENT};
  const std::string_view texto(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto leidas = kiv_pdf_core::json::leer_archivo<std::vector<FirmaGuardada>>(texto);
  if (!leidas) return {{}, true};
  std::erase_if(*leidas, [](const FirmaGuardada& f) { return !id_valido(f.id); });
  return {std::move(*leidas), false};
}

// An unreadable list file is moved aside under a name of its own before a change writes the list,
// so no saved entry is lost to the new list.
std::expected<void, EngineError> apartar_lista(const Biblioteca& b) {
  const fs::path origen = ruta_lista(b);
  for (unsigned n = 1;; ++n) {
    std::string nombre = std::string(kArchivoLista) + ".ilegible";
    if (n > 1) nombre += "-" + std::to_string(n);
    const fs::path destino = b.carpeta / nombre;
    if (::renameat2(AT_FDCWD, origen.c_str(), AT_FDCWD, destino.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return std::unexpected(error_escritura(errno));
  }
}

std::expected<void, EngineError> crear_carpeta(const Biblioteca& b) {
  std::error_code error;
  fs::create_directories(b.carpeta, error);
  if (error) return std::unexpected(EngineError(Caso::Escritura, error.message()));
  return {};
}

std::expected<void, EngineError> escribir_lista(const Biblioteca& b, const Lista& lista) {
  if (auto creada = crear_carpeta(b); !creada) return creada;
  if (lista.ilegible)
    if (auto apartada = apartar_lista(b); !apartada) return apartada;
  const std::string texto = kiv_pdf_core::json::texto_archivo(lista.firmas);
  return kiv_pdf_core::doc::escribir_atomico(
      ruta_lista(b), std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
}

bool con_imagen(const Biblioteca& b, const FirmaGuardada& firma) {
  struct stat st {};
  return ::stat(ruta_imagen(b, firma.id).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t nanosegundos_desde_1970() {
  const auto desde = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(desde).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::string hexadecimal(std::uint64_t valor, int digitos) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string texto(static_cast<std::size_t>(digitos), '0');
  for (int i = digitos - 1; i >= 0; --i, valor >>= 4) texto[static_cast<std::size_t>(i)] = kHex[valor & 0xF];
  return texto;
}

bool es_control(gunichar c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The Unicode White_Space characters that are not control characters.
bool es_blanco(gunichar c) {
  const GUnicodeType tipo = g_unichar_type(c);
  return tipo == G_UNICODE_SPACE_SEPARATOR || tipo == G_UNICODE_LINE_SEPARATOR ||
         tipo == G_UNICODE_PARAGRAPH_SEPARATOR;
}

}  // namespace

bool id_valido(std::string_view id) {
  return !id.empty() && id.size() <= 32 && std::ranges::all_of(id, [](char c) { return g_ascii_isxdigit(c); });
}

std::string limpiar_nombre(std::string_view nombre) {
  const std::string texto = kiv_pdf_core::json::utf8_sin_fallos(nombre);
  std::vector<gunichar> letras;
  for (const char* p = texto.data(); p < texto.data() + texto.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (!es_control(c)) letras.push_back(c);
  }
  auto inicio = std::ranges::find_if_not(letras, es_blanco);
  auto fin = std::ranges::find_if_not(letras.rbegin(), std::make_reverse_iterator(inicio), es_blanco).base();
  if (fin - inicio > static_cast<std::ptrdiff_t>(kLargoNombre)) fin = inicio + kLargoNombre;
  if (inicio == fin) return std::string(kNombrePorDefecto);
  std::string limpio;
  for (auto it = inicio; it != fin; ++it) {
    char bytes[6];
    limpio.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(*it, bytes)));
  }
  return limpio;
}

std::expected<FirmaGuardada, EngineError> Biblioteca::guardar(std::string_view nombre, std::string_view tipo,
                                                              std::span<const std::uint8_t> png, std::uint32_t ancho,
                                                              std::uint32_t alto) {
  std::lock_guard lock(cerrojo);
  if (auto creada = crear_carpeta(*this); !creada) return std::unexpected(std::move(creada.error()));

  const std::uint64_t ns = nanosegundos_desde_1970();
  const std::uint64_t paso = contador.fetch_add(1) & 0xFFFF;
  FirmaGuardada firma{hexadecimal(ns, 16) + hexadecimal(paso, 4), limpiar_nombre(nombre),
                      tipo == "dibujada" ? "dibujada" : "imagen", ancho, alto};
  if (auto escrita = kiv_pdf_core::doc::escribir_atomico(ruta_imagen(*this, firma.id), png); !escrita)
    return std::unexpected(std::move(escrita.error()));

  // A failed list write leaves the picture without an entry: never listed, still found by its id.
  Lista lista = leer_lista(*this);
  lista.firmas.push_back(firma);
  if (auto escrita = escribir_lista(*this, lista); !escrita) return std::unexpected(std::move(escrita.error()));
  return firma;
}

std::expected<std::vector<std::uint8_t>, EngineError> Biblioteca::imagen(std::string_view id) const {
  if (!id_valido(id)) return std::unexpected(EngineError(Caso::NotFound));
  auto bytes = archivos::leer_entero(ruta_imagen(*this, id));
  if (!bytes) return std::unexpected(EngineError(Caso::NotFound));
  return std::move(*bytes);
}

std::vector<FirmaGuardada> firmas_listar(Biblioteca& biblioteca) {
  std::lock_guard lock(biblioteca.cerrojo);
  std::vector<FirmaGuardada> firmas = leer_lista(biblioteca).firmas;
  std::erase_if(firmas, [&](const FirmaGuardada& f) { return !con_imagen(biblioteca, f); });
  return firmas;
}

std::expected<std::optional<FirmaGuardada>, EngineError> firmas_renombrar(Biblioteca& biblioteca,
                                                                          std::string_view id,
                                                                          std::string_view nombre) {
  std::lock_guard lock(biblioteca.cerrojo);
  Lista lista = leer_lista(biblioteca);
  const auto firma = std::ranges::find(lista.firmas, id, &FirmaGuardada::id);
  if (firma == lista.firmas.end()) return std::nullopt;
  firma->nombre = limpiar_nombre(nombre);
  if (auto escrita = escribir_lista(biblioteca, lista); !escrita) return std::unexpected(std::move(escrita.error()));
  return *firma;
}

std::expected<void, EngineError> firmas_borrar(Biblioteca& biblioteca, std::string_view id) {
  if (!id_valido(id)) return std::unexpected(EngineError(Caso::NotFound));
  std::lock_guard lock(biblioteca.cerrojo);
  Lista lista = leer_lista(biblioteca);
  std::erase_if(lista.firmas, [&](const FirmaGuardada& f) { return f.id == id; });
  if (auto escrita = escribir_lista(biblioteca, lista); !escrita) return escrita;
  if (::unlink(ruta_imagen(biblioteca, id).c_str()) != 0 && errno != ENOENT)
    return std::unexpected(error_escritura(errno));
  return {};
}

}  // namespace kiv_pdf::firmas
