#include "firmas/biblioteca.hpp"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/cerrojo_archivo.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/json/archivo.hpp"
#include "kiv_pdf_core/utf8.hpp"

namespace kiv_pdf::firmas {

namespace {

namespace fs = std::filesystem;
using Caso = EngineError::Caso;
using kiv_pdf_core::hex_numero;
using kiv_pdf_core::Letras;

constexpr std::size_t kMaxNombre = 80;
constexpr int kMaxApartes = 1000;

EngineError error_escritura(int codigo) { return EngineError::escritura(codigo); }

EngineError error_escritura(const std::error_code& codigo) { return EngineError::escritura(codigo.value()); }

// Processes that share the folder (the window and a driver, two sessions) take turns on the list
// through the folder's own lock, inside each process's lock; the folder then holds no lock file
// of its own. A folder that does not exist yet holds no list to protect.
std::expected<std::optional<kiv_pdf_core::CerrojoArchivo>, EngineError> turno_compartido(const fs::path& carpeta) {
  auto cerrojo = kiv_pdf_core::CerrojoArchivo::de_carpeta(carpeta);
  if (cerrojo) return std::optional(std::move(*cerrojo));
  if (cerrojo.error() == ENOENT) return std::optional<kiv_pdf_core::CerrojoArchivo>();
  return std::unexpected(error_escritura(cerrojo.error()));
}

enum class Estado { Ausente, Leida, Danada };

struct Lectura {
  Estado estado = Estado::Ausente;
  std::vector<FirmaGuardada> lista;
  // Entries that do not read as a signature (a newer version's, or edited by hand): not listed,
  // but written back as they stand, so one of them never costs the others.
  std::vector<kiv_pdf_core::json::Valor> ilegibles;
};

// Only a file that is not a JSON list at all counts as damaged; within the list each entry is
// read on its own.
Lectura leer_lista(const fs::path& ruta) {
  namespace json = kiv_pdf_core::json;
  auto bytes = kiv_pdf_core::leer_archivo_entero(ruta, kiv_pdf_core::kTopeAjustes);
  if (!bytes) return {bytes.error() == ENOENT ? Estado::Ausente : Estado::Danada, {}, {}};
  const std::string_view texto(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto valor = json::analizar_archivo(texto);
  if (!valor || !valor->is_array()) return {Estado::Danada, {}, {}};
  Lectura lectura{Estado::Leida, {}, {}};
  for (auto& entrada : *valor) {
    auto firma = json::leer<FirmaGuardada>(entrada);
    if (!firma) lectura.ilegibles.push_back(std::move(entrada));
    else if (id_valido(firma->id)) lectura.lista.push_back(std::move(*firma));
  }
  return lectura;
}

std::vector<FirmaGuardada> quitar_id(std::vector<FirmaGuardada> lista, std::string_view id) {
  std::erase_if(lista, [id](const FirmaGuardada& f) { return f.id == id; });
  return lista;
}

// Moves the list file to the first free "biblioteca.json.danada[-N]" beside it, never over a file.
std::expected<void, EngineError> apartar(const fs::path& ruta) {
  for (int n = 1; n <= kMaxApartes; ++n) {
    fs::path aparte = ruta;
    aparte += n == 1 ? ".danada" : ".danada-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, ruta.c_str(), AT_FDCWD, aparte.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EEXIST) return std::unexpected(error_escritura(errno));
  }
  return std::unexpected(error_escritura(EEXIST));
}

std::uint64_t nanosegundos_ahora() {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// The byte length of the character at `i`, and whether it is a control: C0, DEL or C1 (U+0080 to
// U+009F). A byte that starts no well-formed sequence counts as a character of its own.
struct Caracter {
  std::size_t largo;
  bool control;
};

Caracter caracter_en(std::string_view texto, std::size_t i) {
  const auto paso = kiv_pdf_core::utf8::decodificar(texto.substr(i));
  if (!paso.punto) return {1, false};
  const char32_t c = *paso.punto;
  return {paso.largo, c < 0x20 || (c >= 0x7F && c <= 0x9F)};
}

}  // namespace

bool id_valido(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (const char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string limpiar_nombre(std::string_view nombre) {
  std::string sin_controles;
  for (std::size_t i = 0; i < nombre.size();) {
    const Caracter c = caracter_en(nombre, i);
    if (!c.control) sin_controles += nombre.substr(i, c.largo);
    i += c.largo;
  }
  const std::string_view recortado = kiv_pdf_core::utf8::recortar_blancos(sin_controles);
  std::size_t fin = 0;
  for (std::size_t puntos = 0; fin < recortado.size() && puntos < kMaxNombre; ++puntos) {
    fin += caracter_en(recortado, fin).largo;
  }
  std::string limpio(recortado.substr(0, fin));
  return limpio.empty() ? "Firma" : limpio;
}

Biblioteca::Biblioteca(fs::path carpeta) : carpeta_(std::move(carpeta)) {}

fs::path Biblioteca::ruta_lista() const { return carpeta_ / "biblioteca.json"; }

fs::path Biblioteca::ruta_imagen(std::string_view id) const { return carpeta_ / (std::string(id) + ".png"); }

std::expected<std::vector<FirmaGuardada>, EngineError> Biblioteca::lista_para_cambiar() const {
  Lectura lectura = leer_lista(ruta_lista());
  if (lectura.estado == Estado::Danada) {
    if (auto apartado = apartar(ruta_lista()); !apartado) return std::unexpected(std::move(apartado.error()));
  }
  return std::move(lectura.lista);
}

std::expected<void, EngineError> Biblioteca::escribir_lista(const std::vector<FirmaGuardada>& lista) const {
  // The entries of the file that do not read are kept after the readable ones.
  std::string compacto = kiv_pdf_core::json::a_texto(lista);
  for (const auto& ilegible : leer_lista(ruta_lista()).ilegibles) {
    compacto.insert(compacto.size() - 1, (compacto.size() > 2 ? "," : "") + ilegible.dump());
  }
  const std::string texto = kiv_pdf_core::json::legible(compacto);
  return kiv_pdf_core::doc::escribir_atomico(
      ruta_lista(), std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
}

std::expected<FirmaGuardada, EngineError> Biblioteca::guardar(std::string_view nombre, std::string_view tipo,
                                                              std::span<const std::uint8_t> png, std::uint32_t ancho,
                                                              std::uint32_t alto) {
  const std::scoped_lock guarda(cerrojo_);
  std::error_code fallo;
  fs::create_directories(carpeta_, fallo);
  if (fallo) return std::unexpected(error_escritura(fallo));
  const auto turno = turno_compartido(carpeta_);
  if (!turno) return std::unexpected(turno.error().clonar());
  const std::uint64_t ns = nanosegundos_ahora();
  const std::uint64_t cuenta = contador_.fetch_add(1) % 65536;
  std::string id = hex_numero(ns, 16, Letras::Minusculas) + hex_numero(cuenta, 4, Letras::Minusculas);
  FirmaGuardada nueva{std::move(id), limpiar_nombre(nombre), tipo == "dibujada" ? "dibujada" : "imagen", ancho, alto};
  if (auto escrita = kiv_pdf_core::doc::escribir_atomico(ruta_imagen(nueva.id), png); !escrita) {
    return std::unexpected(std::move(escrita.error()));
  }
  auto lista = lista_para_cambiar();
  if (!lista) return std::unexpected(std::move(lista.error()));
  lista->push_back(nueva);
  if (auto escrita = escribir_lista(*lista); !escrita) return std::unexpected(std::move(escrita.error()));
  return nueva;
}

std::expected<std::vector<std::uint8_t>, EngineError> Biblioteca::imagen(std::string_view id) const {
  if (!id_valido(id)) return std::unexpected(EngineError(Caso::NotFound));
  auto png = kiv_pdf_core::leer_archivo_entero(ruta_imagen(id), kiv_pdf_core::kTopeImagen);
  if (!png) return std::unexpected(EngineError(Caso::NotFound));
  return std::move(*png);
}

std::vector<FirmaGuardada> firmas_listar(Biblioteca& biblioteca) {
  const std::scoped_lock guarda(biblioteca.cerrojo_);
  std::vector<FirmaGuardada> lista = leer_lista(biblioteca.ruta_lista()).lista;
  std::erase_if(lista, [&](const FirmaGuardada& f) {
    std::error_code fallo;
    return !fs::is_regular_file(biblioteca.ruta_imagen(f.id), fallo);
  });
  return lista;
}

std::expected<std::optional<FirmaGuardada>, EngineError> firmas_renombrar(Biblioteca& biblioteca, std::string_view id,
                                                                          std::string_view nombre) {
  const std::scoped_lock guarda(biblioteca.cerrojo_);
  const auto turno = turno_compartido(biblioteca.carpeta_);
  if (!turno) return std::unexpected(turno.error().clonar());
  // Finding the id needs the list as read; a list that cannot be read holds no id.
  Lectura lectura = leer_lista(biblioteca.ruta_lista());
  const auto it = std::ranges::find(lectura.lista, id, &FirmaGuardada::id);
  if (it == lectura.lista.end()) return std::optional<FirmaGuardada>();
  it->nombre = limpiar_nombre(nombre);
  if (auto escrita = biblioteca.escribir_lista(lectura.lista); !escrita) {
    return std::unexpected(std::move(escrita.error()));
  }
  return std::optional(*it);
}

std::expected<void, EngineError> firmas_borrar(Biblioteca& biblioteca, std::string_view id) {
  if (!id_valido(id)) return std::unexpected(EngineError(Caso::NotFound));
  const std::scoped_lock guarda(biblioteca.cerrojo_);
  const auto turno = turno_compartido(biblioteca.carpeta_);
  if (!turno) return std::unexpected(turno.error().clonar());
  auto lista = biblioteca.lista_para_cambiar();
  if (!lista) return std::unexpected(std::move(lista.error()));
  if (auto escrita = biblioteca.escribir_lista(quitar_id(std::move(*lista), id)); !escrita) {
    return std::unexpected(std::move(escrita.error()));
  }
  std::error_code fallo;
  fs::remove(biblioteca.ruta_imagen(id), fallo);
  if (fallo) return std::unexpected(error_escritura(fallo));
  return {};
}

}  // namespace kiv_pdf::firmas
