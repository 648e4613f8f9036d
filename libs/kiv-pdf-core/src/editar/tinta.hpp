#pragma once
// How a page's glyphs reach a reader, beyond what MuPDF's structured text tells, from one run of
// the page. Where it draws text no reader sees: glyphs in render mode 3 (an OCR layer over a
// scanned picture), glyphs filled or stroked at no opacity, glyphs outside the clip they are drawn
// in, and glyphs that an opaque picture or rectangle drawn later covers. Such text is no paragraph
// to rewrite: its new letters would be as invisible as the old, and the erasing would paint over
// the picture a reader does see. And which glyphs are ligatures MuPDF read as one letter.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <expected>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {

class TintaPagina {
public:
  // Whether the glyph whose origin is at (x, y) (page space) is drawn where no reader sees it.
  bool oculto(float x, float y) const;

  // The letters of the ligature's glyph whose origin is at (x, y), when MuPDF read it as one
  // character: its program names it "f_f_i" or "ffi", which MuPDF reads as its first letter (or by
  // a ToUnicode entry of one letter). None for any other glyph.
  const std::u32string* ligadura(float x, float y) const;

  struct Punto {
    float x, y;
  };
  struct Ligadura {
    float x, y;
    std::u32string letras;
  };
  // The origins of the glyphs drawn unseen, and the ligatures, ordered by row of baselines, then x.
  std::vector<Punto> ocultos;
  std::vector<Ligadura> ligaduras;

  // Orders them as the look-ups want them.
  void indexar();
};

// The glyphs of the page (contents, annotations and widgets) drawn unseen.
std::expected<TintaPagina, EngineError> tinta_de_pagina(fz_page* pagina, mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::editar
