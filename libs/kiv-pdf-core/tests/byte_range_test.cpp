#include "kiv_pdf_core/types/byte_range.hpp"

#include <limits>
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
      {{0, 10, 20, 80}, true},
      {{0, 0, 100, 0}, true},      // empty spans at either end
      {{0, 100, 0, 100}, true},
      {{0, 101, 0, 0}, false},     // one byte past the end
      {{0, 10, 95, 6}, false},
      {{101, 0, 0, 10}, false},    // an empty span that starts past the end
      {{kMax, 2, 0, 10}, false},   // start plus length wraps around
      {{10, kMax, 0, 10}, false},
      {{0, 10, kMax, kMax}, false},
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

}  // namespace
}  // namespace kiv_pdf_core::types
