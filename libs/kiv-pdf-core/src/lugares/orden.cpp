#include "lugares/orden.hpp"

#include <bit>

namespace kiv_pdf_core::lugares::orden {

std::strong_ordering total(float a, float b) {
  // Flipping the magnitude bits of negative values makes the bit patterns sort as signed integers.
  const auto clave = [](float f) {
    auto i = std::bit_cast<std::int32_t>(f);
    return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
  };
  return clave(a) <=> clave(b);
}

void ascendente(std::span<float> valores) {
  std::ranges::stable_sort(valores, [](float a, float b) { return total(a, b) < 0; });
}

}  // namespace kiv_pdf_core::lugares::orden
