#pragma once
// Accents drawn as glyphs of their own. TeX and others draw an accented letter as the accent over
// the letter, two glyphs: the pair reads as the one accented character. The block reader and the
// rewrite's reader join the same pairs, so a block's text is found again on the page.

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace kiv_pdf_core::editar {

struct Acentuadas {
  // For each character, the index of the letter it was joined to, or its own.
  std::vector<std::size_t> de;
  // The character each one reads as once joined (an accented letter's composed character), and
  // its box with its accents'.
  std::vector<char32_t> c;
  std::vector<types::RectPt> cajas;
};

// Whether `c` is an accent that may join a letter: a line without any joins none.
bool es_acento(char32_t c);

// The characters of a line in drawing order with their boxes: a spacing or combining accent whose
// box lies over most of a letter's (the one after it first, then the one before) joins it where
// Unicode composes the two. Linear in the line's length; once `corte` has stopped, nothing more
// is joined.
Acentuadas componer_acentos(std::span<const char32_t> cs, std::span<const types::RectPt> cajas,
                            const mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::editar
