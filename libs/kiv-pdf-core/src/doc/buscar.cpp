/*
 * Searches an open document page by page and gathers the rectangles of the hits under their page
 * index. One budget of rectangles is shared by the whole document and shrinks with each page that
 * has hits, which ends the loop early once it is spent. An error on one page ends the search and
 * discards what was found before it.
 */
#include "doc/buscar.hpp"

#include "doc/paginas.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kiv_pdf_core::doc {

std::expected<std::vector<types::Coincidencia>, EngineError> buscar(Documento& documento, std::string_view texto,
                                                                    mupdf::Corte* corte) {
  const std::string aguja(utf8::recortar_blancos(texto));
  const auto info = info_documento(documento);
  if (!info) return std::unexpected(info.error().clonar());
  std::vector<types::Coincidencia> resultado;
  // A text that is blank after trimming gives an empty result, not an error, though a document
  // that cannot be described has already failed above.
  if (aguja.empty()) return resultado;

  std::vector<fz_quad> quads(kCoincidenciasMaximas);
  int presupuesto = kCoincidenciasMaximas;
  // Each page found in a few steps, even in a tree that is not regrouped.
  const ArbolPrestado arbol(documento.pdf.pdf(), documento.arbol_propio.get());
  for (std::uint32_t i = 0; i < info->page_count && presupuesto > 0; ++i) {
    // Each page has the budget of one page.
    if (corte != nullptr) corte->empezar();
    auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, documento.pdf.fz(), static_cast<int>(i)));
    if (!pagina) return fallo(pagina);
    auto hallados = de_mupdf(mupdf::buscar_en_pagina(pagina->get(), aguja.c_str(), quads.data(), presupuesto, corte));
    if (!hallados) return fallo(hallados);
    pagina->reset();
    // Keeps `n` within the buffer and the budget whatever count comes back, so `quads.at` cannot
    // throw.
    const int n = std::clamp(*hallados, 0, presupuesto);
    if (n == 0) continue;
    types::Coincidencia c{i, {}};
    c.rects.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) c.rects.push_back(caja_de(quads.at(static_cast<std::size_t>(k))));
    resultado.push_back(std::move(c));
    // Counts rectangles, not pages: after 990 on the first page, the next can add at most 10, and
    // then the loop stops.
    presupuesto -= n;
  }
  return resultado;
}

}  // namespace kiv_pdf_core::doc
