/*
 * Loads one page of an open document and reads its structured text, giving up at the first step
 * that fails: loading, checking the content, then extracting the text.
 */
#include "editar/pagina.hpp"

#include "mupdf/contenido_imagen.hpp"
#include "mupdf/de_mupdf.hpp"

namespace kiv_pdf_core::editar {

std::expected<PaginaConTexto, EngineError> texto_de_pagina(const doc::PdfAbierto& documento, std::uint32_t pagina,
                                                           mupdf::Corte* corte) {
  auto cargada = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, documento.fz(), static_cast<int>(pagina)));
  if (!cargada) return fallo(cargada);
  // Runs before extraction, so damaged content ends here as a corruption error carrying the
  // check's own message.
  if (auto r = mupdf::comprobar_contenido(cargada->get()); !r) return std::unexpected(corrupto(std::move(r.error())));
  const fz_stext_options opciones{};
  auto texto = de_mupdf(mupdf::texto_estructurado(cargada->get(), opciones, corte));
  if (!texto) return fallo(texto);
  return PaginaConTexto{std::move(*cargada), std::move(*texto)};
}

}  // namespace kiv_pdf_core::editar
