#pragma once
// The WinAnsiEncoding byte of a character, for text written with one byte a character.

#include <cstdint>
#include <optional>

namespace kiv_pdf_core::fuente_original {

// The byte WinAnsiEncoding gives the Unicode scalar value `c`; none for controls, U+007F, the
// five holes of 0x80..0x9F and every character outside the encoding.
std::optional<std::uint8_t> byte_winansi(char32_t c);

}  // namespace kiv_pdf_core::fuente_original
