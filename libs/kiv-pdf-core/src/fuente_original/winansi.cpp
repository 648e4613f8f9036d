/*
 * Maps a Unicode character to its Windows-1252 byte: where both agree it is a plain cast, the rest
 * is searched in a table whose position gives the byte.
 */
#include "kiv_pdf_core/fuente_original/winansi.hpp"

#include <array>
#include <utility>

namespace kiv_pdf_core::fuente_original {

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
  // The table marks its holes with 0, so without this test U+0000 would match the first one and
  // come out as 0x81.
  if (c == 0) return std::nullopt;
  // U+2122 sits at index 25, which gives 0x99.
  for (std::size_t i = 0; i < kAltos.size(); ++i)
    if (kAltos[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

}  // namespace kiv_pdf_core::fuente_original
