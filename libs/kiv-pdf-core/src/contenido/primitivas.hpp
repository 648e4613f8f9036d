#pragma once
// The small pieces every writer of page content shares (stamps, signature appearances, edits):
// numbers and strings for content streams, the matrices that place a picture or a line of text,
// the box around placed corners, and resources copied before they are changed. New content is
// added to a page by `estampar::agregar_contenido`.
//
// Rectangles and points are in page space (origin at the top-left corner of the page as shown, y
// downward); `pagina` is the page matrix that carries page space into PDF user space.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/estampas.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf_core::contenido {

template <class T>
using Resultado = std::expected<T, EngineError>;

// Four decimals of the f32's own value, trailing zeros and point dropped, never an exponent; not
// finite gives "0", and so does anything that rounds to zero.
std::string numero_pdf(float valor);

// A literal string for the Helvetica font object: each character as its WinAnsi byte (octal from
// 0x80 up), "?" for what the encoding lacks.
std::string texto_winansi(std::string_view texto);

// The unit square onto `rect`, turned `rotacion` degrees clockwise on the screen about its centre.
fz_matrix matriz_estampa(const types::RectPt& rect, float rotacion, const fz_matrix& pagina);
// A line of text of size `tamano` with its baseline starting at (x, y).
fz_matrix matriz_texto(const types::TextoFecha& texto, const fz_matrix& pagina);

// The upright box around four corners carried by `m`.
fz_rect caja_transformada(const fz_matrix& m, const std::array<fz_point, 4>& esquinas);

// MuPDF's page transform of page `indice`: PDF user space into page space (boxes and rotation).
Resultado<fz_matrix> transformacion_pagina(pdf_document* doc, std::uint32_t indice);

// The page matrix of page `indice`: the inverse of MuPDF's page transform, page space into PDF
// user space. A page whose transform has no inverse is `Corrupt` "página sin tamaño".
Resultado<fz_matrix> matriz_pagina(pdf_document* doc, std::uint32_t indice);

// A signature picture added as an image XObject, with its size in pixels as its header gives it.
struct ImagenAgregada {
  mupdf::Objeto objeto;
  int ancho = 0;
  int alto = 0;
};
// Decoded once to prove it is a picture (else `Corrupt` "imagen de firma: ..."), then added.
Resultado<ImagenAgregada> agregar_imagen(pdf_document* doc, std::span<const std::uint8_t> bytes);

// A writable shallow copy of the page's (possibly inherited or shared) resources, or a new empty
// dictionary; the page itself is not changed.
Resultado<mupdf::Objeto> recursos_pagina(pdf_document* doc, pdf_obj* pagina);

// Puts `objeto` into a copy of the `categoria` (Font, XObject) sub-dictionary of `recursos` under
// the first free name of "base", "base_2", "base_3"...; returns the name.
Resultado<std::string> agregar_recurso(pdf_document* doc, pdf_obj* recursos, pdf_obj* categoria, std::string_view base,
                                       pdf_obj* objeto);

// The Helvetica object that stamps and appearances refer to as `KivHelv`.
inline constexpr std::string_view kFuenteHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// One black line of text in the font under resource `fuente`, drawn at size 1 through `matriz`.
std::string linea_texto(std::string_view fuente, const fz_matrix& matriz, std::string_view texto);

}  // namespace kiv_pdf_core::contenido
