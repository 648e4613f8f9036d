#pragma once
// Conversions of the core: PDF to page pictures, plain text and Word, and pictures to PDF. Each
// reopens the document from the engine's shared bytes on the calling (pool) thread with that
// thread's own MuPDF context, so the engine keeps serving the viewer meanwhile.

#include "kiv_pdf_core/convertir/docx.hpp"
#include "kiv_pdf_core/convertir/opciones_imagenes.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::convertir {

// Told (hecho, total) before the work and after each unit; false asks the work to stop, and it
// then fails with Cancelado.
using Progreso = std::function<bool(std::uint32_t hecho, std::uint32_t total)>;

// A private copy of the document opened from its bytes, unlocked with the stored password.
std::expected<mupdf::DocumentoPdf, EngineError> abrir_desde_bytes(const types::DatosDocumento& datos);
// The same, refused with Restringido when the permission word forbids copying text (bit 0x10).
std::expected<mupdf::DocumentoPdf, EngineError> abrir_para_extraer(const types::DatosDocumento& datos);

// "{base}-{n}.{ext}" for each index (every page when empty), n counted from 1 and padded with
// zeros to the digits of the page count.
std::vector<std::string> nombres_de_imagenes(std::string_view base, const std::vector<std::uint32_t>& paginas,
                                             std::uint32_t total, FormatoImagen formato);

// The chosen pages as picture files in `opciones.carpeta`; the paths in selection order. The files
// appear only once every page is drawn, so a failed or cancelled export leaves the folder as it
// was.
std::expected<std::vector<std::filesystem::path>, EngineError> pdf_a_imagenes(const types::DatosDocumento& datos,
                                                                              const OpcionesImagenes& opciones,
                                                                              const Progreso& progreso,
                                                                              mupdf::Corte* corte = nullptr);

// The text of every page, pages separated by form feeds, written in one atomic write; the count
// of characters that are not white space.
std::expected<std::uint64_t, EngineError> pdf_a_texto(const types::DatosDocumento& datos,
                                                      const std::filesystem::path& destino, const Progreso& progreso,
                                                      mupdf::Corte* corte = nullptr);
std::uint64_t contar_visibles(std::string_view utf8);

// The document as a DOCX package: a paragraph per text block, pictures inline.
std::expected<void, EngineError> pdf_a_word(const types::DatosDocumento& datos, const std::filesystem::path& destino,
                                            const Progreso& progreso, mupdf::Corte* corte = nullptr);
// The package written through the atomic writer's streaming form.
std::expected<void, EngineError> escribir_docx(const std::filesystem::path& destino, const docx::Docx& docx);

// Where the making of a TIFF's page stands each time the work looks at its cut: before the page,
// once the page's picture is decoded, once it is redrawn (before it goes into the PDF).
enum class PasoTiff { Antes, Leida, Dibujada };
// Told on the working thread, just before each such look, the page's index within its TIFF and
// the step: a cut made then is seen at once.
using AntesDeMirar = std::function<void(std::uint32_t pagina, PasoTiff paso)>;

// One new PDF with a page per PNG or JPEG and a page per TIFF image; the page count. A cut
// `corte` stops the work with Cancelado between pictures, between a TIFF's pages and within the
// making of each (decoding, redrawing and adding a page cannot be cut midway).
std::expected<std::uint32_t, EngineError> imagenes_a_pdf(const std::vector<std::filesystem::path>& rutas,
                                                         const std::filesystem::path& destino, const Progreso& progreso,
                                                         mupdf::Corte* corte = nullptr,
                                                         const AntesDeMirar& antes_de_mirar = {});

// Six numbers placing the picture's unit square on the page.
struct Transformacion {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Appends a page of `ancho` x `alto` points that draws the image through `t`.
std::expected<void, EngineError> agregar_pagina_imagen(pdf_document* doc, fz_image* imagen, const Transformacion& t,
                                                       float ancho, float alto);
std::expected<std::uint32_t, EngineError> contar_paginas(fz_document* doc);

// The EXIF orientation (1..8) of JPEG bytes; 1 without one.
int orientacion_exif(std::span<const std::uint8_t> jpeg);
// ImageWidth of each IFD of TIFF bytes in chain order (0 where an IFD has none).
std::vector<std::uint32_t> anchos_tiff(std::span<const std::uint8_t> tiff);
// What each IFD declares of its image (0 where it says nothing of the size), and where it is.
// The walk ends at an IFD met before (a loop), once it has read `kEntradasTiffMaximas` entries
// in all, or at the IFD after the first `kImagenesTiffMaximas`, so a hostile chain costs no more
// than that and a chain too long is told by its length.
inline constexpr std::uint64_t kEntradasTiffMaximas = std::uint64_t{1} << 24;
// The most pictures of one TIFF made into pages; no scanner or fax writes so many to one file.
inline constexpr std::size_t kImagenesTiffMaximas = std::size_t{1} << 16;
struct ImagenTiff {
  std::uint32_t desplazamiento = 0;  // of the IFD, from the file's start
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::uint32_t muestras_por_pixel = 1;
  std::uint32_t bits = 1;
};
std::vector<ImagenTiff> imagenes_tiff(std::span<const std::uint8_t> tiff);

// The most bytes of samples a picture to convert may decode to; beyond it the picture is refused
// with ImagenGrande before it is decoded. JPEG pictures are never decoded.
inline constexpr std::uint64_t kMuestrasMaximas = std::uint64_t{1} << 30;
// Page size and transform that show a W x H picture upright for an EXIF orientation.
struct Colocacion {
  float ancho = 0;
  float alto = 0;
  Transformacion t;
};
Colocacion colocar(float w, float h, int orientacion);

// A single-precision number in its shortest decimal form without exponent (612, 595.2756).
std::string numero_corto(float valor);

}  // namespace kiv_pdf_core::convertir
