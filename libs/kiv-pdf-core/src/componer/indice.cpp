#include "componer/indice.hpp"

#include "componer/comun.hpp"

namespace kiv_pdf_core::componer::detalle {

namespace {

using Iterador = mupdf::Propio<fz_outline_iterator, fz_drop_outline_iterator>;

struct SoltarTexto {
  void operator()(char* p) const noexcept { fz_free(mupdf::contexto(), p); }
};
using TextoMupdf = std::unique_ptr<char, SoltarTexto>;

std::optional<DestinoIndice> destino_de(fz_document* doc, int paginas, const char* uri) {
  if (uri == nullptr || fz_is_external_link(ctx(), uri)) return std::nullopt;
  auto vista = mupdf::llamar(fz_resolve_link_dest, doc, uri);
  if (!vista || vista->loc.chapter < 0 || vista->loc.page < 0) return std::nullopt;
  auto numero = mupdf::llamar(fz_page_number_from_location, doc, vista->loc);
  if (!numero || *numero < 0 || *numero >= paginas) return std::nullopt;
  return DestinoIndice{*vista, static_cast<std::uint32_t>(*numero)};
}

std::vector<ElementoIndice> convertir(fz_document* doc, int paginas, const fz_outline* item) {
  std::vector<ElementoIndice> salida;
  for (; item != nullptr; item = item->next) {
    ElementoIndice e;
    e.titulo = item->title != nullptr ? item->title : "";
    if (item->uri != nullptr) e.uri = item->uri;
    e.destino = destino_de(doc, paginas, item->uri);
    e.hijos = convertir(doc, paginas, item->down);
    salida.push_back(std::move(e));
  }
  return salida;
}

Resultado<void> insertar(fz_outline_iterator* it, const std::string& titulo, const char* uri) {
  fz_outline_item item{const_cast<char*>(titulo.c_str()), const_cast<char*>(uri), 0};
  if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_insert, it, &item)); !r) return fallo(r);
  return {};
}

Resultado<void> escribir_nivel(pdf_document* doc, fz_outline_iterator* it, const std::vector<ElementoIndice>& elementos) {
  for (const auto& e : elementos) {
    // The iterator stays on the free place after the last item, so items go in order.
    if (e.destino) {
      fz_link_dest vista = e.destino->vista;
      vista.loc = fz_make_location(0, static_cast<int>(e.destino->pagina));
      auto uri = de_mupdf(mupdf::llamar(pdf_format_link_uri, vista));
      if (!uri) return fallo(uri);
      const TextoMupdf propio(*uri);
      if (auto r = insertar(it, e.titulo, propio.get()); !r) return r;
    } else {
      if (auto r = insertar(it, e.titulo, e.uri ? e.uri->c_str() : nullptr); !r) return r;
    }
    if (e.hijos.empty()) continue;
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_prev, it)); !r) return fallo(r);
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_down, it)); !r) return fallo(r);
    if (auto r = escribir_nivel(doc, it, e.hijos); !r) return r;
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_up, it)); !r) return fallo(r);
    if (auto r = de_mupdf(mupdf::llamar(fz_outline_iterator_next, it)); !r) return fallo(r);
  }
  return {};
}

}  // namespace

std::vector<ElementoIndice> cargar_indice(fz_document* doc) {
  auto raiz = mupdf::llamar<mupdf::Indice>(fz_load_outline, doc);
  if (!raiz) return {};
  auto paginas = mupdf::llamar(fz_count_pages, doc);
  if (!paginas) return {};
  return convertir(doc, *paginas, raiz->get());
}

const std::vector<ElementoIndice>* indice_de(Compartido* compartido, types::DocumentId id, const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto [donde, nuevo] = compartido->indices.try_emplace(id);
  if (nuevo) donde->second = cargar_indice(origen.pdf.fz());
  return &donde->second;
}

Resultado<void> escribir_indice(pdf_document* doc, const std::vector<ElementoIndice>& elementos) {
  auto it = de_mupdf(mupdf::llamar<Iterador>(pdf_new_outline_iterator, doc));
  if (!it) return fallo(it);
  return escribir_nivel(doc, it->get(), elementos);
}

}  // namespace kiv_pdf_core::componer::detalle
