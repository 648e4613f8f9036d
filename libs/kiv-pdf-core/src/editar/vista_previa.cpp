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

std::expected<types::PaginaRenderizada, EngineError> vista_previa(Documentos& documentos, types::DocumentId id,
                                                                  std::uint32_t pagina, const Ediciones& ediciones,
                                                                  float escala, mupdf::Corte* corte) {
  const Ediciones suyas = de_la_pagina(ediciones, pagina);
  auto copia = copia_para(documentos, id, suyas);
  if (!copia) return std::unexpected(std::move(copia.error()));
  if (auto hecho = aplicar_en_copia(*copia, suyas, corte); !hecho) return std::unexpected(std::move(hecho.error()));
  return doc::renderizar(copia->pdf, pagina, escala, corte);
}

}  // namespace kiv_pdf_core::editar::aplicar
