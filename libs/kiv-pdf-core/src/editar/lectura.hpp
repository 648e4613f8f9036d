#pragma once
// The one reading of a page's characters behind both the blocks the editing screen offers and the
// rewrite of a block: each character as the page draws it (its font, its code, its place, its
// advance and the line it belongs to), MuPDF's lines joined where a mirrored glyph splits them
// and accents drawn as glyphs of their own joined to their letters. What the offer shows and what
// the rewrite writes back are then the same characters.

#include "editar/glifos.hpp"
#include "editar/tinta.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {

struct CaracterLeido {
  std::string nombre;  // the font as MuPDF names it, subset tag included
  // Its box with the accents joined to it; a Type 3 glyph MuPDF gives no width runs to the next
  // character.
  types::RectPt rect;
  char32_t c = 0;    // an accented letter's composed character
  float base = 0;    // its own baseline (page space, y downward)
  float tamano = 0;  // MuPDF's size: the square root of the text matrix's area
  // Its glyph's width over its height: other than 1 where the page draws the font narrower or
  // wider than tall (a text matrix or Tz that scales it across only), when its code is known.
  float escala = 1;
  bool negrita = false;
  bool cursiva = false;
  types::Color color{};
  // One of the further characters of the glyph before it (a ligature "fi", "ffl"…): that glyph's
  // code draws it.
  bool ligada = false;
  // Drawn mirrored, right to left from its origin at the right of its box (the reversed E of a
  // logo).
  bool espejo = false;
  // The page drew accents over it as glyphs of their own: its line's `acentos` has them (few
  // characters have any, and a line may have millions).
  bool acentuada = false;
  types::RectPt caja;  // its own glyph's box, without its accents
  // The code that drew it, when the page's glyphs were given: written again with it, the
  // character draws the same glyph in the same font.
  std::optional<CodigoGlifo> codigo;
  // Beyond the font's own width of that code, how far the page moved on to the next glyph of its
  // word (a Type 3 glyph without a width), thousandths of its size.
  float empuje = 0;
  // Where it is in the reading: its line, and its place in that line (a page of more characters
  // than these count could never be read into memory).
  std::uint32_t linea = 0;
  std::uint32_t posicion = 0;
  // The font MuPDF drew it with, owned by the page's structured text: only while that lives.
  const fz_font* cara = nullptr;
};

// The accents the page drew over one character as glyphs of their own (TeX's "ö" is "¨" over
// "o"), each with its own code and place, in the page's order; the first `antes` come before it.
struct AcentosDe {
  std::uint32_t posicion = 0;  // the character's place in its line
  std::uint32_t antes = 0;
  std::vector<CaracterLeido> glifos;
};

struct LineaDePagina {
  std::vector<CaracterLeido> caracteres;  // in reading order, accents joined; none when `ilegible`
  std::size_t bloque = 0;                 // MuPDF's block of its first part
  std::vector<std::size_t> bloques;       // every MuPDF block a part comes from
  // It shows text that cannot be offered for rewriting: a tilted glyph, or a script written
  // right to left (MuPDF reads such text in the order it is drawn, not the order it is read in).
  bool ilegible = false;
  // Some of its glyphs are drawn where no reader sees them (`TintaPagina`).
  bool oculta = false;
  std::vector<AcentosDe> acentos;  // of its characters `acentuada`, by their place
};

// The accents of the line's character `c`; none when it has none.
const AcentosDe* acentos_de(const LineaDePagina& linea, const CaracterLeido& c);

struct LecturaPagina {
  std::vector<LineaDePagina> lineas;  // MuPDF's order
};

// Every text line of the page, with the codes of their glyphs as `glifos` has them (when given)
// and the lines drawn unseen as `tinta` has them (when given); none once `corte` has stopped.
std::optional<LecturaPagina> leer_pagina(const fz_stext_page* texto, const GlifosPagina* glifos,
                                         const mupdf::Corte* corte = nullptr, const TintaPagina* tinta = nullptr);

// The size a character's advance runs by, and its glyph's height over that size: what a rewrite
// writes it with (`Tf` and the text matrix) to draw it as wide and as tall as the page did.
inline float tamano_avance(const CaracterLeido& c) { return c.tamano * std::sqrt(c.escala); }
inline float alto_de(const CaracterLeido& c) { return 1 / c.escala; }

// The baseline most of the characters sit on (on ties, the one counted first): a raised mark at a
// line's start (a footnote's number, a "*") does not set it. `por_defecto` without any.
float base_principal(std::span<const CaracterLeido> caracteres, float por_defecto);

}  // namespace kiv_pdf_core::editar
