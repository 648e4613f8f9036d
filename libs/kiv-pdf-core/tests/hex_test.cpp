#include "kiv_pdf_core/hex.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core {
namespace {

TEST(Hex, DigitsOfBothCasesAndTheBytesAroundThem) {
  struct Caso {
    unsigned char c;
    int valor;
  };
  const Caso casos[] = {
      {'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},  {'F', 15},  {'c', 12}, {'D', 13},
      {'/', -1},  {':', -1},  {'@', -1},  {'G', -1},  {'`', -1},  {'g', -1},  {' ', -1}, {'x', -1},
      {0x00, -1}, {0x80, -1}, {0xC1, -1}, {0xE6, -1}, {0xFF, -1},  // 0xC1 and 0xE6 are 'A' and 'f' + 0x80
  };
  for (const auto& c : casos) EXPECT_EQ(digito_hex(c.c), c.valor) << int(c.c);
}

}  // namespace
}  // namespace kiv_pdf_core
