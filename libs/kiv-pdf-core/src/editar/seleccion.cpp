/*
 * Turns two points on a page into the quads of the text between them, one per line.
 * seleccion_texto gathers the page's characters and line boxes, asks caracter_cercano for the
 * character nearest each point, and joins the ends of every line in between. The line boxes and
 * the character lists are parallel, so one index serves both.
 */
#include "editar/seleccion.hpp"

#include "editar/pagina.hpp"
#include "mupdf/de_mupdf.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <cmath>

namespace kiv_pdf_core::editar {

namespace {

using types::RectPt;

// Horizontal and vertical distance from the point to the box, 0 inside it.
float distancia(const RectPt& c, types::Punto p) {
  const float dy = std::fmax(p[1] - c.y1, std::fmax(c.y0 - p[1], 0.0f));
  const float dx = std::fmax(p[0] - c.x1, std::fmax(c.x0 - p[0], 0.0f));
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::expected<std::vector<types::Quad>, EngineError> seleccion_texto(const doc::PdfAbierto& documento,
                                                                     std::uint32_t pagina, types::Punto a,
                                                                     types::Punto b, mupdf::Corte* corte) {
  std::vector<types::Quad> quads;
  // A point that is not finite selects nothing; it is not an error, and the page is not even
  // loaded.
  if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(b[0]) || !std::isfinite(b[1])) return quads;
  auto leida = texto_de_pagina(documento, pagina, corte);
  if (!leida) return fallo(leida);
  std::vector<std::vector<CaracterSeleccion>> lineas;
  std::vector<RectPt> cajas;
  for (const fz_stext_block* bloque = leida->texto->first_block; bloque != nullptr; bloque = bloque->next) {
    if (bloque->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = bloque->u.t.first_line; l != nullptr; l = l->next) {
      std::vector<CaracterSeleccion> linea;
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next)
        linea.push_back({ch->quad, caja_de(ch->quad)});
      // Lines without characters are dropped, so front() and size() - 1 are valid on each line
      // kept.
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
  // Pairs compare by line, then by character, so selecting backwards gives the same quads.
  if (*hasta < *desde) std::swap(desde, hasta);
  for (std::size_t l = desde->first; l <= hasta->first; ++l) {
    const auto& linea = lineas[l];
    const fz_quad& primero = linea[l == desde->first ? desde->second : 0].quad;
    const fz_quad& ultimo = linea[l == hasta->first ? hasta->second : linea.size() - 1].quad;
    // Takes the left corners of the first character and the right corners of the last, so a
    // slanted line keeps its slant.
    quads.push_back(
        {primero.ul.x, primero.ul.y, ultimo.ur.x, ultimo.ur.y, primero.ll.x, primero.ll.y, ultimo.lr.x, ultimo.lr.y});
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
    // A line is a candidate only within three times its height, and at least 36, above or below:
    // 36 for a height of 10, 60 for 20. Sideways distance has no limit.
    if (!(dy <= std::fmax(3 * (c.y1 - c.y0), 36.0f))) continue;
    const float d = distancia(c, punto);
    // The strict comparison leaves ties to the earlier line, as the one below does to the earlier
    // character.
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

}  // namespace kiv_pdf_core::editar
