/*
 * Draws one page as a set of edits would leave it: the set is cut down to that page, applied to a
 * copy of the document, and the copy's page is rendered. The first step that fails ends the chain
 * with its own error, so a picture is returned only together with the report of the rewrite behind
 * it.
 */
#include "editar/vista_previa.hpp"

#include "kiv_pdf_core/doc/renderizar.hpp"

namespace kiv_pdf_core::editar::aplicar {

Ediciones de_la_pagina(const Ediciones& e, std::uint32_t pagina) {
  Ediciones suyas;
  for (const auto& t : e.textos)
    if (t.pagina == pagina) suyas.textos.push_back(t);
  for (const auto& b : e.bloques)
    if (b.pagina == pagina) suyas.bloques.push_back(b);
  for (const auto& t : e.tapas)
    if (t.pagina == pagina) suyas.tapas.push_back(t);
  return suyas;
}

std::expected<VistaEdicion, EngineError> vista_previa(Documentos& documentos, types::DocumentId id,
                                                      std::uint32_t pagina, const Ediciones& ediciones, float escala,
                                                      mupdf::Corte* corte) {
  const Ediciones suyas = de_la_pagina(ediciones, pagina);
  auto copia = copia_para(documentos, id, suyas);
  if (!copia) return std::unexpected(std::move(copia.error()));
  auto informe = aplicar_en_copia(*copia, suyas, corte);
  if (!informe) return std::unexpected(std::move(informe.error()));
  // One cut serves both the rewrite and the drawing, so its deadline spans the two.
  auto dibujo = doc::renderizar(copia->pdf, pagina, escala, corte);
  if (!dibujo) return std::unexpected(std::move(dibujo.error()));
  return VistaEdicion{std::move(*dibujo), std::move(*informe)};
}

}  // namespace kiv_pdf_core::editar::aplicar
