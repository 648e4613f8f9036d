#pragma once
// The layout of a rewrite's letters: how wide each is in its font, where the lines break, where
// each line starts, what its blanks gain or give up, and the baseline each line is set on.

#include "editar/tramos.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

std::string en_utf8(char32_t c);

// What measuring and encoding need of one character in its font.
std::optional<std::string> codigo_letra(const FuenteTrabajo& f, char32_t c, bool& sin_letra);
float ancho_espacio(const FuenteTrabajo& f, float tamano);
float ancho(const TrabajoTramos& t, const LetraTramo& l);

// How much narrower than the page's room a blank between two words may be set, to keep a line as
// the page broke it: a third of it at most, and never below its font's space (nor below the
// page's room where the page set it narrower), so that the words still read apart. With `toda`,
// a justified block's blank may give up all of its stretch, down to the font's space: it is on a
// line set anew, or being set.
float holgura(const TrabajoTramos& t, const LetraTramo& l, bool toda = true);

// A line of the layout: letters [desde, hasta) of the job, blanks at its ends left out.
struct Renglon {
  std::size_t desde = 0, hasta = 0;
  float ancho = 0;
  bool fin_parrafo = false;
  std::optional<float> inicio;  // where the page began this line, when it is the page's
};

// Words fill each line up to the width; where the page broke a line (`salto`) the layout breaks
// again as long as the line being filled began where one of the page's did and holds about as
// much as the page's: a changed word moves the lines after it only when it no longer fits, and
// once a break falls where the page's did, the lines after it are the page's again. A line kept
// so may be wider than the column by what its blanks may give up (`holgura`), which they do.
std::vector<Renglon> cortar(const TrabajoTramos& t);

// Whether the line holds just the words of one line of the page, each left as it was.
bool como_en_la_pagina(const TrabajoTramos& t, const Renglon& r);

// Whether letter `i` of line `r` is left out of it: the blank inside a word the page hyphenated,
// and its hyphen where the line does not end on it.
bool oculta(const TrabajoTramos& t, const Renglon& r, std::size_t i);

// How a line of the layout is set in its room. A line wider than its room (kept as the page broke
// it, or justified a little wide) is set narrower by what its blanks give up, each by its share of
// what it may (`holgura`): no blank ends narrower than its font's space. What they may not give
// up stays beyond the room.
struct Ajuste {
  float x = 0;
  float extra = 0;    // what each blank gains
  float encoger = 0;  // what the line's blanks give up together
  float holgura = 0;  // what they may give up at most
  float ancho = 0;    // the line as set

  // What blank `l` of the line gains, less its share of what the line gives up.
  float gana(const TrabajoTramos& t, const LetraTramo& l) const {
    return extra - (holgura > 0 ? encoger * aplicar::holgura(t, l) / holgura : 0);
  }
};

Ajuste ajuste_de(const TrabajoTramos& t, const Renglon& r);

// The baseline of each line of the layout: the block's first one on the page's; a line set where
// the page began one as far below the line before it as the page set that line below its own
// previous one (its size and the page's leading kept); any other a spacing below the line before.
std::vector<float> bases_de(const TrabajoTramos& t, const std::vector<Renglon>& renglones);

}  // namespace kiv_pdf_core::editar::aplicar
