#pragma once
// The paragraphs of a page as the editing screen offers them for rewriting: their lines, text,
// dominant style, inferred alignment and line spacing, the characters their own font can write
// again, and the colour of the page around them.

#include "editar/glifos.hpp"
#include "editar/lectura.hpp"
#include "editar/pagina.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {

// A block as the edit reads it again: with the font name exactly as MuPDF reports it (subset
// tag included, empty without a font), to find that font among the page's resources.
// Its lines are where `lugares` says in the reading of the page they were made from.
struct LugarLinea {
  std::size_t linea = 0;             // the reading's line
  std::size_t desde = 0, hasta = 0;  // its characters [desde, hasta)
};
struct BloqueLeido {
  BloqueTexto bloque;
  std::string nombre_fuente;
  std::vector<LugarLinea> lugares;  // one per line of the block
};

// A page's blocks with the one reading of its characters they come from.
struct BloquesConLectura {
  LecturaPagina lectura;
  std::vector<BloqueLeido> bloques;
};

// Whether the blocks read get the colour around them, which takes drawing the page: the editing
// screen shows it, an edit matching its blocks again does not need it.
enum class Fondo { Leer, Omitir };

// The page's blocks in MuPDF's order; the page index must be below the page count. Rotated
// text is left out; text drawn unseen (`TintaPagina`) comes after the blocks offered, as blocks
// `retenido` whose rewrite is refused. A page without offered text is not rendered, nor one read
// with `Fondo::Omitir` (its blocks' `fondo` is then black).
// `corte` stops the page's extraction, the reading and grouping of its lines and its drawing; a
// stopped read fails.
std::expected<std::vector<BloqueLeido>, EngineError> leer_bloques(const doc::PdfAbierto& documento,
                                                                  std::uint32_t pagina, mupdf::Corte* corte = nullptr,
                                                                  Fondo fondo = Fondo::Leer);
// The same from the page's text as texto_de_pagina read it.
std::expected<std::vector<BloqueLeido>, EngineError> leer_bloques(const PaginaConTexto& leida, std::uint32_t pagina,
                                                                  mupdf::Corte* corte, Fondo fondo);
// The same with the reading kept, each character with the code of its glyph as `glifos` has it.
std::expected<BloquesConLectura, EngineError> leer_bloques_con_lectura(const PaginaConTexto& leida,
                                                                       std::uint32_t pagina, mupdf::Corte* corte,
                                                                       Fondo fondo, const GlifosPagina* glifos);
std::expected<std::vector<BloqueTexto>, EngineError> bloques_texto(const doc::PdfAbierto& documento,
                                                                   std::uint32_t pagina, mupdf::Corte* corte = nullptr);

// The characters of each line of the block, in the reading it came from: only while that lives.
std::vector<std::span<const CaracterLeido>> caracteres_de(const LecturaPagina& lectura, const BloqueLeido& bloque);

// Small capitals as a browser sets them: a capital glyph drawn at under nine tenths of the largest
// size its font draws capitals at in the block, which a page that spells its glyphs out by
// ActualText gives as its small letter. The small letter a capital of size `tamano` reads as;
// none for another character (Latin capitals of ASCII and Latin-1 only) or a full capital.
std::optional<char32_t> minuscula_de(char32_t c);
std::optional<char32_t> versalita(char32_t c, float tamano, float mayor);

// Greatest minus least of the values that are numbers; NaN when none is.
float dispersion(std::span<const float> valores);

}  // namespace kiv_pdf_core::editar
