#pragma once
// For our own fz_stream readers over bytes held in memory.

#include "kiv_pdf_core/mupdf.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kiv_pdf_core::mupdf {

// A seek as fz_seek asks it, kept within the `largo` bytes there are: the next read fills the
// stream's window again from the new position.
inline void buscar_en(fz_stream* flujo, std::int64_t desplazamiento, int desde, std::int64_t largo) {
  std::int64_t destino = desplazamiento;
  if (desde == SEEK_CUR) destino += flujo->pos - (flujo->wp - flujo->rp);
  else if (desde == SEEK_END) destino += largo;
  flujo->pos = std::clamp<std::int64_t>(destino, 0, largo);
  flujo->rp = flujo->wp = nullptr;
}

}  // namespace kiv_pdf_core::mupdf
