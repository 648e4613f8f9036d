#pragma once
// The suggested signature places of a window of pages, kept per page in the record.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <cstdint>
#include <expected>
#include <vector>

namespace kiv_pdf_core::doc {

// The places of pages `desde` up to but not including `hasta` (cut at the page count), in page
// order; each page is searched the first time a window covers it.
std::expected<std::vector<types::LugarFirma>, EngineError> lugares_firma(Documento& documento, std::uint32_t desde,
                                                                         std::uint32_t hasta,
                                                                         mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::doc
