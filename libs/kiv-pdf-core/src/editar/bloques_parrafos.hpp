#pragma once
// The lines of a page as the block reader keeps them, and their grouping into paragraphs: one
// block per paragraph, whatever the font's line gap and however MuPDF cut the page into blocks.

#include "editar/lectura.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {

// Its characters are the page's reading's, which outlives the line.
struct LineaLeida {
  std::span<const CaracterLeido> caracteres;
  std::string texto;
  types::RectPt rect;
  float base = 0;
  std::size_t bloque = 0;  // MuPDF's block the line came from
  std::size_t vacias = 0;  // blank lines of that block just before it
};

// The line made of `caracteres` without leading and trailing blanks, on the baseline most of them
// share; none when nothing is left.
bool armar_linea(std::span<const CaracterLeido> caracteres, LineaLeida& linea);

// Whether lines whose middles spread by `medios` and left edges by `izquierdas` are centred ones
// of nearly one width: their middles agree to a fraction of a point while their edges visibly do
// not (a justified paragraph's edges agree as closely as its middles).
bool centrado_fino(float medios, float izquierdas, float tamano);

// The page's lines (in MuPDF's order) as paragraphs, in the order of their first lines. A
// paragraph's lines share a column, a size and a weight and step down regularly, their left
// edges aligned or the first one indented (or their right edges or centres aligned); segments
// of one baseline apart from each other (table cells, a number before its heading, a contents
// line's leaders and page number) are separate paragraphs. No paragraph's box covers text that
// is not its own: another line, or an area in `ilegibles` (text that is not offered); a
// paragraph that would is left out. Once `corte` has stopped, it gives up and returns nothing.
std::vector<std::vector<LineaLeida>> agrupar_parrafos(std::vector<LineaLeida> lineas,
                                                      std::span<const types::RectPt> ilegibles,
                                                      const mupdf::Corte* corte = nullptr);

}  // namespace kiv_pdf_core::editar
