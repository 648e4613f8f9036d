#include "kiv_pdf_core/utf8.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kiv_pdf_core::utf8
