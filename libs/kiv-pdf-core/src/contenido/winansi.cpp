/*
 * Maps characters to WinAnsi bytes and measures text by the same rule, so a character without a
 * byte is as wide as the "?" written for it.
 */
#include "kiv_pdf_core/contenido/winansi.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <array>
#include <utility>

namespace kiv_pdf_core::contenido {

namespace {

// The characters Windows code page 1252 puts at 0x80..0x9F; 0 where it leaves a hole.
constexpr std::array<char32_t, 32> kAltos = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

std::optional<std::uint8_t> byte_winansi(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  // Zero marks the holes in kAltos, so searching for it would wrongly match the first hole and
  // return 0x81.
  if (c == 0) return std::nullopt;
  for (std::size_t i = 0; i < kAltos.size(); ++i)
    if (kAltos[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

float ancho_texto_fuente(fz_font* fuente, std::string_view texto, float tamano) {
  float ems = 0;
  for (char32_t c : utf8::escalares(texto)) {
    if (!byte_winansi(c)) c = U'?';
    const auto gid = mupdf::llamar(fz_encode_character, fuente, static_cast<int>(c));
    const auto avance = gid && *gid > 0 ? mupdf::llamar(fz_advance_glyph, fuente, *gid, 0)
                                        : std::expected<float, mupdf::Fallo>(std::unexpected(mupdf::Fallo{}));
    // A missing glyph or a failed call counts as half an em instead of failing the measurement;
    // four of them at size 12 measure 24.
    ems += avance ? *avance : 0.5f;
  }
  return tamano * ems;
}

}  // namespace kiv_pdf_core::contenido
