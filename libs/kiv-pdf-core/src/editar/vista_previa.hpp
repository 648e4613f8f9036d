#pragma once
// One page as an edit set would leave it, drawn for the editing screen before anything is saved:
// the set's texts, rewritten blocks and covers of that page applied by the save's own rewrite to
// a copy that is never written, and the copy's page drawn as the viewer draws pages.

#include "editar/edicion.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstdint>
#include <expected>

namespace kiv_pdf_core::editar::aplicar {

// The edits of `ediciones` on page `pagina`, without the marks: the screen draws those itself
// over the picture, as annotations that the user still moves.
Ediciones de_la_pagina(const Ediciones& ediciones, std::uint32_t pagina);

// The page at `escala` (already limited by the request) after `de_la_pagina`, with the report of
// that rewrite; refused as the save would refuse that set (`SinPaginas` when the page has no such edit).
std::expected<VistaEdicion, EngineError> vista_previa(Documentos& documentos, types::DocumentId id,
                                                      std::uint32_t pagina, const Ediciones& ediciones, float escala,
                                                      mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::editar::aplicar
