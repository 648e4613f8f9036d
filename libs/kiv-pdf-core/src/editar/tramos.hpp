#pragma once
// A rewrite that keeps what the user did not touch. The block's characters are read as the page
// draws them (font, size, colour, rise above the line's baseline); the new text is matched word
// by word against the old one, and every word that stayed keeps its characters' own runs. A word
// the user typed takes the runs of the words it replaced. Each character is written with its own
// font when that font has a code for it, else with another subset of that font's face, else with
// the block's font, else with a substitute: only characters the page's fonts cannot write fall
// back.

#include "editar/bloques.hpp"
#include "editar/escribir_texto.hpp"
#include "editar/glifos.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

// A glyph of the page a character of a rewrite draws again, by the code that drew it.
struct GlifoGuardado {
  // Written with this code (the job's font at the character's `fuente` is the one it belongs to);
  // none for a character the glyph before it draws too (a ligature's further letters), which is
  // not written at all.
  std::optional<CodigoGlifo> codigo;
  float empuje = 0;  // how far beyond the code's width the pen moves on, thousandths of the size
  // How far the pen moves before the glyph (an accent placed over the letter after it),
  // thousandths of its size.
  float previo = 0;
  bool espejo = false;  // drawn mirrored, as the page drew it
  bool ligada() const { return !codigo; }
};

// What the layout keeps of where the page set a character of a rewrite.
struct LugarDePagina {
  // A blank between two words the user left side by side: the room the page gave it, points.
  std::optional<float> hueco;
  // With `hueco`: the blank is in the font and size the page's text has there (the page's space
  // glyph, or the font MuPDF read the gap in), which a gap between words of two fonts writes as a
  // real space.
  bool blanco_de_pagina = false;
  // The first letter of a word the page began a line with, after the word that ended the line
  // before: that line's width as the page drew it. The layout breaks there again while the lines
  // before it are the page's own.
  std::optional<float> salto;
  // The first letter of a word the page began a line with (the block's first line too): where
  // that line starts, x. A line the layout keeps as the page's starts there again, so first-line
  // and hanging indents stay.
  std::optional<float> inicio;
  // With `inicio`: the line of the page that word began (its place in `bases_viejas`).
  std::optional<std::size_t> renglon;
  // A letter the user typed in a letter-spaced line (`Tc`, or a browser placing each glyph): the
  // line's spacing, set after it beyond its width, thousandths of its size.
  float espaciado = 0;
  // A letter of a word the user left as it was: that old word (its place among the block's).
  std::optional<std::size_t> vieja;
};

// One character of a rewrite as it will be written: `fuente` indexes the job's fonts.
struct LetraTramo {
  char32_t c = 0;
  std::size_t fuente = 0;
  float tamano = 12;
  float alto = 1;    // its glyph's height over `tamano` (`alto_de`)
  float subida = 0;  // above the baseline, points
  types::Color color{};
  // A character the user left as it was (or one written by a glyph the page drew): drawn by the
  // page's own glyph.
  std::optional<GlifoGuardado> glifo;
  LugarDePagina lugar;
  // A small capital: drawn as a capital glyph (by its code, or `c` is the capital of the small
  // letter the user typed), it reads as its small letter.
  bool versalita = false;
  // A word the page hyphenated at a line's end, both halves kept side by side: the blank between
  // them (`partida_blanco`) is drawn only as the line break, and the hyphen (`partida_guion`,
  // unless the second half begins with a capital, "Anglo-Saxon") only where a line ends on it;
  // elsewhere the word is written whole.
  bool partida_blanco = false;
  bool partida_guion = false;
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
  // The alignment the block was offered with: a line the page set just so keeps its place only
  // while the user leaves that alignment.
  Alineacion alineacion_pagina = Alineacion::Izquierda;
  // The line of the page each old word of the block was on: a centred, right-aligned or justified
  // line that holds just the words of one of them, each left as it was, stays where the page set
  // it.
  std::vector<std::size_t> renglones_viejos;
  // Where the page began the block's lines after its first, when they hang right of it (a list
  // item's text after its bullet or number): a line the layout breaks anew starts there too.
  std::optional<float> colgante;
  // The baseline of each line of the page, and whether the layout keeps the page's steps between
  // them (the user kept the block's spacing): a line set where the page began one lies that far
  // below the line before it, so a block of lines of several sizes keeps each where it was.
  std::vector<float> bases_viejas;
  bool pasos_de_pagina = false;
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

// A rewritten block with the block it was matched to, read again from the copy.
struct CambioBloque {
  BloqueLeido bloque;
  const BloqueEditado* edicion = nullptr;
  // The reading of its page, shared by the page's blocks: `letras` are its characters, not a copy
  // of them (a line of a million letters would be held twice).
  std::shared_ptr<const LecturaPagina> lectura;
  // Its characters line by line, as that reading has them.
  std::vector<std::span<const CaracterLeido>> letras;
  // How far right a one-line block may grow before it wraps: to the next text on its line, or to
  // the page's right margin (as wide as its left one).
  float limite_derecho = 0;
  // How far left a centred one-line block may grow: to the page's left text margin (the leftmost
  // text's), or short of the nearest text to its left on its line.
  float limite_izquierdo = 0;
  // How far right a ragged block of several lines may grow rather than be set smaller: to the
  // right side of the text just below it that shares its left edge, within `limite_derecho`.
  float limite_columna = 0;
  // The top of the nearest text below it (or the page's bottom edge): its new lines stay above.
  float limite_inferior = 0;
  // The ink of the page's other lines (of its other blocks, offered or not): the new lines' ink
  // keeps off each one the block's own ink did not already touch.
  std::vector<types::RectPt> otras;
};

// The width a block's new text wraps at: 1 point wider than it was read; one line of it first
// grows to its right limit (a centred one both ways from its middle, to the nearer limit), so a
// heading whose new word is wider stays one line instead of wrapping onto the text below.
float ancho_corte(const CambioBloque& cambio, float ancho);

// A rewrite that wraps onto more lines than the block had and would reach the text below, or whose
// ink would reach the page's other text (a larger size growing into the line above, a piece of a
// line wrapping onto the next one), is set smaller, down to 60 % of its size, until it fits; one
// that does not fit even so is refused: new text never lands on the page's other text.
// `lineas(f)` lays the text out at `f` times its size and gives each line's ink.
std::expected<float, EngineError> escala_que_cabe(const CambioBloque& cambio, float base, float interlineado,
                                                  float tamano,
                                                  const std::function<std::vector<types::RectPt>(float)>& lineas);

// The job set at the size `escala_que_cabe` finds, its letters, rises, kept gaps and leading
// scaled alike but for the lines that hold one page line's untouched words; a shrink counts in
// `informe`.
std::expected<void, EngineError> reducir_hasta_que_quepa(TrabajoTramos& trabajo, const CambioBloque& cambio,
                                                         InformeEdicion& informe);

// Each line's ink as the job lays it out, and as the page drew the block's.
std::vector<types::RectPt> tinta_de(const TrabajoTramos& trabajo);
std::vector<types::RectPt> tinta_de(const BloqueTexto& bloque);

// The rewrite of a block whose style the user kept (`texto`, its lines already cut), written run
// by run; none when the user changed the style. A block that had to take a substitute for some
// character counts in `informe`. `deletrea`: the page spells its glyphs out by ActualText.
std::expected<std::optional<TrabajoTramos>, EngineError> trabajo_tramos(pdf_obj* pagina, const CambioBloque& cambio,
                                                                        const std::string& texto, bool deletrea,
                                                                        InformeEdicion& informe);

// The request was cut (its budget, a close) while the rewrite's own loops ran; its caller answers
// why.
EngineError interrumpida();

// The content of the job: one text object, each line placed by its own matrix, each run of one
// font, size, rise and colour shown by its own operators. `nombres` are the fonts' resource names.
std::string escribir_tramos(const TrabajoTramos& trabajo, std::span<const std::string> nombres, bool& sin_letra);

}  // namespace kiv_pdf_core::editar::aplicar
