#pragma once
// A document made ready for its digital signature: its bytes followed by one incremental update
// with the signature dictionary (a byte range patched in place and zero-filled contents), the
// field that holds it and, when asked, its appearance. The CMS is written in later, in place.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv_pdf_core::firma_digital {

using Documentos = std::unordered_map<types::DocumentId, doc::Documento>;

// What MuPDF 1.21 writes back unchanged for the byte range until it is patched: its integers are
// 32-bit, so ten nines would wrap. 36 characters, as long as the widest patched range.
inline constexpr std::string_view kRangoProvisional = "[0 2147483647 2147483647 2147483647]";

// The open documents are only read: the copy, its objects and its bytes live for this call.
std::expected<types::FirmaPreparada, EngineError> preparar_firma(Documentos& documentos, types::DocumentId id,
                                                                 const types::OpcionesCampoFirma& opciones,
                                                                 std::string_view nombre, std::string_view fecha,
                                                                 std::uint64_t reserva);

// The CMS as upper-case hexadecimal digits from `inicio`; `ReservaChica`, with nothing written,
// when it does not fit.
std::expected<void, EngineError> escribir_contenido(types::FirmaPreparada& firma, std::span<const std::uint8_t> cms);

// The offset of the first occurrence of `patron` (never empty) in `bytes`.
std::optional<std::size_t> buscar_bytes(std::span<const std::uint8_t> bytes, std::string_view patron);

// "[0 a b resto]" padded with spaces before "]" to the placeholder's 36 characters; none when it
// is longer.
std::optional<std::string> texto_byte_range(std::uint64_t a, std::uint64_t b, std::uint64_t resto);

}  // namespace kiv_pdf_core::firma_digital
