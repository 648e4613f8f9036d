#pragma once
// A private document opened again from a document's bytes, unlocked with its password: the copy
// a change is made on, and the base a signature's update or a rewritten file reopens into.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace kiv_pdf_core::doc {

// A private document opened from bytes: `Corrupt` when MuPDF refuses them, `Locked` when the
// password is needed and missing or refused.
std::expected<PdfAbierto, EngineError> reabrir(std::span<const std::uint8_t> bytes,
                                               const std::optional<Secreto>& contrasena);
// The same without a copy: MuPDF reads the shared bytes in place, and the copy keeps them.
std::expected<PdfAbierto, EngineError> reabrir(types::BytesCompartidos bytes, const std::optional<Secreto>& contrasena);

}  // namespace kiv_pdf_core::doc
