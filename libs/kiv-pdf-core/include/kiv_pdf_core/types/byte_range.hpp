#pragma once
// The two spans of a signature's byte range.

#include "kiv_pdf_core/types/bytes_actualizados.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv_pdf_core::types {

// Start of the first span, its length, start of the second span, its length.
using ByteRange = std::array<std::uint64_t, 4>;

struct TramosByteRange {
  std::span<const std::uint8_t> primero;
  std::span<const std::uint8_t> segundo;
};

// [s1, s1 + l1) and [s2, s2 + l2) of `bytes`, without copying; none when a span's end overflows
// or lies past the end of the bytes.
std::optional<TramosByteRange> tramos_byte_range(std::span<const std::uint8_t> bytes, const ByteRange& rango);

// The same two spans of a file held in parts: the pieces of the first span, then those of the
// second, each inside one part (so two to four of them), without copying.
std::optional<std::vector<std::span<const std::uint8_t>>> tramos_byte_range(const BytesActualizados& bytes,
                                                                            const ByteRange& rango);

}  // namespace kiv_pdf_core::types
