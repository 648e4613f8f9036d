#include "kiv_pdf_core/doc/renderizar.hpp"

#include "kiv_pdf_core/doc/info.hpp"

#include "doc/paginas.hpp"
#include "mupdf/contenido_imagen.hpp"
#include "mupdf/danos.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv_pdf_core::doc {

namespace {

std::uint32_t pixeles(int n) { return static_cast<std::uint32_t>(std::max(n, 0)); }

}  // namespace

float escala_maxima(float ancho_pt, float alto_pt) {
  const float area = std::max(ancho_pt * alto_pt, 1.0f);
  return static_cast<float>(std::sqrt(kPixelesPagina / static_cast<double>(area))) * 0.999f;
}

std::expected<mupdf::ReservaMemoria, EngineError> reservar_dibujo(const fz_rect& caja, float escala, int copias,
                                                                  mupdf::Corte* corte) {
  const double pixeles =
      std::ceil(std::fmax(caja.x1 - caja.x0, 0) * escala + 1) * std::ceil(std::fmax(caja.y1 - caja.y0, 0) * escala + 1);
  auto reserva = de_mupdf(
      mupdf::reservar_memoria(static_cast<std::size_t>(std::fmin(pixeles, kPixelesPagina * 1.01) * 3 * copias), corte));
  if (!reserva) return fallo(reserva);
  return std::move(*reserva);
}

std::expected<types::PaginaRenderizada, EngineError> renderizar(Documento& documento, std::uint32_t pagina,
                                                                float escala, mupdf::Corte* corte) {
  const auto info = info_documento(documento);
  if (!info) return std::unexpected(info.error().clonar());
  if (pagina >= info->page_count) return std::unexpected(EngineError::page_out_of_range(pagina, info->page_count));
  // A page the tree names but the file lacks (a file cut short) is an error, never drawn as a blank page.
  if (auto objeto = objeto_pagina(documento.pdf.pdf(), pagina); !objeto)
    return std::unexpected(std::move(objeto.error()));
  return renderizar(documento.pdf, pagina, escala, corte);
}

std::expected<types::PaginaRenderizada, EngineError> renderizar(const PdfAbierto& pdf, std::uint32_t pagina,
                                                                float escala, mupdf::Corte* corte) {
  // The page's objects are loaded as it is loaded (its resources are looked through for transparency)
  // and drawn: what fails to load then is left out of the picture.
  const auto danos = mupdf::danos_leidos();
  // Below the page count, which MuPDF gave as an int.
  auto cargada = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, pdf.fz(), static_cast<int>(pagina)));
  if (!cargada) return fallo(cargada);
  if (auto r = mupdf::comprobar_contenido(cargada->get()); !r) return std::unexpected(corrupto(std::move(r.error())));
  auto caja = de_mupdf(mupdf::llamar(fz_bound_page, cargada->get()));
  if (!caja) return fallo(caja);
  escala = std::min(escala, escala_maxima(caja->x1 - caja->x0, caja->y1 - caja->y0));

  // The picture's samples and, at worst, a PNG as large, held until the PNG is made.
  auto reserva = reservar_dibujo(*caja, escala, 2, corte);
  if (!reserva) return std::unexpected(std::move(reserva.error()));
  auto pixmap = de_mupdf(mupdf::dibujar_pagina(cargada->get(), escala, corte));
  if (!pixmap) return fallo(pixmap);
  types::PaginaRenderizada r;
  r.danado = mupdf::danos_leidos() != danos;
  if (auto hecho = de_mupdf(mupdf::escribir_png(pixmap->get(), r.png)); !hecho) return fallo(hecho);
  r.png.shrink_to_fit();
  fz_context* ctx = mupdf::contexto();
  r.ancho = pixeles(fz_pixmap_width(ctx, pixmap->get()));
  r.alto = pixeles(fz_pixmap_height(ctx, pixmap->get()));
  return r;
}

}  // namespace kiv_pdf_core::doc
