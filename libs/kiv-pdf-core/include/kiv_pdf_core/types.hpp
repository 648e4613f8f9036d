#pragma once
// Records the document core hands to the rest of the program.

#include "kiv_pdf_core/secreto.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core {

// The number the engine gives each document it opens, counting from 1.
using DocumentId = std::uint64_t;

namespace types {

// Bytes shared read-only between the engine and the threads it hands them to.
using BytesCompartidos = std::shared_ptr<const std::vector<std::uint8_t>>;

// A rectangle in points, origin at the top left of the page as shown, y growing downwards.
struct RectPt {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  friend bool operator==(const RectPt&, const RectPt&) = default;
};

struct DocumentoAbierto {
  DocumentId id = 0;
  bool locked = false;
};

struct TamanoPagina {
  float width = 0;
  float height = 0;
  std::int32_t rotacion = 0;  // 0, 90, 180 or 270

  friend bool operator==(const TamanoPagina&, const TamanoPagina&) = default;
};

struct InfoDocumento {
  std::uint32_t page_count = 0;
  std::vector<TamanoPagina> pages;
  std::optional<std::string> title;
  std::filesystem::path path;
  bool firmado = false;
  bool anotaciones = false;
  bool cifrado = false;
  bool firmas_digitales = false;
  bool permite_editar = true;
  bool permite_anotar = true;
  bool permite_imprimir = true;
  std::optional<std::int32_t> docmdp;
};

// The search hits of one page.
struct Coincidencia {
  std::uint32_t page = 0;
  std::vector<RectPt> rects;
};

// One outline item; `page` is none when it leads to no page of this document.
struct EntradaIndice {
  std::string title;
  std::optional<std::uint32_t> page;
  std::vector<EntradaIndice> children;
};

// One rendered page: a complete PNG file and its size in pixels.
struct PaginaRenderizada {
  std::vector<std::uint8_t> png;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// A picture made ready for the signature library.
struct ImagenPreparada {
  std::vector<std::uint8_t> png;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// What the export conversions take out of the engine: the file's bytes and its password.
struct DatosDocumento {
  BytesCompartidos bytes;
  std::optional<Secreto> contrasena;
};

}  // namespace types
}  // namespace kiv_pdf_core
