#include "doc/indice.hpp"

#include "kiv_pdf_core/json/texto.hpp"

#include <unordered_set>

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

// The item's link as MuPDF writes it for its own outline: its /Dest, else its /A action.
std::expected<mupdf::TextoFz, EngineError> enlace_de(pdf_document* doc, pdf_obj* item) {
  fz_context* ctx = mupdf::contexto();
  std::expected<char*, mupdf::Fallo> uri = nullptr;
  if (pdf_obj* destino = pdf_dict_get(ctx, item, PDF_NAME(Dest)))
    uri = mupdf::llamar(pdf_parse_link_dest, doc, destino);
  else if (pdf_obj* accion = pdf_dict_get(ctx, item, PDF_NAME(A)))
    uri = mupdf::llamar(pdf_parse_link_action, doc, accion, -1);
  if (!uri) return std::unexpected(EngineError::desde_mupdf(std::move(uri.error())));
  return mupdf::TextoFz(*uri);
}

std::expected<types::EntradaIndice, EngineError> entrada(Documento& documento, int paginas, pdf_obj* item) {
  types::EntradaIndice e;
  auto titulo = mupdf::llamar(pdf_dict_get_text_string, item, PDF_NAME(Title));
  if (!titulo) return std::unexpected(EngineError::desde_mupdf(std::move(titulo.error())));
  e.title = json::utf8_sin_fallos(*titulo != nullptr ? *titulo : "");
  auto enlace = enlace_de(documento.pdf.pdf(), item);
  if (!enlace) return std::unexpected(std::move(enlace.error()));
  auto pagina = pagina_de(documento.pdf.fz(), paginas, enlace->get());
  if (!pagina) return std::unexpected(std::move(pagina.error()));
  e.page = *pagina;
  return e;
}

// One level being listed: the next sibling to visit and where its entries go.
struct Nivel {
  pdf_obj* item;
  std::vector<types::EntradaIndice>* destino;
};

}  // namespace

Entradas indice(Documento& documento) {
  if (documento.locked) return std::unexpected(EngineError(EngineError::Caso::Locked));
  auto paginas = mupdf::llamar(fz_count_pages, documento.pdf.fz());
  if (!paginas) return std::unexpected(EngineError::desde_mupdf(std::move(paginas.error())));
  fz_context* ctx = mupdf::contexto();
  pdf_obj* raiz = pdf_dict_get(ctx, pdf_trailer(ctx, documento.pdf.pdf()), PDF_NAME(Root));
  pdf_obj* primero = pdf_dict_get(ctx, pdf_dict_get(ctx, raiz, PDF_NAME(Outlines)), PDF_NAME(First));

  std::vector<types::EntradaIndice> entradas;
  // Children go on a stack of their own instead of the call stack, so a file's nesting never
  // reaches it; the pointers stay valid because a level's list only grows while it is on top.
  std::vector<Nivel> pila{{primero, &entradas}};
  std::unordered_set<int> vistos;
  while (!pila.empty()) {
    pdf_obj* item = pila.back().item;
    if (!pdf_is_dict(ctx, item) || (pdf_is_indirect(ctx, item) && !vistos.insert(pdf_to_num(ctx, item)).second)) {
      pila.pop_back();
      continue;
    }
    pila.back().item = pdf_dict_get(ctx, item, PDF_NAME(Next));
    auto e = entrada(documento, *paginas, item);
    if (!e) return std::unexpected(std::move(e.error()));
    std::vector<types::EntradaIndice>& destino = *pila.back().destino;
    destino.push_back(std::move(*e));
    if (pdf_obj* hijos = pdf_dict_get(ctx, item, PDF_NAME(First)); hijos != nullptr && pila.size() < kProfundidadIndice)
      pila.push_back({hijos, &destino.back().children});
  }
  return entradas;
}

}  // namespace kiv_pdf_core::doc
