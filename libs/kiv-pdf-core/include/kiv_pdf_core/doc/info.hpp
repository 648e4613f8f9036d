#pragma once
// The description of an open document: page sizes, title, signature and permission flags.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace kiv_pdf_core::doc {

// A copy of the description, computed on first use and kept; `Locked` while locked. Library
// failures are `Corrupt`. Other operations use it to check page indexes.
std::expected<types::InfoDocumento, EngineError> info_documento(Documento& documento);

// The page count of the description, leaving the record as it was found: described or not.
std::expected<std::uint32_t, EngineError> cuenta_paginas(Documento& documento);

// The "Title" of the document's information, read whole; none when missing or of white space
// only, otherwise exactly as stored.
std::optional<std::string> titulo(fz_document* doc);

// A page's "Rotate" brought to 0, 90, 180 or 270.
std::int32_t normalizar_rotacion(std::int32_t grados);

}  // namespace kiv_pdf_core::doc
