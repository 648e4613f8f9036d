/*
 * Decides which annotations the erasing covers reach and which strip of each rewritten line is
 * redacted. anotaciones_tocadas reads each rectangle and leaves the overlap test to toca_tapas;
 * banda_linea works on its own, from a line's measures.
 */
#include "editar/redaccion.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kiv_pdf_core/mupdf/tolerante.hpp"

namespace kiv_pdf_core::editar::redaccion {

bool toca_tapas(fz_rect rect, fz_matrix m, std::span<const fz_quad> tapas) {
  const std::array<fz_point, 4> esquinas{
      {{rect.x0, rect.y0}, {rect.x1, rect.y0}, {rect.x0, rect.y1}, {rect.x1, rect.y1}}};
  // fmin and fmax ignore a NaN operand, so the first corner replaces these values. All four
  // corners are mapped because a rotating matrix can change which ones are outermost.
  fz_rect caja{NAN, NAN, NAN, NAN};
  for (const auto& p : esquinas) {
    const float x = m.a * p.x + m.c * p.y + m.e;
    const float y = m.b * p.x + m.d * p.y + m.f;
    caja = {std::fmin(caja.x0, x), std::fmin(caja.y0, y), std::fmax(caja.x1, x), std::fmax(caja.y1, y)};
  }
  return std::ranges::any_of(tapas, [&](const fz_quad& t) {
    // Only the upper left and lower right corners of a cover are read, so it is treated as an
    // upright box.
    return caja.x0 < t.lr.x && caja.x1 > t.ul.x && caja.y0 < t.lr.y && caja.y1 > t.ul.y;
  });
}

std::vector<bool> anotaciones_tocadas(std::span<pdf_obj* const> anotaciones, fz_matrix pagina,
                                      std::span<const fz_quad> tapas) {
  std::vector<bool> tocadas;
  for (pdf_obj* anotacion : anotaciones) {
    const auto r = mupdf::tolerante::reales(mupdf::tolerante::valor(anotacion, PDF_NAME(Rect)), 0, 4);
    tocadas.push_back(r && toca_tapas({(*r)[0], (*r)[1], (*r)[2], (*r)[3]}, pagina, tapas));
  }
  return tocadas;
}

// At size 10 on a baseline of 100 the band runs from 94.5 to 98.
std::optional<fz_quad> banda_linea(float tamano, float x0, float x1, float base) {
  const float xa = x0 + 0.1f;
  const float xb = x1 - 0.1f;
  const float ya = base - 0.2f * tamano;
  const float yb = base - 0.55f * tamano;
  const float izquierda = std::fmin(xa, xb), derecha = std::fmax(xa, xb);
  const float arriba = std::fmin(ya, yb), abajo = std::fmax(ya, yb);
  const bool finitos =
      std::isfinite(izquierda) && std::isfinite(derecha) && std::isfinite(arriba) && std::isfinite(abajo);
  if (!finitos || !(izquierda < derecha) || !(arriba < abajo)) return std::nullopt;
  return fz_quad{{izquierda, arriba}, {derecha, arriba}, {izquierda, abajo}, {derecha, abajo}};
}

}  // namespace kiv_pdf_core::editar::redaccion
