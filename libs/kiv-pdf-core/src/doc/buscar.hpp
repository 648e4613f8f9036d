#pragma once
// Where a text occurs in an open document, page by page.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <expected>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::doc {

// At most this many rectangles in all; pages past the limit are not searched.
inline constexpr int kCoincidenciasMaximas = 1000;

// Pages with hits in ascending order; matching is MuPDF's page search, on the trimmed text. A cut
// that stops the search gives `Internal`; each page's search has its own budget.
std::expected<std::vector<types::Coincidencia>, EngineError> buscar(Documento& documento, std::string_view texto,
                                                                    mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::doc
