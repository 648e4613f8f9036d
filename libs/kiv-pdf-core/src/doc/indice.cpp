#include "kiv_pdf_core/doc/indice.hpp"

#include "kiv_pdf_core/json/texto.hpp"

namespace kiv_pdf_core::doc {

namespace {

using Entradas = std::expected<std::vector<types::EntradaIndice>, EngineError>;

// The page an item's link leads to within this document's `paginas` pages, if any.
std::expected<std::optional<std::uint32_t>, EngineError> pagina_de(fz_document* doc, int paginas, const char* uri) {
  if (uri == nullptr || fz_is_external_link(mupdf::contexto(), uri)) return std::nullopt;
  auto lugar = mupdf::llamar(fz_resolve_link, doc, uri, static_cast<float*>(nullptr), static_cast<float*>(nullptr));
  if (!lugar) return std::unexpected(EngineError::desde_mupdf(std::move(lugar.error())));
  if (lugar->chapter < 0) return std::nullopt;
  auto numero = mupdf::llamar(fz_page_number_from_location, doc, *lugar);
  if (!numero) return std::unexpected(EngineError::desde_mupdf(std::move(numero.error())));
  // A link such as "#page=999" resolves past the end: it leads to no page of this document.
  if (*numero < 0 || *numero >= paginas) return std::nullopt;
  return static_cast<std::uint32_t>(*numero);
}

Entradas convertir(fz_document* doc, int paginas, const fz_outline* item) {
  std::vector<types::EntradaIndice> entradas;
  for (; item != nullptr; item = item->next) {
    types::EntradaIndice e;
    e.title = json::utf8_sin_fallos(item->title != nullptr ? item->title : "");
    auto pagina = pagina_de(doc, paginas, item->uri);
    if (!pagina) return std::unexpected(std::move(pagina.error()));
    e.page = *pagina;
    auto hijos = convertir(doc, paginas, item->down);
    if (!hijos) return hijos;
    e.children = std::move(*hijos);
    entradas.push_back(std::move(e));
  }
  return entradas;
}

}  // namespace

Entradas indice(Documento& documento) {
  if (documento.locked) return std::unexpected(EngineError(EngineError::Caso::Locked));
  auto raiz = mupdf::llamar<mupdf::Indice>(fz_load_outline, documento.pdf.fz());
  if (!raiz) return std::unexpected(EngineError::desde_mupdf(std::move(raiz.error())));
  auto paginas = mupdf::llamar(fz_count_pages, documento.pdf.fz());
  if (!paginas) return std::unexpected(EngineError::desde_mupdf(std::move(paginas.error())));
  return convertir(documento.pdf.fz(), *paginas, raiz->get());
}

}  // namespace kiv_pdf_core::doc
