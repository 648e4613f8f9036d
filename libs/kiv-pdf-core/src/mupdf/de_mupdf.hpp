#pragma once
// MuPDF's values turned into the engine's: failures into errors, for work that makes many MuPDF
// calls in a row, and quads into boxes (with the union of two boxes).

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cmath>

#include <expected>
#include <type_traits>
#include <utility>

namespace kiv_pdf_core {

// The value, or the failure as `EngineError::desde_mupdf` reads it.
template <class T>
std::expected<T, EngineError> de_mupdf(std::expected<T, mupdf::Fallo> r) {
  if (!r) return std::unexpected(EngineError::desde_mupdf(std::move(r.error())));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

// Passes a failed step's error on: `if (!r) return fallo(r);`.
template <class T>
std::unexpected<EngineError> fallo(std::expected<T, EngineError>& r) {
  return std::unexpected(std::move(r.error()));
}

// The smallest box holding both (each taken with x0 <= x1 and y0 <= y1); a coordinate that is not a
// number gives way to the other box's.
inline types::RectPt unir(const types::RectPt& a, const types::RectPt& b) {
  return {std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1), std::fmax(a.y1, b.y1)};
}

// The upright box around a quad's four corners; a corner coordinate that is not a number is left
// out (all four not numbers give NaN).
inline types::RectPt caja_de(const fz_quad& q) {
  return {std::fmin(std::fmin(q.ul.x, q.ur.x), std::fmin(q.ll.x, q.lr.x)),
          std::fmin(std::fmin(q.ul.y, q.ur.y), std::fmin(q.ll.y, q.lr.y)),
          std::fmax(std::fmax(q.ul.x, q.ur.x), std::fmax(q.ll.x, q.lr.x)),
          std::fmax(std::fmax(q.ul.y, q.ur.y), std::fmax(q.ll.y, q.lr.y))};
}

}  // namespace kiv_pdf_core
