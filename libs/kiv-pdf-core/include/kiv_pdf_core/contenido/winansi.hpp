#pragma once
// Text written with one WinAnsiEncoding byte a character: the byte of each character, and the
// width of a text so written.

#include <mupdf/fitz.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_pdf_core::contenido {

// The byte WinAnsiEncoding gives the Unicode scalar value `c`; none for controls, U+007F, the
// five holes of 0x80..0x9F and every character outside the encoding.
std::optional<std::uint8_t> byte_winansi(char32_t c);

// Advance of the text at `tamano` points, a character outside WinAnsi measured as "?" (what
// the writer puts there) and one the font cannot measure as half an em. The one measure of
// written text: stamps, signature appearances and edits.
float ancho_texto_fuente(fz_font* fuente, std::string_view texto, float tamano);

}  // namespace kiv_pdf_core::contenido
