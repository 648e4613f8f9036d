#include "kiv_pdf_core/doc/paginas.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv_pdf_core::doc {

namespace {

// A Pages node being walked: its kids and the next one to visit.
struct Nivel {
  pdf_obj* hijos;
  int largo;
  int siguiente;
  std::size_t antes;  // leaves counted before this node
  int cuenta;         // its /Count
};

}  // namespace

// The accessors below resolve references themselves and treat an unreadable object as absent;
// they do not throw.
ArbolPaginas recorrer_arbol(pdf_document* doc, std::size_t tope_paginas) {
  fz_context* ctx = mupdf::contexto();
  ArbolPaginas arbol;
  std::vector<Nivel> pila;
  std::unordered_set<int> vistos;

  // One node as MuPDF's map sees it: a Pages node is walked, a Page leaf counted, anything else
  // stops the map. A Pages node reached twice (a cycle, or a subtree shared by two parents,
  // whose pages a few bytes could multiply without end) stops it too, so the walk stays within
  // what the file holds.
  const auto visitar = [&](pdf_obj* nodo) {
    pdf_obj* tipo = pdf_dict_get(ctx, nodo, PDF_NAME(Type));
    if (pdf_name_eq(ctx, tipo, PDF_NAME(Pages))) {
      const int numero = pdf_to_num(ctx, nodo);
      if (pila.size() >= kProfundidadMapa) return false;
      if (numero > 0 && !vistos.insert(numero).second) return false;
      pdf_obj* hijos = pdf_dict_get(ctx, nodo, PDF_NAME(Kids));
      pila.push_back({hijos, pdf_array_len(ctx, hijos), 0, arbol.paginas, pdf_dict_get_int(ctx, nodo, PDF_NAME(Count))});
      return true;
    }
    // The map keeps object numbers: a page written inside its parent's Kids has none.
    if (pdf_name_eq(ctx, tipo, PDF_NAME(Page)) && pdf_is_indirect(ctx, nodo)) return ++arbol.paginas <= tope_paginas;
    return false;
  };

  pdf_obj* raiz = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
  bool sigue = visitar(raiz);
  while (sigue && !pila.empty()) {
    Nivel& arriba = pila.back();
    if (arriba.siguiente >= arriba.largo) {
      // MuPDF's walk skips a subtree by its /Count: where a count below the root is wrong, the
      // map's order would not be the one MuPDF's walk gives.
      const bool cuenta_justa = pila.size() == 1 || arbol.paginas - arriba.antes == static_cast<std::size_t>(arriba.cuenta);
      pila.pop_back();
      sigue = cuenta_justa;
      continue;
    }
    sigue = visitar(pdf_array_get(ctx, arriba.hijos, arriba.siguiente++));
  }
  arbol.mapeable = sigue;
  return arbol;
}

MapaPaginas::MapaPaginas(MapaPaginas&& otro) noexcept : doc_(std::exchange(otro.doc_, nullptr)) {}

MapaPaginas& MapaPaginas::operator=(MapaPaginas&& otro) noexcept {
  if (this != &otro) {
    soltar();
    doc_ = std::exchange(otro.doc_, nullptr);
  }
  return *this;
}

MapaPaginas::~MapaPaginas() { soltar(); }

void MapaPaginas::soltar() noexcept {
  if (doc_ == nullptr) return;
  pdf_drop_page_tree(mupdf::contexto(), std::exchange(doc_, nullptr));
}

bool MapaPaginas::cargar(pdf_document* doc) {
  if (doc_ == doc) return true;
  soltar();
  if (!mupdf::llamar(pdf_load_page_tree, doc)) return false;
  doc_ = doc;
  return true;
}

std::expected<mupdf::Objeto, mupdf::Fallo> MapaPaginas::objeto(pdf_document* doc, int i) const {
  auto objeto = mupdf::llamar(pdf_lookup_page_obj, doc, i);
  if (!objeto) return std::unexpected(std::move(objeto.error()));
  // Through the map MuPDF 1.21 loads the object and hands its reference over; without it the
  // object is lent by the page tree.
  if (doc_ == doc) return mupdf::Objeto(*objeto);
  return mupdf::mantener<mupdf::Objeto>(*objeto);
}

}  // namespace kiv_pdf_core::doc
