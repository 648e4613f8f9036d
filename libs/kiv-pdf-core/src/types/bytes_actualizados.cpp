#include "kiv_pdf_core/types/bytes_actualizados.hpp"

namespace kiv_pdf_core::types {

std::uint64_t BytesActualizados::size() const {
  return (base ? base->size() : 0) + actualizacion.size();
}

std::array<std::span<const std::uint8_t>, 2> BytesActualizados::partes() const {
  return {base ? std::span<const std::uint8_t>(*base) : std::span<const std::uint8_t>(),
          std::span<const std::uint8_t>(actualizacion)};
}

std::vector<std::uint8_t> BytesActualizados::juntos() const {
  std::vector<std::uint8_t> todo;
  todo.reserve(size());
  for (const auto parte : partes()) todo.insert(todo.end(), parte.begin(), parte.end());
  return todo;
}

}  // namespace kiv_pdf_core::types
