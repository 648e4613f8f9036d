#pragma once
// The outline of an open document.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/motor.hpp"

#include <expected>
#include <vector>

namespace kiv_pdf_core::doc {

// The top-level items with their children; an item leading to no page of this document (no
// link, an external or a broken one) has no page.
std::expected<std::vector<types::EntradaIndice>, EngineError> indice(Documento& documento);

}  // namespace kiv_pdf_core::doc
