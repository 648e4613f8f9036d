#pragma once
// What a rewrite keeps of the block as the page drew it: its old words, the line of the page each
// is on, where the page broke and began its lines, its letter spacing and small capitals.

#include "editar/tramos.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

struct Vieja {
  const CaracterLeido* letra;
  float subida;
};

// The old words of the block, each character with its rise above its line's main baseline.
std::vector<std::vector<Vieja>> palabras_viejas(const CambioBloque& c, std::vector<std::string>& textos,
                                                std::vector<std::size_t>& lineas_de);

// The line of the page each old word is on: the block's lines that share a baseline side by side
// (a loose line cut at its wide spaces) are one line of the page; lines set one over the other,
// however close (a form's header of a small line over its title), are lines of their own.
std::vector<std::size_t> renglones_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                          const std::vector<std::size_t>& lineas_de, const CambioBloque& c);

// For each old word that begins a line of the page (not the block's first line): the width of
// the line before it, from its first glyph to its last.
std::vector<std::optional<float>> saltos_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                                const std::vector<std::size_t>& renglones);

// The room the page left between glyph `j` of an untouched word and the next glyph the word
// draws, in thousandths of the glyph's size: its kerning (or a raised mark's gap), kept when the
// word is written again.
float interletra(const std::vector<Vieja>& palabra, std::size_t j);

// The spacing the page set the letters of each line of the page with, beyond the font's widths
// and kerning (`Tc`, or a browser placing each glyph), thousandths of the size: the value most of
// the line's gaps between letters share, or 0 when they share none (kerning alone).
std::vector<float> espaciados(const CambioBloque& c, const std::vector<std::vector<Vieja>>& viejas,
                              const std::vector<std::size_t>& lineas_de, const std::vector<std::size_t>& renglones);

// On a page that spells its glyphs out, the largest size each font draws a capital at in the
// block: a smaller capital is a small one, read as its small letter.
std::map<std::string, float> mayores_de(const CambioBloque& c, bool deletrea);

// The small letter an old letter reads as, when it is a small capital.
std::optional<char32_t> pequena_de(const CaracterLeido& l, const std::map<std::string, float>& mayores);

// A list item's label: a bullet, or a number of up to three digits closed by a full stop or a
// parenthesis.
bool rotulo_de_lista(std::string_view palabra);

// Where the block's lines after its first one start, when they hang right of it: where the page
// started its own (every one right of the first line's start), or, on a one-line list item that
// keeps its label, where the item's text starts after the label.
std::optional<float> colgante(const std::vector<std::optional<float>>& inicios,
                              const std::vector<std::size_t>& renglones, const std::vector<std::vector<Vieja>>& viejas,
                              const std::vector<std::string>& textos, const std::vector<Origen>& origenes);

}  // namespace kiv_pdf_core::editar::aplicar
