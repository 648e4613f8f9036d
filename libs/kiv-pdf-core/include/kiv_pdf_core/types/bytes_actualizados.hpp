#pragma once
// A file that extends bytes already held elsewhere: the document's bytes as read, shared and never
// copied, followed by the incremental update written after them. A signature of a large
// document thus costs the size of its update, not of the document.

#include "kiv_pdf_core/types/engine.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kiv_pdf_core::types {

struct BytesActualizados {
  BytesCompartidos base;                    // none: the file is `actualizacion` alone
  std::vector<std::uint8_t> actualizacion;  // follows the base; may be changed in place

  std::uint64_t size() const;
  // The base, then the update: the whole file in order.
  std::array<std::span<const std::uint8_t>, 2> partes() const;
  // The whole file in one vector (a copy), for the few readers that need it in one piece.
  std::vector<std::uint8_t> juntos() const;
};

}  // namespace kiv_pdf_core::types
