#include "kiv_pdf_core/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kiv_pdf_core::utf8 {
namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Caso {
    std::string_view entrada, salida;
  } casos[] = {
      {"   ", ""},
      {"", ""},
      {" \t hola  mundo \n", "hola  mundo"},
      {"\xC2\xA0" "firma" "\xE3\x80\x80", "firma"},  // no-break space, ideographic space
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},        // zero width space is not white space
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : casos) EXPECT_EQ(recortar_blancos(c.entrada), c.salida) << c.entrada;
}

// Every caller (the JSON writer, the trimming, the signing errors' lists, the library's names)
// decodes through this one step.
TEST(Utf8, DecodesOnlyWellFormedSequences) {
  struct Caso {
    const char* que;
    std::string_view bytes;
    std::optional<char32_t> punto;
    std::size_t largo;
  } casos[] = {
      {"ASCII", "A", U'A', 1},
      {"NUL", std::string_view("\0", 1), U'\0', 1},
      {"two bytes", "\xC3\xB1", U'\u00F1', 2},
      {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
      {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"last before the surrogates", "\xED\x9F\xBF", U'\uD7FF', 3},
      {"first after the surrogates", "\xEE\x80\x80", U'\uE000', 3},
      {"highest code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      {"C0 80, the overlong NUL", "\xC0\x80", std::nullopt, 1},
      {"overlong two bytes", "\xC1\xBF", std::nullopt, 1},
      {"overlong three bytes", "\xE0\x80\xAF", std::nullopt, 1},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::nullopt, 1},
      {"high surrogate", "\xED\xA0\x80", std::nullopt, 1},
      {"low surrogate", "\xED\xBF\xBF", std::nullopt, 1},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 1},
      {"lead byte F5", "\xF5\x80\x80\x80", std::nullopt, 1},
      {"byte FF", "\xFF", std::nullopt, 1},
      {"lone continuation", "\x80", std::nullopt, 1},
      {"cut two-byte sequence", "\xC3", std::nullopt, 1},
      {"cut three-byte sequence", "\xE2\x82", std::nullopt, 2},
      {"cut four-byte sequence", "\xF0\x9F\x98", std::nullopt, 3},
      {"broken by ASCII", "\xE2\x82" "A", std::nullopt, 2},
      {"only its own bytes", "\xC3\xB1\xFF", U'\u00F1', 2},
  };
  for (const Caso& c : casos) {
    const Paso p = decodificar(c.bytes);
    EXPECT_EQ(p.punto, c.punto) << c.que;
    EXPECT_EQ(p.largo, c.largo) << c.que;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::utf8
