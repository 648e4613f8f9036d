#include "componer/indice.hpp"

#include "componer/comun.hpp"
#include "doc/indice.hpp"

#include <unordered_set>

namespace kiv_pdf_core::componer::detalle {

namespace {

using Iterador = mupdf::Propio<fz_outline_iterator, fz_drop_outline_iterator>;

std::optional<DestinoIndice> destino_de(fz_document* doc, int paginas, const char* uri) {
  if (uri == nullptr || fz_is_external_link(ctx(), uri)) return std::nullopt;
  auto vista = mupdf::llamar(fz_resolve_link_dest, doc, uri);
  if (!vista || vista->loc.chapter < 0 || vista->loc.page < 0) return std::nullopt;
  auto numero = mupdf::llamar(fz_page_number_from_location, doc, vista->loc);
  if (!numero || *numero < 0 || *numero >= paginas) return std::nullopt;
  return DestinoIndice{*vista, static_cast<std::uint32_t>(*numero)};
}

std::string titulo_de(pdf_obj* item) {
  const char* titulo = mupdf::llamar(pdf_dict_get_text_string, item, PDF_NAME(Title)).value_or(nullptr);
  return titulo != nullptr ? titulo : "";
}

// The item's link as MuPDF's own outline gives it: its /Dest, else its /A action.
mupdf::TextoFz uri_de(pdf_document* doc, pdf_obj* item) {
  if (pdf_obj* destino = pdf_dict_get(ctx(), item, PDF_NAME(Dest)))
    return mupdf::TextoFz(mupdf::llamar(pdf_parse_link_dest, doc, destino).value_or(nullptr));
  if (pdf_obj* accion = pdf_dict_get(ctx(), item, PDF_NAME(A)))
    return mupdf::TextoFz(mupdf::llamar(pdf_parse_link_action, doc, accion, -1).value_or(nullptr));
  return nullptr;
}

// One level being read: the next sibling to visit and where its items go.
struct Nivel {
  pdf_obj* item;
  std::vector<ElementoIndice>* destino;
};

// The outline's dictionaries walked on a stack of their own, so a file's nesting never reaches
// the call stack; items deeper than the outline command lists are left out, their ancestors kept,
// and an item met again (a cycle, a shared branch) is not read again.
std::vector<ElementoIndice> leer_indice(pdf_document* pdf, fz_document* doc, int paginas) {
  pdf_obj* raiz = catalogo_de(pdf);
  pdf_obj* primero = pdf_dict_get(ctx(), pdf_dict_get(ctx(), raiz, PDF_NAME(Outlines)), PDF_NAME(First));
  std::vector<ElementoIndice> salida;
  std::vector<Nivel> pila{{primero, &salida}};
  std::unordered_set<int> vistos;
  while (!pila.empty()) {
    pdf_obj* item = pila.back().item;
    if (!pdf_is_dict(ctx(), item) || (pdf_is_indirect(ctx(), item) && !vistos.insert(pdf_to_num(ctx(), item)).second)) {
      pila.pop_back();
      continue;
    }
    pila.back().item = pdf_dict_get(ctx(), item, PDF_NAME(Next));
    ElementoIndice e;
    e.titulo = titulo_de(item);
    const mupdf::TextoFz uri = uri_de(pdf, item);
    if (uri) e.uri = uri.get();
    e.destino = destino_de(doc, paginas, uri.get());
    std::vector<ElementoIndice>& destino = *pila.back().destino;
    destino.push_back(std::move(e));
    // The level's list only grows while it is on top, so the pointer stays valid.
    if (pdf_obj* hijos = pdf_dict_get(ctx(), item, PDF_NAME(First));
        hijos != nullptr && pila.size() < doc::kProfundidadIndice)
      pila.push_back({hijos, &destino.back().hijos});
  }
  return salida;
}

Resultado<void> insertar(fz_outline_iterator* it, const std::string& titulo, const char* uri) {
  fz_outline_item item{const_cast<char*>(titulo.c_str()), const_cast<char*>(uri), 0};
  if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_insert, it, &item)); !r) return fallo(r);
  return {};
}

// A reference of its own to what `valor` refers to; null for a direct value.
Resultado<mupdf::Objeto> referencia_propia(pdf_document* doc, pdf_obj* valor) {
  if (valor == nullptr || !pdf_is_indirect(ctx(), valor)) return mupdf::Objeto();
  return de_mupdf(
      mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc, pdf_to_num(ctx(), valor), pdf_to_gen(ctx(), valor)));
}

// The item whose children `padre` names: the outline's root when null.
pdf_obj* nivel_de(pdf_document* doc, pdf_obj* padre) {
  return padre != nullptr ? padre : pdf_dict_get(ctx(), catalogo_de(doc), PDF_NAME(Outlines));
}

// MuPDF 1.21 counts an object's holders in 16 bits, and its iterator gives every item of a level
// the one reference to their parent that the first holds, and every link to a page the one
// reference the page tree holds: past 32,767 items those were never freed. The item just written
// at the end of `padre`'s children takes references of its own.
Resultado<void> referencias_del_ultimo(pdf_document* doc, pdf_obj* padre) {
  pdf_obj* item = pdf_dict_get(ctx(), nivel_de(doc, padre), PDF_NAME(Last));
  if (!pdf_is_dict(ctx(), item)) return {};
  auto propia = referencia_propia(doc, pdf_dict_get(ctx(), item, PDF_NAME(Parent)));
  if (!propia) return fallo(propia);
  if (*propia)
    if (auto r = poner(item, PDF_NAME(Parent), propia->get()); !r) return r;
  pdf_obj* destino = pdf_dict_get(ctx(), item, PDF_NAME(Dest));
  if (!pdf_is_array(ctx(), destino) || pdf_array_len(ctx(), destino) == 0) return {};
  auto pagina = referencia_propia(doc, pdf_array_get(ctx(), destino, 0));
  if (!pagina) return fallo(pagina);
  if (*pagina)
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_put, destino, 0, pagina->get())); !r) return fallo(r);
  return {};
}

Resultado<void> escribir_nivel(pdf_document* doc, fz_outline_iterator* it, const std::vector<ElementoIndice>& elementos,
                               pdf_obj* padre) {
  for (const auto& e : elementos) {
    // The iterator stays on the free place after the last item, so items go in order.
    if (e.destino) {
      fz_link_dest vista = e.destino->vista;
      vista.loc = fz_make_location(0, static_cast<int>(e.destino->pagina));
      auto uri = de_mupdf(mupdf::llamar(pdf_format_link_uri, vista));
      if (!uri) return fallo(uri);
      const mupdf::TextoFz propio(*uri);
      if (auto r = insertar(it, e.titulo, propio.get()); !r) return r;
    } else {
      if (auto r = insertar(it, e.titulo, e.uri ? e.uri->c_str() : nullptr); !r) return r;
    }
    if (auto r = referencias_del_ultimo(doc, padre); !r) return r;
    if (e.hijos.empty()) continue;
    pdf_obj* item = pdf_resolve_indirect(ctx(), pdf_dict_get(ctx(), nivel_de(doc, padre), PDF_NAME(Last)));
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_prev, it)); !r) return fallo(r);
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_down, it)); !r) return fallo(r);
    if (auto r = escribir_nivel(doc, it, e.hijos, item); !r) return r;
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_up, it)); !r) return fallo(r);
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_next, it)); !r) return fallo(r);
  }
  return {};
}

}  // namespace

std::vector<ElementoIndice> cargar_indice(fz_document* doc) {
  pdf_document* pdf = pdf_document_from_fz_document(ctx(), doc);
  if (pdf == nullptr) return {};
  auto paginas = mupdf::llamar(fz_count_pages, doc);
  if (!paginas) return {};
  return leer_indice(pdf, doc, *paginas);
}

const std::vector<ElementoIndice>* indice_de(Compartido* compartido, types::DocumentId id,
                                             const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto [donde, nuevo] = compartido->indices.try_emplace(id);
  if (nuevo) donde->second = cargar_indice(origen.pdf.fz());
  return &donde->second;
}

Resultado<void> escribir_indice(pdf_document* doc, const std::vector<ElementoIndice>& elementos) {
  auto it = de_mupdf(mupdf::llamar<Iterador>(pdf_new_outline_iterator, doc));
  if (!it) return fallo(it);
  return escribir_nivel(doc, it->get(), elementos, nullptr);
}

}  // namespace kiv_pdf_core::componer::detalle
