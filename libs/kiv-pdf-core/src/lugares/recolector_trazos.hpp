#pragma once
// The straight lines and picture areas of a page, as the signature-place finder sees them: a
// MuPDF device of our own keeps horizontal and vertical strokes, thin filled bars and the boxes
// that images cover, and ignores everything else a page draws.

#include <expected>
#include <vector>

#include "kiv_pdf_core/mupdf.hpp"

namespace kiv_pdf_core::lugares {

struct RecolectorTrazos {
  struct Caja {
    float x0, y0, x1, y1;
    friend bool operator==(const Caja&, const Caja&) = default;
  };
  // A horizontal line: x from `desde` to `hasta` (desde <= hasta) at the height of its middle.
  struct Horizontal {
    float desde, hasta, y, grosor;
    friend bool operator==(const Horizontal&, const Horizontal&) = default;
  };
  // A vertical line: y from `desde` to `hasta` (desde <= hasta) at the x of its middle.
  struct Vertical {
    float desde, hasta, x, grosor;
    friend bool operator==(const Vertical&, const Vertical&) = default;
  };

  std::vector<Caja> imagenes;
  std::vector<Horizontal> horizontales;
  std::vector<Vertical> verticales;
};

// Draws the page with `ctm` (which places the page in the finder's space) through the collector
// and gives its lists in drawing order, or MuPDF's failure (also when the collector itself failed
// inside the run).
std::expected<RecolectorTrazos, mupdf::Fallo> recolectar_trazos(fz_page* pagina, fz_matrix ctm,
                                                                fz_cookie* cookie = nullptr);

}  // namespace kiv_pdf_core::lugares
