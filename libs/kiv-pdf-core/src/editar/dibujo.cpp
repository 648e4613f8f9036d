/*
 * Draws a page into an RGB pixmap and finds the commonest colour just around a rectangle. Drawing
 * measures the page, settles a scale, reserves memory and only then renders, handing reservation,
 * picture and scale back together. The colour search needs that same scale to turn page points
 * into pixels.
 */
#include "editar/dibujo.hpp"

#include "kiv_pdf_core/doc/renderizar.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace kiv_pdf_core::editar {

namespace {

using types::RectPt;

// Casting a double outside int's range is undefined behaviour, so a far-off coordinate stops at
// the int limit and a NaN becomes 0.
int saturado(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

std::expected<PaginaDibujada, EngineError> dibujar_para_leer(fz_page* pagina, mupdf::Corte* corte) {
  auto caja = de_mupdf(mupdf::llamar(fz_bound_page, pagina));
  if (!caja) return fallo(caja);
  // The cap only ever shrinks: a maximum of 3 still draws at 1, a maximum of 0.5 draws at 0.5.
  const float escala = std::min(1.0f, doc::escala_maxima(caja->x1 - caja->x0, caja->y1 - caja->y0));
  auto reserva = doc::reservar_dibujo(*caja, escala, 1, corte);
  if (!reserva) return std::unexpected(std::move(reserva.error()));
  auto imagen = de_mupdf(mupdf::dibujar_pagina(pagina, escala, corte));
  if (!imagen) return fallo(imagen);
  return PaginaDibujada{std::move(*reserva), std::move(*imagen), escala};
}

std::expected<PaginaDibujada, EngineError> renderizar_pagina(const doc::PdfAbierto& documento, std::uint32_t pagina,
                                                             mupdf::Corte* corte) {
  auto cargada = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, documento.fz(), static_cast<int>(pagina)));
  if (!cargada) return fallo(cargada);
  return dibujar_para_leer(cargada->get(), corte);
}

types::Color color_dominante(fz_pixmap* imagen, const RectPt& r, float escala) {
  constexpr types::Color kBlanco{255, 255, 255};
  if (!std::isfinite(escala) || !(escala > 0)) escala = 1;
  if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) return kBlanco;
  fz_context* ctx = mupdf::contexto();
  const int ox = fz_pixmap_x(ctx, imagen), oy = fz_pixmap_y(ctx, imagen);
  const int ancho = fz_pixmap_width(ctx, imagen), alto = fz_pixmap_height(ctx, imagen);
  const std::ptrdiff_t paso = fz_pixmap_stride(ctx, imagen);
  const unsigned char* muestras = fz_pixmap_samples(ctx, imagen);
  // The outline lies 3 points outside the rectangle, whatever the picture's pixels per point.
  const double e = escala;
  // Page edges become pixel indices relative to the pixmap's own origin: with x from 10 to 50,
  // scale 0.5 and origin 0, the columns are floor(3.5) = 3 and floor(26.5) = 26.
  const int izquierda = saturado(std::floor((double(std::fmin(r.x0, r.x1)) - 3) * e) - ox);
  const int derecha = saturado(std::floor((double(std::fmax(r.x0, r.x1)) + 3) * e) - ox);
  const int arriba = saturado(std::floor((double(std::fmin(r.y0, r.y1)) - 3) * e) - oy);
  const int abajo = saturado(std::floor((double(std::fmax(r.y0, r.y1)) + 3) * e) - oy);
  std::unordered_map<std::uint32_t, std::uint32_t> cuenta;
  const auto contar = [&](int fila, int columna) {
    // Three bytes a pixel, so the pixmap must be RGB without alpha; the callers below keep row and
    // column inside it.
    const unsigned char* p = muestras + fila * paso + std::ptrdiff_t{columna} * 3;
    ++cuenta[std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]];
  };
  for (int fila : {arriba, abajo}) {
    // A side that falls off the picture is skipped, not moved to the border, so pixels elsewhere
    // never stand in for it.
    if (fila < 0 || fila >= alto) continue;
    for (int x = std::max(izquierda, 0); x <= std::min(derecha, ancho - 1); ++x) contar(fila, x);
  }
  for (int columna : {izquierda, derecha}) {
    if (columna < 0 || columna >= ancho) continue;
    for (int y = std::max(arriba, 0); y <= std::min(abajo, alto - 1); ++y) contar(y, columna);
  }
  if (cuenta.empty()) return kBlanco;
  // Count, then sum of channels, then red, green, blue: independent of the map's order.
  const auto clave = [](const std::pair<const std::uint32_t, std::uint32_t>& e) {
    const std::uint32_t c = e.first;
    return std::tuple{e.second, (c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF), c};
  };
  // Map keys are distinct, so no two entries tie completely: with equal counts, 0xFF0000 and
  // 0x0000FF both sum to 255 and red wins on the packed value.
  const auto mejor = std::ranges::max_element(cuenta, {}, clave)->first;
  return {static_cast<std::uint8_t>(mejor >> 16), static_cast<std::uint8_t>(mejor >> 8),
          static_cast<std::uint8_t>(mejor)};
}

}  // namespace kiv_pdf_core::editar
