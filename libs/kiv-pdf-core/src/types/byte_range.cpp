/*
 * Turns a byte range, two pairs of start and length, into views of the bytes it covers. Contiguous
 * bytes give exactly two views; bytes held in parts give one view for each part a pair touches, in
 * order. Either pair reaching past the end gives nullopt, and no bytes are copied, so the source
 * must outlive the views.
 */
#include "kiv_pdf_core/types/byte_range.hpp"

#include <algorithm>

namespace kiv_pdf_core::types {

namespace {

std::optional<std::span<const std::uint8_t>> tramo(std::span<const std::uint8_t> bytes, std::uint64_t inicio,
                                                   std::uint64_t largo) {
  // The length is compared with what remains because inicio + largo could wrap around. With 100
  // bytes, start 90 and length 20, 20 > 10 is refused.
  if (inicio > bytes.size() || largo > bytes.size() - inicio) return std::nullopt;
  return bytes.subspan(static_cast<std::size_t>(inicio), static_cast<std::size_t>(largo));
}

// The pieces of [inicio, inicio + largo) in each part it touches; empty pieces are left out.
bool piezas(const BytesActualizados& bytes, std::uint64_t inicio, std::uint64_t largo,
            std::vector<std::span<const std::uint8_t>>& salida) {
  if (inicio > bytes.size() || largo > bytes.size() - inicio) return false;
  std::uint64_t desde = 0;
  for (const auto parte : bytes.partes()) {
    const std::uint64_t hasta = desde + parte.size();
    // With parts of 100 and 50 bytes, start 90 and length 20 give the first part's last 10 bytes,
    // then the second's first 10.
    const std::uint64_t a = std::max(inicio, desde), b = std::min(inicio + largo, hasta);
    if (a < b) salida.push_back(parte.subspan(static_cast<std::size_t>(a - desde), static_cast<std::size_t>(b - a)));
    desde = hasta;
  }
  return true;
}

}  // namespace

std::optional<TramosByteRange> tramos_byte_range(std::span<const std::uint8_t> bytes, const ByteRange& rango) {
  auto primero = tramo(bytes, rango[0], rango[1]);
  auto segundo = tramo(bytes, rango[2], rango[3]);
  if (!primero || !segundo) return std::nullopt;
  return TramosByteRange{*primero, *segundo};
}

std::optional<std::vector<std::span<const std::uint8_t>>> tramos_byte_range(const BytesActualizados& bytes,
                                                                            const ByteRange& rango) {
  std::vector<std::span<const std::uint8_t>> salida;
  if (!piezas(bytes, rango[0], rango[1], salida) || !piezas(bytes, rango[2], rango[3], salida)) return std::nullopt;
  return salida;
}

}  // namespace kiv_pdf_core::types
