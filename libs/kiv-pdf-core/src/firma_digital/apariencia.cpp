/*
 * Draws a signature's optional picture and lines of text as a Form XObject and returns it with its
 * box. The text is measured first, because the height its block takes at the bottom decides the
 * room left for the picture. Layout happens in the user's rectangle, with y growing downwards, and
 * the page matrix then carries each item into user space. Content and resources grow side by side
 * as strings and are joined into one stream at the end.
 */
#include "firma_digital/apariencia.hpp"

#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>

namespace kiv_pdf_core::firma_digital {

namespace {

using Caso = EngineError::Caso;
using contenido::numero_pdf;
using contenido::texto_matriz;

// The resource dictionary and the text operators must agree on this name.
constexpr const char* kFuente = "KivHelv";

fz_context* ctx() { return mupdf::contexto(); }

// The object must already be indirect and of generation 0, as newly added ones are.
std::string referencia(pdf_obj* objeto) { return std::to_string(pdf_to_num(ctx(), objeto)) + " 0 R"; }

// Both sides must exceed 1 point. The negated comparisons also turn away inverted rectangles.
bool vacio(const types::RectPt& r) {
  const bool finito = std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
  return !finito || !(r.x1 - r.x0 > 1) || !(r.y1 - r.y0 > 1);
}

// Takes the four corners because the page matrix may rotate or flip them, so two would not be
// known to be the lower left and upper right.
fz_rect caja_usuario(const types::RectPt& r, const fz_matrix& pagina) {
  return contenido::caja_transformada(
      pagina, {fz_point{r.x0, r.y0}, fz_point{r.x1, r.y0}, fz_point{r.x0, r.y1}, fz_point{r.x1, r.y1}});
}

std::string texto_caja(const fz_rect& caja) {
  return "[" + numero_pdf(caja.x0) + " " + numero_pdf(caja.y0) + " " + numero_pdf(caja.x1) + " " + numero_pdf(caja.y1) +
         "]";
}

}  // namespace

MedidaTexto medir_texto(fz_font* helvetica, const types::AparienciaFirma& apariencia) {
  const auto n = static_cast<float>(apariencia.lineas.size());
  if (apariencia.lineas.empty()) return {};
  const auto& r = apariencia.rect;
  const float w = r.x1 - r.x0, h = r.y1 - r.y0;
  // Measured as the line is written: names in capitals are far wider than an average letter.
  float ems = 0;
  for (const auto& linea : apariencia.lineas) ems = std::max(ems, contenido::ancho_texto_fuente(helvetica, linea, 1));
  // Lines without width, such as empty ones, would otherwise divide by zero.
  ems = std::max(ems, 0.1f);
  // A 120 by 50 rectangle with a picture and three lines, the widest 20 ems, leaves 20 points for
  // text: 116 / 20 = 5.8 by width, 20 / 3.6 = 5.56 by height. The smaller wins, and the block is
  // 20 + 2 = 22 high.
  const float alto = apariencia.imagen ? 0.4f * h : h;
  const float por_ancho = (w - 4) / ems;
  const float por_alto = alto / (1.2f * n);
  float f = std::isnan(por_ancho) ? por_alto : std::min(por_ancho, por_alto);
  f = std::max(std::min(f, 10.0f), 3.0f);
  return {f, 1.2f * n * f + 2};
}

std::expected<AparienciaDibujada, EngineError> apariencia_firma(pdf_document* doc,
                                                                const types::AparienciaFirma& apariencia,
                                                                const std::optional<fz_rect>& sobre) {
  auto matriz = contenido::matriz_pagina(doc, apariencia.pagina);
  if (!matriz) return fallo(matriz);
  const auto& r = apariencia.rect;
  if (vacio(r)) return std::unexpected(EngineError(Caso::Internal, "rectángulo de firma vacío"));
  const float w = r.x1 - r.x0;

  // Stays at zero without lines, which leaves the picture the full height.
  MedidaTexto medida;
  if (!apariencia.lineas.empty()) {
    auto helvetica = de_mupdf(mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, "Helvetica"));
    if (!helvetica) return fallo(helvetica);
    medida = medir_texto(helvetica->get(), apariencia);
  }

  std::string contenido, recursos;
  if (apariencia.imagen) {
    auto imagen = contenido::agregar_imagen(doc, *apariencia.imagen);
    if (!imagen) return fallo(imagen);
    const float bh = std::max(r.y1 - medida.alto, r.y0 + 1) - r.y0;
    const float iw = static_cast<float>(std::max(imagen->ancho, 1));
    const float ih = static_cast<float>(std::max(imagen->alto, 1));
    // The smaller scale keeps the proportions, and the picture is centred in what is left. A 200
    // by 100 picture in 120 by 28 gets s = 0.28, so it measures 56 by 28 with 32 points free on
    // either side.
    const float s = std::min(w / iw, bh / ih);
    const float pw = s * iw, ph = s * ih;
    const float izquierda = r.x0 + (w - pw) / 2, arriba = r.y0 + (bh - ph) / 2;
    const types::RectPt caja{izquierda, arriba, izquierda + pw, arriba + ph};
    contenido += "q " + texto_matriz(contenido::matriz_estampa(caja, 0, *matriz)) + " cm /Im Do Q\n";
    recursos += "/XObject << /Im " + referencia(imagen->objeto.get()) + " >>";
  }
  if (!apariencia.lineas.empty()) {
    auto dic = de_mupdf(mupdf::objeto_de_texto(doc, contenido::kFuenteHelvetica));
    if (!dic) return fallo(dic);
    auto fuente = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, dic->get()));
    if (!fuente) return fallo(fuente);
    if (!recursos.empty()) recursos += ' ';
    recursos += "/Font << /" + std::string(kFuente) + " " + referencia(fuente->get()) + " >>";
    const float f = medida.tamano;
    for (std::size_t i = 0; i < apariencia.lineas.size(); ++i) {
      types::TextoFecha punto;
      punto.x = r.x0 + 2;
      // Baselines, with a point of margin above the block. At size 10 two lines make it 26 high,
      // and they sit 15.5 and 3.5 points above the bottom edge.
      punto.y = (r.y1 - medida.alto + 1) + (1.2f * static_cast<float>(i) + 0.95f) * f;
      punto.tamano = f;
      contenido += contenido::linea_texto(kFuente, contenido::matriz_texto(punto, *matriz), apariencia.lineas[i]);
    }
  }

  fz_rect caja = caja_usuario(r, *matriz);
  // Only the box grows; the drawing above was already placed by the user's rectangle.
  if (sobre) caja = fz_union_rect(caja, *sobre);
  std::string rect = texto_caja(caja);
  // There is no Matrix entry, so the form's space is user space; a widget whose Rect equals this
  // BBox shows the drawing without scaling or shifting it.
  auto dic = de_mupdf(mupdf::objeto_de_texto(
      doc, "<< /Type /XObject /Subtype /Form /BBox " + rect + " /Resources << " + recursos + " >> >>"));
  if (!dic) return fallo(dic);
  auto datos = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(contenido.data()), contenido.size()));
  if (!datos) return fallo(datos);
  auto flujo = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, datos->get(), dic->get(), 0));
  if (!flujo) return fallo(flujo);
  return AparienciaDibujada{std::move(rect), caja, std::move(*flujo)};
}

}  // namespace kiv_pdf_core::firma_digital
