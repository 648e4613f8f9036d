#pragma once
// MuPDF's lines of a page as the editor reads them. A glyph drawn mirrored (the reversed E of the
// XeTeX logo, which its producer draws by a matrix of its own) comes as a line of its own that
// runs right to left, between the two halves of the line it belongs to: it is read as part of
// that line, so the word it is in stays one word.

#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <vector>

namespace kiv_pdf_core::editar {

// A glyph's quad that lies level on its baseline but runs right to left.
bool espejada(const fz_quad& q);

struct LineaMupdf {
  std::vector<const fz_stext_line*> partes;  // in reading order
  std::size_t bloque = 0;                    // MuPDF's block of its first part (0 for the first block)
  std::vector<std::size_t> bloques;          // every block a part comes from
};

// The text lines of the page in MuPDF's order; a line made of mirrored glyphs only is joined to
// the line just before it and the one just after it (in that order) where it touches them on
// their baseline.
std::vector<LineaMupdf> lineas_mupdf(const fz_stext_page* texto);

}  // namespace kiv_pdf_core::editar
