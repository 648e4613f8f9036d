#pragma once
// Passes over a page's content that MuPDF's own filters lack, each a processor chained to
// MuPDF's buffer processor so that every operator it keeps is written back as it was read.
// Forms the page draws are followed; a form that changes is written anew for this page and its
// name there, never changed where another page draws it.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <expected>
#include <span>

namespace kiv_pdf_core::editar::filtro {

template <class T>
using Resultado = std::expected<T, EngineError>;

// An identity "Tm" after every "BT" (which changes nothing a reader draws): MuPDF 1.21's
// redaction adds the offset of a text object it drops whole to the next one's first "Td", and an
// absolute text matrix leaves nothing for it to move.
Resultado<void> fijar_matriz_texto(pdf_document* doc, std::uint32_t pagina);

// Painting operators whose path lies inside one zone become "n" (a clip survives); a path only
// partly covered stays, under the cover's paint. Zones in page space.
Resultado<void> quitar_trazos(pdf_document* doc, std::uint32_t pagina, std::span<const fz_quad> zonas);

// The box of a path, in page space, lies inside a zone: grown by half the line width for strokes.
bool dentro_de_zona(fz_rect caja, std::span<const fz_quad> zonas);

}  // namespace kiv_pdf_core::editar::filtro
