#pragma once
// Drawing the pages of one conversion into one reused block of memory (part of the MuPDF layer;
// defined beside `dibujar_pagina`).

#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <memory>
#include <span>

namespace kiv_pdf_core::mupdf {

// The memory that the pages of one conversion are drawn into, one after another: each page reuses
// what the one before had, instead of a fresh allocation that the kernel zeroes page by page and
// that glibc hands back to it after each page on a pool thread. It only grows.
class Lienzo {
public:
  // At least `n` bytes, their contents undefined; valid until the next call.
  std::span<unsigned char> al_menos(std::size_t n);

private:
  std::unique_ptr<unsigned char[]> datos_;
  std::size_t tamano_ = 0;
};

// `dibujar_pagina` into `lienzo`'s memory: the pixmap's rows are packed (stride = width x 3), and
// it must be dropped before the canvas is used again or goes.
std::expected<Pixmap, Fallo> dibujar_pagina(fz_page* pagina, float escala, Lienzo& lienzo, Corte* corte = nullptr);

}  // namespace kiv_pdf_core::mupdf
