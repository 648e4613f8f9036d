#include "doc/indice.hpp"

#include "kiv_pdf_core/json/texto.hpp"
#include "mupdf/de_mupdf.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kiv_pdf_core::doc {

namespace {

using Entradas = std::expected<std::vector<types::EntradaIndice>, EngineError>;

// The page an item's link leads to within this document's `paginas` pages, if any.
std::expected<std::optional<std::uint32_t>, EngineError> pagina_de(fz_document* doc, int paginas, const char* uri) {
  if (uri == nullptr || fz_is_external_link(mupdf::contexto(), uri)) return std::nullopt;
  auto lugar =
      de_mupdf(mupdf::llamar(fz_resolve_link, doc, uri, static_cast<float*>(nullptr), static_cast<float*>(nullptr)));
  if (!lugar) return fallo(lugar);
  if (lugar->chapter < 0) return std::nullopt;
  auto numero = de_mupdf(mupdf::llamar(fz_page_number_from_location, doc, *lugar));
  if (!numero) return fallo(numero);
  // A link such as "#page=999" resolves past the end: it leads to no page of this document.
  if (*numero < 0 || *numero >= paginas) return std::nullopt;
  return static_cast<std::uint32_t>(*numero);
}

// The item's link as MuPDF writes it for its own outline: its /Dest, else its /A action. A link
// that MuPDF cannot write (its page is not where its /Parent says) leads nowhere, as a broken
// link does, instead of taking the whole outline with it; only a lack of memory fails.
std::expected<mupdf::TextoFz, EngineError> enlace_de(pdf_document* doc, pdf_obj* item) {
  fz_context* ctx = mupdf::contexto();
  std::expected<char*, mupdf::Fallo> uri = nullptr;
  if (pdf_obj* destino = pdf_dict_get(ctx, item, PDF_NAME(Dest)))
    uri = mupdf::llamar(pdf_parse_link_dest, doc, destino);
  else if (pdf_obj* accion = pdf_dict_get(ctx, item, PDF_NAME(A)))
    uri = mupdf::llamar(pdf_parse_link_action, doc, accion, -1);
  if (!uri && uri.error().codigo == FZ_ERROR_MEMORY)
    return std::unexpected(EngineError::desde_mupdf(std::move(uri.error())));
  return mupdf::TextoFz(uri.value_or(nullptr));
}

// The page object an item's link names directly: the first element of its explicit
// destination (/Dest, else a GoTo action's /D), when that is a reference; 0 otherwise.
int pagina_nombrada(pdf_obj* item) {
  fz_context* ctx = mupdf::contexto();
  pdf_obj* destino = pdf_dict_get(ctx, item, PDF_NAME(Dest));
  if (destino == nullptr) {
    pdf_obj* accion = pdf_dict_get(ctx, item, PDF_NAME(A));
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, accion, PDF_NAME(S)), PDF_NAME(GoTo))) return 0;
    destino = pdf_dict_get(ctx, accion, PDF_NAME(D));
  }
  if (!pdf_is_array(ctx, destino)) return 0;
  pdf_obj* pagina = pdf_array_get(ctx, destino, 0);
  return pdf_is_indirect(ctx, pagina) ? pdf_to_num(ctx, pagina) : 0;
}

// The pages found for the page objects named so far. MuPDF finds the page of a page object by
// walking the page tree (twice: once to write the link, once to resolve it), over up to a
// thousand kids a level; an outline of 100,000 items over a long document would repeat that
// walk for each of them, while such a link's page depends only on the object it names.
using PaginasVistas = std::unordered_map<int, std::optional<std::uint32_t>>;

std::expected<std::optional<std::uint32_t>, EngineError> pagina_del_item(Documento& documento, int paginas,
                                                                         pdf_obj* item, PaginasVistas& vistas) {
  const int nombrada = pagina_nombrada(item);
  if (nombrada > 0)
    if (const auto hallada = vistas.find(nombrada); hallada != vistas.end()) return hallada->second;
  auto enlace = enlace_de(documento.pdf.pdf(), item);
  if (!enlace) return std::unexpected(std::move(enlace.error()));
  auto pagina = pagina_de(documento.pdf.fz(), paginas, enlace->get());
  if (!pagina) return std::unexpected(std::move(pagina.error()));
  if (nombrada > 0) vistas.emplace(nombrada, *pagina);
  return *pagina;
}

std::expected<types::EntradaIndice, EngineError> entrada(Documento& documento, int paginas, pdf_obj* item,
                                                         PaginasVistas& vistas) {
  types::EntradaIndice e;
  auto titulo = de_mupdf(mupdf::llamar(pdf_dict_get_text_string, item, PDF_NAME(Title)));
  if (!titulo) return fallo(titulo);
  e.title = json::utf8_sin_fallos(*titulo != nullptr ? *titulo : "");
  auto pagina = pagina_del_item(documento, paginas, item, vistas);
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
  auto paginas = de_mupdf(mupdf::llamar(fz_count_pages, documento.pdf.fz()));
  if (!paginas) return fallo(paginas);
  fz_context* ctx = mupdf::contexto();
  pdf_obj* raiz = pdf_dict_get(ctx, pdf_trailer(ctx, documento.pdf.pdf()), PDF_NAME(Root));
  pdf_obj* primero = pdf_dict_get(ctx, pdf_dict_get(ctx, raiz, PDF_NAME(Outlines)), PDF_NAME(First));

  std::vector<types::EntradaIndice> entradas;
  // Children go on a stack of their own instead of the call stack, so a file's nesting never
  // reaches it; the pointers stay valid because a level's list only grows while it is on top.
  std::vector<Nivel> pila{{primero, &entradas}};
  std::unordered_set<int> vistos;
  PaginasVistas paginas_vistas;
  while (!pila.empty()) {
    pdf_obj* item = pila.back().item;
    if (!pdf_is_dict(ctx, item) || (pdf_is_indirect(ctx, item) && !vistos.insert(pdf_to_num(ctx, item)).second)) {
      pila.pop_back();
      continue;
    }
    pila.back().item = pdf_dict_get(ctx, item, PDF_NAME(Next));
    auto e = entrada(documento, *paginas, item, paginas_vistas);
    if (!e) return std::unexpected(std::move(e.error()));
    std::vector<types::EntradaIndice>& destino = *pila.back().destino;
    destino.push_back(std::move(*e));
    if (pdf_obj* hijos = pdf_dict_get(ctx, item, PDF_NAME(First)); hijos != nullptr && pila.size() < kProfundidadIndice)
      pila.push_back({hijos, &destino.back().children});
  }
  return entradas;
}

}  // namespace kiv_pdf_core::doc
