/*
 * Presents a base and the update that follows it as one run of bytes, either as two views without
 * copying or joined in a new vector, base first.
 */
#include "kiv_pdf_core/types/bytes_actualizados.hpp"

namespace kiv_pdf_core::types {

std::uint64_t BytesActualizados::size() const { return base.size() + actualizacion.size(); }

std::array<std::span<const std::uint8_t>, 2> BytesActualizados::partes() const {
  return {base.span(), std::span<const std::uint8_t>(actualizacion)};
}

std::vector<std::uint8_t> BytesActualizados::juntos() const {
  std::vector<std::uint8_t> todo;
  todo.reserve(size());
  for (const auto parte : partes()) todo.insert(todo.end(), parte.begin(), parte.end());
  return todo;
}

}  // namespace kiv_pdf_core::types
