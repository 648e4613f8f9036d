#pragma once
// The page drawn as the editing screen sees it, and the colour that dominates it just around a
// rectangle (the background a rewritten block is offered on).

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <expected>

namespace kiv_pdf_core::editar {

// A whole page drawn for a read, with its annotations and widgets, RGB without alpha: one pixel a
// point, or fewer on a page too large for the page pictures' pixel cap. It waits for its memory as
// the page pictures do.
struct PaginaDibujada {
  // The picture's share of the page pictures' memory, given back once the picture is gone.
  mupdf::ReservaMemoria reserva;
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
