#pragma once
// The document security store: certificates and revocation answers kept inside a signed PDF for
// later validation, appended as a further incremental update, and counted.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"

#include <mupdf/pdf.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace kiv_pdf_core::firma_digital {

using Der = std::vector<std::uint8_t>;

// `bytes` followed by one update whose new store holds the old one's entries and, after them, one
// stream per DER object; an empty list leaves its key as it was.
std::expected<std::vector<std::uint8_t>, EngineError> agregar_dss(std::span<const std::uint8_t> bytes,
                                                                  const std::optional<Secreto>& contrasena,
                                                                  const std::vector<Der>& certs,
                                                                  const std::vector<Der>& ocsps,
                                                                  const std::vector<Der>& crls);

types::ResumenDss resumen_dss(pdf_document* doc);

}  // namespace kiv_pdf_core::firma_digital
