#include "doc/lugares_firma.hpp"

#include "kiv_pdf_core/doc/info.hpp"
#include "lugares/buscar.hpp"

#include <algorithm>

namespace kiv_pdf_core::doc {

std::expected<std::vector<types::LugarFirma>, EngineError> lugares_firma(Documento& documento, std::uint32_t desde,
                                                                         std::uint32_t hasta, mupdf::Corte* corte) {
  if (documento.locked) return std::unexpected(EngineError(EngineError::Caso::Locked));
  const auto info = info_documento(documento);
  if (!info) return std::unexpected(info.error().clonar());
  // The description's page count is the one the page tree really backs.
  const std::uint32_t n = info->page_count;
  if (documento.lugares_por_pagina.size() != n) documento.lugares_por_pagina.assign(n, std::nullopt);
  std::vector<types::LugarFirma> resultado;
  for (std::uint32_t i = std::min(desde, n); i < std::min(hasta, n); ++i) {
    auto& casilla = documento.lugares_por_pagina[i];
    if (!casilla) {
      auto hallados = lugares::buscar_lugares(documento.pdf.pdf(), i, corte);
      // A cut page's places are partial: not kept, and the window fails.
      if (corte != nullptr && corte->cortado())
        return std::unexpected(EngineError(EngineError::Caso::Internal, "lectura interrumpida"));
      casilla = std::move(hallados);
    }
    resultado.insert(resultado.end(), casilla->begin(), casilla->end());
  }
  return resultado;
}

}  // namespace kiv_pdf_core::doc
