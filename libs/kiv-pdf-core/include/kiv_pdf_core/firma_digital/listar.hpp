#pragma once
// The signatures a document holds, read for their verification: one per signed signature field,
// in the order of the form's fields. Reading never fails: what cannot be read is left empty.

#include "kiv_pdf_core/types/firma_pdf.hpp"

#include <mupdf/pdf.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kiv_pdf_core::firma_digital {

// `bytes` is the file the document was opened from: the signature is taken from them, not from
// the parsed object, so what the byte range leaves out is what is verified.
std::vector<types::FirmaPdf> listar_firmas(pdf_document* doc, std::span<const std::uint8_t> bytes);

// The signature bytes between the byte range's two slices: strict hexadecimal digits between
// "<" and ">", equal to `leido` (the parsed string) when there is one, cut to the DER object they
// start with (a SEQUENCE of indefinite length is left whole, padding included, for a BER reader);
// empty when any of that fails.
std::vector<std::uint8_t> contenido_firma(std::span<const std::uint8_t> bytes, const std::vector<std::uint64_t>& rango,
                                          const std::optional<std::vector<std::uint8_t>>& leido);

}  // namespace kiv_pdf_core::firma_digital
