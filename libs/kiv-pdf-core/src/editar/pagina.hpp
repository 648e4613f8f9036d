#pragma once
// A page of an open document and its structured text, as the editing services read them.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <expected>

namespace kiv_pdf_core::editar {

struct PaginaConTexto {
  mupdf::Pagina pagina;
  mupdf::TextoEstructurado texto;  // MuPDF's own grouping, no option flags
};

std::expected<PaginaConTexto, EngineError> texto_de_pagina(const doc::PdfAbierto& documento, std::uint32_t pagina,
                                                           mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::editar
