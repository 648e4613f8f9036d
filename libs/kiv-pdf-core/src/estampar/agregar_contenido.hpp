#pragma once
// New content drawn after, and isolated from, a page's own: the one way stamps and edits add
// content to a page.

#include "contenido/primitivas.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <string_view>

namespace kiv_pdf_core::estampar {

using contenido::Resultado;

// Draws `contenido` after the page's own content, with the graphics state the page started
// from, however unbalanced the page's q/Q operators are.
Resultado<void> agregar_contenido(pdf_document* doc, pdf_obj* pagina, std::string_view contenido);

}  // namespace kiv_pdf_core::estampar
