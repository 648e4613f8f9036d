#pragma once
// The text the editing screen selects between two points of a page, one quad per line.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_pdf_core::editar {

struct CaracterSeleccion {
  fz_quad quad;
  types::RectPt caja;  // least and greatest x and y of the quad
};

// The quads from the character nearest to `a` to the one nearest to `b` (in either order);
// empty when a point is not finite or lies far from every line.
std::expected<std::vector<types::Quad>, EngineError> seleccion_texto(const doc::PdfAbierto& documento,
                                                                     std::uint32_t pagina, types::Punto a,
                                                                     types::Punto b, mupdf::Corte* corte = nullptr);

// (line, character) nearest to the point: among the lines within three line heights (at least
// 36 points) vertically, the nearest box, the first of equals winning.
std::optional<std::pair<std::size_t, std::size_t>> caracter_cercano(
    const std::vector<types::RectPt>& cajas, const std::vector<std::vector<CaracterSeleccion>>& lineas,
    types::Punto punto);

}  // namespace kiv_pdf_core::editar
