#pragma once
// The records with which the document commands answer: opening, description, search hits,
// outline entries and proposed signature places.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::types {

// The number the engine gives each document it opens, counting from 1.
using DocumentId = std::uint64_t;

struct DocumentoAbierto {
  DocumentId id = 0;
  // The document needs its password before it can be described.
  bool locked = false;
};

constexpr auto tabla_json(std::type_identity<DocumentoAbierto>) {
  return json::registro("DocumentoAbierto", json::campo("id", &DocumentoAbierto::id),
                        json::campo("locked", &DocumentoAbierto::locked));
}

struct TamanoPagina {
  float width = 0;
  float height = 0;
  std::int32_t rotacion = 0;  // 0, 90, 180 or 270
};

constexpr auto tabla_json(std::type_identity<TamanoPagina>) {
  return json::registro("TamanoPagina", json::campo("width", &TamanoPagina::width),
                        json::campo("height", &TamanoPagina::height), json::campo("rotacion", &TamanoPagina::rotacion));
}

struct InfoDocumento {
  std::uint32_t page_count = 0;
  std::vector<TamanoPagina> pages;
  std::optional<std::string> title;
  // The path the document was opened from.
  std::string path;
  bool firmado = false;  // has a signature field, empty or signed
  bool anotaciones = false;
  bool cifrado = false;
  bool firmas_digitales = false;  // a signature field holds a signature
  bool permite_editar = false;
  bool permite_anotar = false;
  bool permite_imprimir = false;
  // The DocMDP level of a certified document; none when it is not certified.
  std::optional<std::int32_t> docmdp;
  // MuPDF had to rebuild the file's cross-reference table to open it: parts of it may be missing.
  bool reparado = false;
};

constexpr auto tabla_json(std::type_identity<InfoDocumento>) {
  using I = InfoDocumento;
  return json::registro(
      "InfoDocumento", json::campo("page_count", &I::page_count), json::campo("pages", &I::pages),
      json::campo("title", &I::title), json::campo("path", &I::path), json::campo("firmado", &I::firmado),
      json::campo("anotaciones", &I::anotaciones), json::campo("cifrado", &I::cifrado),
      json::campo("firmas_digitales", &I::firmas_digitales), json::campo("permite_editar", &I::permite_editar),
      json::campo("permite_anotar", &I::permite_anotar), json::campo("permite_imprimir", &I::permite_imprimir),
      json::campo("docmdp", &I::docmdp), json::campo("reparado", &I::reparado));
}

// The result of `info_documento`, or "path contains invalid UTF-8 characters" when `path` is not
// UTF-8 text (a file name of the operating system can be any bytes).
std::expected<std::string, std::string> texto_info_documento(const InfoDocumento& info);

// The search hits of one page.
struct Coincidencia {
  std::uint32_t page = 0;
  std::vector<RectPt> rects;
};

constexpr auto tabla_json(std::type_identity<Coincidencia>) {
  return json::registro("Coincidencia", json::campo("page", &Coincidencia::page),
                        json::campo("rects", &Coincidencia::rects));
}

// One outline entry with its sub-entries.
struct EntradaIndice {
  std::string title;
  // None when the entry leads to no page of the document.
  std::optional<std::uint32_t> page;
  std::vector<EntradaIndice> children;
};

constexpr auto tabla_json(std::type_identity<EntradaIndice>) {
  return json::registro("EntradaIndice", json::campo("title", &EntradaIndice::title),
                        json::campo("page", &EntradaIndice::page), json::campo("children", &EntradaIndice::children));
}

// An existing signature field, a place beside a label in the text, a signature line.
enum class TipoLugar : std::uint8_t { Campo, Texto, Linea };

constexpr auto casos_json(std::type_identity<TipoLugar>) {
  return std::array<std::string_view, 3>{"campo", "texto", "linea"};
}

// A proposed place for a signature.
struct LugarFirma {
  std::uint32_t pagina = 0;
  RectPt rect;
  TipoLugar tipo = TipoLugar::Campo;
  std::string etiqueta;
  // The full name of the signature field the place stands for.
  std::optional<std::string> campo;
};

constexpr auto tabla_json(std::type_identity<LugarFirma>) {
  return json::registro("LugarFirma", json::campo("pagina", &LugarFirma::pagina),
                        json::campo("rect", &LugarFirma::rect), json::campo("tipo", &LugarFirma::tipo),
                        json::campo("etiqueta", &LugarFirma::etiqueta), json::campo("campo", &LugarFirma::campo));
}

// How a document was saved: written whole, or extended by an incremental update.
enum class ModoGuardado : std::uint8_t { Contenido, Incremental };

constexpr auto casos_json(std::type_identity<ModoGuardado>) {
  return std::array<std::string_view, 2>{"contenido", "incremental"};
}

}  // namespace kiv_pdf_core::types
