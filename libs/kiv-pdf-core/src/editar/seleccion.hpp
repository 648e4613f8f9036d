#pragma once
// Two services of the editing screen: the text selected between two points of a page, one quad
// per line, and the colour that dominates the page just around a rectangle.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_pdf_core::editar {

struct CaracterSeleccion {
  fz_quad quad;
  types::RectPt caja;  // least and greatest x and y of the quad
};

// The quads from the character nearest to `a` to the one nearest to `b` (in either order);
// empty when a point is not finite or lies far from every line.
std::expected<std::vector<types::Quad>, EngineError> seleccion_texto(const doc::PdfAbierto& documento,
                                                                     std::uint32_t pagina, types::Punto a,
                                                                     types::Punto b, mupdf::Corte* corte = nullptr);

// (line, character) nearest to the point: among the lines within three line heights (at least
// 36 points) vertically, the nearest box, the first of equals winning.
std::optional<std::pair<std::size_t, std::size_t>> caracter_cercano(
    const std::vector<types::RectPt>& cajas, const std::vector<std::vector<CaracterSeleccion>>& lineas,
    types::Punto punto);

// A whole page drawn for a read, with its annotations and widgets, RGB without alpha: one pixel a
// point, or fewer on a page too large for the page pictures' pixel cap.
struct PaginaDibujada {
  mupdf::Pixmap imagen;
  float escala = 1;  // pixels per point
};
std::expected<PaginaDibujada, EngineError> dibujar_para_leer(fz_page* pagina, mupdf::Corte* corte = nullptr);
std::expected<PaginaDibujada, EngineError> renderizar_pagina(const doc::PdfAbierto& documento, std::uint32_t pagina,
                                                             mupdf::Corte* corte = nullptr);

// The most frequent colour of a one-pixel outline 3 points outside `rect` (ties: the greater sum
// of channels, then red, green, blue); white when nothing of it lies on the picture.
// `escala`: the picture's pixels per point.
types::Color color_dominante(fz_pixmap* imagen, const types::RectPt& rect, float escala = 1);

}  // namespace kiv_pdf_core::editar
