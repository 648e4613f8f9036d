#pragma once
// Boxes in page space from MuPDF's quads, and the union of two boxes.

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cmath>

namespace kiv_pdf_core {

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
