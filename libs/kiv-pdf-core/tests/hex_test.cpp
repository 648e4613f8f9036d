/*
 * Checks reading single hexadecimal digits and writing bytes or fixed-width numbers as hexadecimal
 * text in either letter case.
 */
#include "kiv_pdf_core/hex.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core {
namespace {

// Characters next to the valid ranges, such as '/' before '0' and 'G' after 'F', catch bounds that
// are off by one; anything that is no digit gives -1.
TEST(Hex, DigitsOfBothCasesAndTheBytesAroundThem) {
  struct Caso {
    unsigned char c;
    int valor;
  };
  const Caso casos[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},  {'F', 15}, {'c', 12}, {'D', 13},
      {'/', -1},  {':', -1},  {'@', -1},  {'G', -1},  {'`', -1},  {'g', -1}, {' ', -1}, {'x', -1},
      {0x00, -1}, {0x80, -1}, {0xC1, -1}, {0xE6, -1}, {0xFF, -1},  // 0xC1 and 0xE6 are 'A' and 'f' + 0x80
  };
  // The cast prints the failing byte as a number, since many of these have no visible character.
  for (const auto& c : casos) EXPECT_EQ(digito_hex(c.c), c.valor) << int(c.c);
}

TEST(Hex, BytesAndNumbersInEitherCase) {
  // The length is given because the first byte is zero; without it the string would end there and
  // be empty.
  const std::string bytes("\x00\x0f\xa5\xff", 4);
  EXPECT_EQ(hex_bytes(bytes, Letras::Minusculas), "000fa5ff");
  EXPECT_EQ(hex_bytes(bytes, Letras::Mayusculas), "000FA5FF");
  EXPECT_EQ(hex_bytes(std::string_view(), Letras::Mayusculas), "");
  struct Caso {
    std::uint64_t valor;
    // The exact width of the result: 0 in 4 digits is padded to 0000, while 0x12345 in 4 loses its
    // leading 1.
    std::size_t cifras;
    Letras letras;
    const char* texto;
  };
  const Caso casos[] = {
      {0, 4, Letras::Mayusculas, "0000"},
      {0xFEFF, 4, Letras::Mayusculas, "FEFF"},
      {0x12345, 4, Letras::Mayusculas, "2345"},  // only the low digits
      {0xDEADBEEFull, 16, Letras::Minusculas, "00000000deadbeef"},
      {~0ull, 16, Letras::Minusculas, "ffffffffffffffff"},
  };
  for (const auto& c : casos) EXPECT_EQ(hex_numero(c.valor, c.cifras, c.letras), c.texto) << c.valor;
}

}  // namespace
}  // namespace kiv_pdf_core
