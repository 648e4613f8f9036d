#pragma once
// The glyphs a page draws with their own codes: which font dictionary of the page drew each one,
// and by which code. MuPDF's structured text tells only the characters a glyph stands for, and a
// font whose codes cannot be found from those characters (a Type 3 font, a symbolic font, a
// ToUnicode map that is wrong or gives several characters to one code) can still draw every
// glyph the page drew with it again, by that glyph's code.

#include "editar/fuente_original/fuente_original.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiv_pdf_core::editar {

// The code that drew one glyph, in the font that drew it.
struct CodigoGlifo {
  pdf_obj* fuente = nullptr;  // as the resources hold it (its reference), borrowed from the document
  std::uint32_t codigo = 0;
  fuente_original::TipoFuente tipo = fuente_original::TipoFuente::Simple;
  float ancho = 0;  // the pen advance the font gives the code, thousandths of the size
  // The character the page's glyph stands for: a ligature's own (U+FB00 to U+FB06) where MuPDF
  // spells it out letter by letter.
  char32_t caracter = 0;
};

class GlifosPagina {
public:
  // The code of the glyph whose origin is at (x, y) (page space) in `fuente`, standing for `c`
  // first; none when no glyph of a font of the page's resources (forms included) is there.
  std::optional<CodigoGlifo> en(const fz_font* fuente, float x, float y, char32_t c) const;
  // The character as the editor reads it: MuPDF 1.21 reads a glyph of the ZapfDingbats names
  // (a1 to a191, from the font program) as the number in its name, a letter or a control; such
  // a glyph reads as the character Adobe's list gives its name, or as U+FFFD when the list has
  // none. Any other character stays as MuPDF read it.
  char32_t leido(const fz_stext_char& ch) const;
  // The resource's font dictionary (its reference) MuPDF drew with `fuente`; none when it is no
  // single one's. A Type 3 font has no name to be found by.
  pdf_obj* referencia_de(const fz_font* fuente) const;

  struct Glifo {
    const fz_font* fuente;
    float x, y;
    int gid;
    int c;
  };
  struct Cargada {
    pdf_obj* referencia;
    mupdf::FuentePdf fuente;
  };
  // The index: ordered by font, character, row of baselines (a hundredth of a point each), then x,
  // so that finding a glyph costs the logarithm of the page's glyphs, however many share a line.
  std::vector<Glifo> glifos;
  std::vector<Cargada> cargadas;

  // Orders `glifos` as the index wants them; the glyphs of one place keep the order drawn.
  void indexar();

private:
  const Glifo* buscar(const fz_font* fuente, float x, float y, char32_t c) const;
  const Glifo* en_fila(const fz_font* fuente, int c, double fila, float x, float y) const;
  const Cargada* cargada_de(const fz_font* fuente) const;

  // Per font, the codes that draw each glyph, in ascending order; made on first use.
  mutable std::unordered_map<const pdf_font_desc*, std::unordered_map<int, std::vector<int>>> codigos_;
  // Per font MuPDF drew with, the resource's font it is (none when it is no single one's).
  mutable std::unordered_map<const fz_font*, const Cargada*> cargada_;
};

// Whether the font's name says it is a ZapfDingbats face, whose glyphs only their names tell.
bool es_dingbats(const fz_font* fuente);

// Every glyph the page draws (contents, annotations and widgets, as its structured text `texto`
// reads them); the page belongs to `documento`. Room for as many glyphs as `texto` has characters
// is made at once, so that a page of millions of glyphs is not copied as their list grows.
std::expected<GlifosPagina, EngineError> glifos_de_pagina(pdf_document* documento, fz_page* pagina,
                                                          const fz_stext_page* texto, mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::editar
