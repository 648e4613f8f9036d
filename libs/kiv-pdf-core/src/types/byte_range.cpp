#include "kiv_pdf_core/types/byte_range.hpp"

namespace kiv_pdf_core::types {

namespace {

std::optional<std::span<const std::uint8_t>> tramo(std::span<const std::uint8_t> bytes,
                                                   std::uint64_t inicio, std::uint64_t largo) {
  if (inicio > bytes.size() || largo > bytes.size() - inicio) return std::nullopt;
  return bytes.subspan(static_cast<std::size_t>(inicio), static_cast<std::size_t>(largo));
}

}  // namespace

std::optional<TramosByteRange> tramos_byte_range(std::span<const std::uint8_t> bytes,
                                                 const ByteRange& rango) {
  auto primero = tramo(bytes, rango[0], rango[1]);
  auto segundo = tramo(bytes, rango[2], rango[3]);
  if (!primero || !segundo) return std::nullopt;
  return TramosByteRange{*primero, *segundo};
}

}  // namespace kiv_pdf_core::types
