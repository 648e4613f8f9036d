#pragma once
// A rewrite that keeps what the user did not touch. The block's characters are read as the page
// draws them (font, size, colour, rise above the line's baseline); the new text is matched word
// by word against the old one, and every word that stayed keeps its characters' own runs. A word
// the user typed takes the runs of the words it replaced. Each character is written with its own
// font when that font has a code for it, else with the block's font, else with a substitute:
// only characters the page's fonts cannot write fall back.

#include "editar/escribir_texto.hpp"
#include "editar/glifos.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

// One character of a block as the page draws it.
struct LetraLeida {
  char32_t c = 0;
  std::string fuente;  // as MuPDF names it, subset tag included
  float tamano = 0;    // the size its advance runs by
  float base = 0;      // its own baseline (page space, y downward)
  float medio = 0;     // the middle of its box, y
  float x0 = 0, x1 = 0;
  types::Color color{};
  // The code that drew it, when it is known: written again with it, the character draws the
  // same glyph in the same font.
  std::optional<CodigoGlifo> codigo;
  // Beyond the font's own width of that code, how far the page moved on to the next glyph of its
  // word (a Type 3 glyph without a width), thousandths of its size.
  float empuje = 0;
  // It is one of the further characters of the glyph before it (a ligature "fi", "ffl"…): that
  // glyph's code draws it.
  bool ligada = false;
  // Drawn mirrored, right to left from its origin at x1 (the reversed E of a logo).
  bool espejo = false;
  // The accents the page drew over it as glyphs of their own (TeX's "ö" is "¨" over "o"), each
  // with its own code and place, in the page's order; the first `acentos_antes` come before the
  // letter. The character is the accented one.
  std::vector<LetraLeida> acentos;
  std::size_t acentos_antes = 0;
  // Its glyph's height over `tamano`: other than 1 where the page draws the font narrower or
  // wider than tall (a text matrix or Tz that scales it across only).
  float alto = 1;
};

// The characters of each line of a block, read from the page's structured text, with the codes
// of their glyphs as `glifos` has them (when given); none when some line of the block is not
// found there as it was read.
std::optional<std::vector<std::vector<LetraLeida>>> letras_de_lineas(const fz_stext_page* texto,
                                                                     const BloqueTexto& bloque,
                                                                     const GlifosPagina* glifos = nullptr);

// The baseline most of the line's characters sit on: a raised mark at its start does not set it.
float base_principal(std::span<const LetraLeida> linea, float por_defecto);

// One character of a rewrite as it will be written: `fuente` indexes the job's fonts.
struct LetraTramo {
  char32_t c = 0;
  std::size_t fuente = 0;
  float tamano = 12;
  float subida = 0;  // above the baseline, points
  types::Color color{};
  // A character the user left as it was: written with the code that drew it (the font at
  // `fuente` is the one that code belongs to), `empuje` thousandths further, or not at all when
  // the glyph before it draws it too.
  std::optional<CodigoGlifo> codigo;
  float empuje = 0;
  bool ligada = false;
  // A blank between two words the user left side by side: the room the page gave it, points.
  std::optional<float> hueco;
  // A glyph the page drew mirrored, drawn so again by its code.
  bool espejo = false;
  // How far the pen moves before a glyph drawn by its code (an accent placed over the letter
  // after it), thousandths of its size.
  float previo = 0;
  // The first letter of a word the page began a line with, after the word that ended the line
  // before: that line's width as the page drew it. The layout breaks there again while the lines
  // before it are the page's own.
  std::optional<float> salto;
  // The first letter of a word the page began a line with (the block's first line too): where
  // that line starts, x. A line the layout keeps as the page's starts there again, so first-line
  // and hanging indents stay.
  std::optional<float> inicio;
  float alto = 1;  // as in LetraLeida
};

struct TrabajoTramos {
  std::vector<FuenteTrabajo> fuentes;
  std::vector<LetraTramo> letras;  // ' ' between words, '\n' between paragraphs
  float interlineado = 14.4f;
  float x = 0;
  float ancho = 0;
  float ancho_corte = 0;
  float base = 0;
  Alineacion alineacion = Alineacion::Izquierda;
  // The page spells its glyphs out by ActualText (a browser's ligatures, whose codes its fonts
  // map to one presentation character, and its small capitals, capital glyphs that read as small
  // letters): an untouched ligature or small capital is spelt out so again.
  bool deletrear = false;
};

// Where each word of `nuevo` comes from in `viejo` (both split at blanks): the index of the old
// word it is the same as, or, for a word that changed, of an old word it replaced (the one at the
// same place in the same gap between kept words), or none for a word only added.
struct Origen {
  std::optional<std::size_t> palabra;
  bool igual = false;  // the same word: its characters keep their runs one by one
};
std::vector<Origen> emparejar_palabras(std::span<const std::string> viejo, std::span<const std::string> nuevo);

// The words of a text, split at Unicode blanks.
std::vector<std::string> palabras_de(std::string_view texto);

// The number of lines the job's text takes.
std::size_t renglones_de(const TrabajoTramos& trabajo);

// The content of the job: one text object, each line placed by its own matrix, each run of one
// font, size, rise and colour shown by its own operators. `nombres` are the fonts' resource names.
std::string escribir_tramos(const TrabajoTramos& trabajo, std::span<const std::string> nombres, bool& sin_letra);

}  // namespace kiv_pdf_core::editar::aplicar
