#pragma once
// One page of an open document drawn to PNG.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstdint>
#include <expected>

namespace kiv_pdf_core::doc {

// Pictures are kept under about this many pixels whatever scale is asked.
inline constexpr double kPixelesPagina = 40000000.0;

// The largest scale that keeps a page of these bounds under the pixel cap.
float escala_maxima(float ancho_pt, float alto_pt);

// The page pictures' memory (mupdf::kMemoriaPaginas) for `copias` pictures of `caja` at `escala`,
// waiting while it is held elsewhere; a cut while it waits gives `Internal`.
std::expected<mupdf::ReservaMemoria, EngineError> reservar_dibujo(const fz_rect& caja, float escala, int copias,
                                                                  mupdf::Corte* corte);

// The page at `escala` (already limited by the request), annotations and widgets included. A cut
// that stops the drawing gives `Internal`; its page budget starts with the drawing.
std::expected<types::PaginaRenderizada, EngineError> renderizar(Documento& documento, std::uint32_t pagina,
                                                                float escala, mupdf::Corte* corte = nullptr);

// The same drawing of a page of `pdf` whose index is already known to be one of its pages.
std::expected<types::PaginaRenderizada, EngineError> renderizar(const PdfAbierto& pdf, std::uint32_t pagina,
                                                                float escala, mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::doc
