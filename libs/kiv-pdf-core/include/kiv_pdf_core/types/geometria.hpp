#pragma once
// Positions on a page, in PDF points in the page's display space: origin at the top-left corner of
// the page as shown, x to the right, y downwards.

#include "kiv_pdf_core/json/tabla.hpp"

#include <array>
#include <cstdint>

namespace kiv_pdf_core::types {

// [x, y]
using Punto = std::array<float, 2>;
// x and y of the upper-left, upper-right, lower-left and lower-right corners, in that order.
using Quad = std::array<float, 8>;
// Red, green, blue.
using Color = std::array<std::uint8_t, 3>;

// Two opposite corners, kept as sent: consumers take the minimum and maximum they need.
struct RectPt {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  friend bool operator==(const RectPt&, const RectPt&) = default;
};

constexpr auto tabla_json(std::type_identity<RectPt>) {
  return json::registro("RectPt", json::campo("x0", &RectPt::x0), json::campo("y0", &RectPt::y0),
                        json::campo("x1", &RectPt::x1), json::campo("y1", &RectPt::y1));
}

// One page of an open document, as composition takes it.
struct PaginaRef {
  std::uint64_t doc = 0;
  std::uint32_t page = 0;
  // Degrees added to the page's own rotation.
  std::int32_t rotacion = 0;

  friend bool operator==(const PaginaRef&, const PaginaRef&) = default;
};

constexpr auto tabla_json(std::type_identity<PaginaRef>) {
  return json::registro("PaginaRef", json::campo("doc", &PaginaRef::doc), json::campo("page", &PaginaRef::page),
                        json::campo("rotacion", &PaginaRef::rotacion));
}

}  // namespace kiv_pdf_core::types
