#pragma once
// Geometry of what a page edit erases: the annotations that erasing covers remove and the bands
// over which the old text of rewritten lines is redacted. Page space, y growing downwards.

#include <concepts>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace kiv_pdf_core::editar::redaccion {

// Whether an annotation rectangle, mapped by the page matrix, overlaps one of the covers by a
// positive amount (boxes that only share an edge do not touch).
bool toca_tapas(fz_rect rect, fz_matrix pagina, std::span<const fz_quad> tapas);

// One flag per annotation dictionary, in order: whether its "Rect" touches a cover. An annotation
// without a readable rectangle of four entries is never touched.
std::vector<bool> anotaciones_tocadas(std::span<pdf_obj* const> anotaciones, fz_matrix pagina,
                                      std::span<const fz_quad> tapas);

// The band of one rewritten line: from 0.55 to 0.2 font sizes above its baseline, 0.1 inside
// each end; none when it is empty or not finite.
std::optional<fz_quad> banda_linea(float tamano, float x0, float x1, float base);

// A rewritten block as the text reader gives it: its font size and its lines.
template <class B>
concept BloqueConLineas = requires(const B& b) {
  { b.tamano } -> std::convertible_to<float>;
  { b.lineas.begin()->rect.x0 } -> std::convertible_to<float>;
  { b.lineas.begin()->rect.x1 } -> std::convertible_to<float>;
  { b.lineas.begin()->base } -> std::convertible_to<float>;
};

// The page's redaction areas: the bands of every line of the blocks, in block and line order,
// then the erasing covers.
template <class Bloques>
  requires BloqueConLineas<std::ranges::range_value_t<Bloques>> std::vector<fz_quad> areas(
      const Bloques& bloques, std::span<const fz_quad> tapas) {
    std::vector<fz_quad> salida;
    for (const auto& bloque : bloques)
      for (const auto& linea : bloque.lineas)
        if (auto banda = banda_linea(bloque.tamano, linea.rect.x0, linea.rect.x1, linea.base)) salida.push_back(*banda);
    salida.insert(salida.end(), tapas.begin(), tapas.end());
    return salida;
  }

}  // namespace kiv_pdf_core::editar::redaccion
