#include "kiv_pdf_core/types/byte_range.hpp"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv_pdf_core::types {
namespace {

TEST(ByteRange, SpansInsideTheBytesAreViewsAndOthersAreRefused) {
  const std::vector<std::uint8_t> bytes(100, 7);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    ByteRange rango;
    bool cabe;
  };
  const Caso casos[] = {
      {{0, 10, 20, 80}, true},    {{0, 0, 100, 0}, true},    // empty spans at either end
      {{0, 100, 0, 100}, true},   {{0, 101, 0, 0}, false},   // one byte past the end
      {{0, 10, 95, 6}, false},    {{101, 0, 0, 10}, false},  // an empty span that starts past the end
      {{kMax, 2, 0, 10}, false},                             // start plus length wraps around
      {{10, kMax, 0, 10}, false}, {{0, 10, kMax, kMax}, false},
  };
  for (const auto& c : casos) {
    const auto tramos = tramos_byte_range(bytes, c.rango);
    ASSERT_EQ(tramos.has_value(), c.cabe) << c.rango[0] << " " << c.rango[1] << " " << c.rango[2];
    if (!tramos) continue;
    EXPECT_EQ(tramos->primero.data(), bytes.data() + c.rango[0]);
    EXPECT_EQ(tramos->primero.size(), c.rango[1]);
    EXPECT_EQ(tramos->segundo.data(), bytes.data() + c.rango[2]);
    EXPECT_EQ(tramos->segundo.size(), c.rango[3]);
  }
}

// The file "abcdef" + "ghij" held as a base and its update: each span comes back as its pieces in
// each part, pointing into the parts themselves.
TEST(ByteRange, SpansOfAFileInPartsArePiecesOfEachPart) {
  BytesActualizados bytes{BytesCompartidos(std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}),
                          {'g', 'h', 'i', 'j'}};
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    ByteRange rango;
    const char* piezas;  // joined by "|"; null: refused
  };
  const Caso casos[] = {
      {{0, 4, 8, 2}, "abcd|ij"},                                   // one span in each part
      {{0, 7, 9, 1}, "abcdef|g|j"},                                // the first span runs across both
      {{2, 2, 4, 6}, "cd|ef|ghij"},   {{0, 0, 10, 0}, ""},         // empty spans at either end
      {{0, 10, 0, 0}, "abcdef|ghij"}, {{0, 11, 0, 0}, nullptr},    // one byte past the end
      {{11, 0, 0, 0}, nullptr},       {{kMax, 2, 0, 1}, nullptr},  // start plus length wraps around
      {{0, 1, 9, kMax}, nullptr},
  };
  for (const auto& c : casos) {
    const auto piezas = tramos_byte_range(bytes, c.rango);
    ASSERT_EQ(piezas.has_value(), c.piezas != nullptr) << c.rango[0] << " " << c.rango[1] << " " << c.rango[2];
    if (!piezas) continue;
    std::string visto;
    for (const auto pieza : *piezas) {
      const bool en_base =
          pieza.data() >= bytes.base.data() && pieza.data() + pieza.size() <= bytes.base.data() + bytes.base.size();
      const bool en_update = pieza.data() >= bytes.actualizacion.data() &&
                             pieza.data() + pieza.size() <= bytes.actualizacion.data() + bytes.actualizacion.size();
      EXPECT_TRUE(en_base || en_update) << "a view into one part";
      visto += (visto.empty() ? "" : "|") + std::string(pieza.begin(), pieza.end());
    }
    EXPECT_EQ(visto, c.piezas);
  }
  bytes.base = {};
  EXPECT_EQ(tramos_byte_range(bytes, {0, 1, 3, 1}).value().size(), 2u) << "with no base, the update alone";
}

}  // namespace
}  // namespace kiv_pdf_core::types
