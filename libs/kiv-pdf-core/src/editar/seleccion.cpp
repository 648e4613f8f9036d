#include "editar/seleccion.hpp"

#include "editar/pagina.hpp"
#include "mupdf/de_mupdf.hpp"
#include "types/cajas.hpp"
#include "kiv_pdf_core/doc/renderizar.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace kiv_pdf_core::editar {

namespace {

using types::RectPt;

// Horizontal and vertical distance from the point to the box, 0 inside it.
float distancia(const RectPt& c, types::Punto p) {
  const float dy = std::fmax(p[1] - c.y1, std::fmax(c.y0 - p[1], 0.0f));
  const float dx = std::fmax(p[0] - c.x1, std::fmax(c.x0 - p[0], 0.0f));
  return std::sqrt(dx * dx + dy * dy);
}

int saturado(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

std::expected<PaginaConTexto, EngineError> texto_de_pagina(const doc::PdfAbierto& documento, std::uint32_t pagina,
                                                           mupdf::Corte* corte) {
  auto cargada = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, documento.fz(), static_cast<int>(pagina)));
  if (!cargada) return fallo(cargada);
  const fz_stext_options opciones{};
  auto texto = de_mupdf(mupdf::texto_estructurado(cargada->get(), opciones, corte));
  if (!texto) return fallo(texto);
  return PaginaConTexto{std::move(*cargada), std::move(*texto)};
}

std::expected<std::vector<types::Quad>, EngineError> seleccion_texto(const doc::PdfAbierto& documento,
                                                                     std::uint32_t pagina, types::Punto a,
                                                                     types::Punto b, mupdf::Corte* corte) {
  std::vector<types::Quad> quads;
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) || !std::isfinite(b[1])) return quads;
  auto leida = texto_de_pagina(documento, pagina, corte);
  if (!leida) return fallo(leida);
  std::vector<std::vector<CaracterSeleccion>> lineas;
  std::vector<RectPt> cajas;
  for (const fz_stext_block* bloque = leida->texto->first_block; bloque != nullptr; bloque = bloque->next) {
    if (bloque->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = bloque->u.t.first_line; l != nullptr; l = l->next) {
      std::vector<CaracterSeleccion> linea;
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next) linea.push_back({ch->quad, caja_de(ch->quad)});
      if (linea.empty()) continue;
      RectPt caja = linea.front().caja;
      for (const auto& c : linea) caja = unir(caja, c.caja);
      cajas.push_back(caja);
      lineas.push_back(std::move(linea));
    }
  }
  auto desde = caracter_cercano(cajas, lineas, a);
  auto hasta = caracter_cercano(cajas, lineas, b);
  if (!desde || !hasta) return quads;
  if (*hasta < *desde) std::swap(desde, hasta);
  for (std::size_t l = desde->first; l <= hasta->first; ++l) {
    const auto& linea = lineas[l];
    const fz_quad& primero = linea[l == desde->first ? desde->second : 0].quad;
    const fz_quad& ultimo = linea[l == hasta->first ? hasta->second : linea.size() - 1].quad;
    quads.push_back({primero.ul.x, primero.ul.y, ultimo.ur.x, ultimo.ur.y, primero.ll.x, primero.ll.y, ultimo.lr.x,
                     ultimo.lr.y});
  }
  return quads;
}

std::optional<std::pair<std::size_t, std::size_t>> caracter_cercano(
    const std::vector<RectPt>& cajas, const std::vector<std::vector<CaracterSeleccion>>& lineas, types::Punto punto) {
  std::optional<std::size_t> mejor;
  float menor = 0;
  for (std::size_t i = 0; i < cajas.size() && i < lineas.size(); ++i) {
    const RectPt& c = cajas[i];
    const float dy = std::fmax(punto[1] - c.y1, std::fmax(c.y0 - punto[1], 0.0f));
    if (!(dy <= std::fmax(3 * (c.y1 - c.y0), 36.0f))) continue;
    const float d = distancia(c, punto);
    if (!mejor || d < menor) mejor = i, menor = d;
  }
  if (!mejor) return std::nullopt;
  const auto& linea = lineas[*mejor];
  if (linea.size() <= 1) return std::pair{*mejor, std::size_t{0}};
  std::size_t elegido = 0;
  float cerca = distancia(linea[0].caja, punto);
  for (std::size_t k = 1; k < linea.size(); ++k) {
    const float d = distancia(linea[k].caja, punto);
    if (d < cerca) elegido = k, cerca = d;
  }
  return std::pair{*mejor, elegido};
}

std::expected<PaginaDibujada, EngineError> dibujar_para_leer(fz_page* pagina, mupdf::Corte* corte) {
  auto caja = de_mupdf(mupdf::llamar(fz_bound_page, pagina));
  if (!caja) return fallo(caja);
  const float escala = std::min(1.0f, doc::escala_maxima(caja->x1 - caja->x0, caja->y1 - caja->y0));
  auto imagen = de_mupdf(mupdf::dibujar_pagina(pagina, escala, corte));
  if (!imagen) return fallo(imagen);
  return PaginaDibujada{std::move(*imagen), escala};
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
  const int izquierda = saturado(std::floor((double(std::fmin(r.x0, r.x1)) - 3) * e) - ox);
  const int derecha = saturado(std::floor((double(std::fmax(r.x0, r.x1)) + 3) * e) - ox);
  const int arriba = saturado(std::floor((double(std::fmin(r.y0, r.y1)) - 3) * e) - oy);
  const int abajo = saturado(std::floor((double(std::fmax(r.y0, r.y1)) + 3) * e) - oy);
  std::unordered_map<std::uint32_t, std::uint32_t> cuenta;
  const auto contar = [&](int fila, int columna) {
    const unsigned char* p = muestras + fila * paso + std::ptrdiff_t{columna} * 3;
    ++cuenta[std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]];
  };
  for (int fila : {arriba, abajo}) {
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
  const auto mejor = std::ranges::max_element(cuenta, {}, clave)->first;
  return {static_cast<std::uint8_t>(mejor >> 16), static_cast<std::uint8_t>(mejor >> 8), static_cast<std::uint8_t>(mejor)};
}

}  // namespace kiv_pdf_core::editar
