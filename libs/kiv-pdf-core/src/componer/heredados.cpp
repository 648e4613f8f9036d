// The source's page tree walked down to its leaves, with the inheritable attributes in force at
// each: what a page of the copy takes from the nodes above it.

#include "componer/comun.hpp"
#include "componer/copia.hpp"

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

using Caso = EngineError::Caso;

using Heredados = std::vector<std::pair<pdf_obj*, pdf_obj*>>;

// A node's own inheritable attributes replace those it got from above. Values stay borrowed: a
// page gets its own copy when the value is put on it.
void heredar(pdf_obj* nodo, Heredados& lista) {
  for (int i = 0; i < 4; ++i) {
    pdf_obj* clave = claves_heredables()[i];
    pdf_obj* v = entrada(nodo, clave);
    if (v == nullptr) continue;
    std::erase_if(lista, [&](const auto& par) { return par.first == clave; });
    lista.emplace_back(clave, v);
  }
}

}  // namespace

pdf_obj* const* detalle::claves_heredables() {
  static pdf_obj* const claves[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
  return claves;
}

EngineError detalle::sin_arbol() { return EngineError(Caso::Corrupt, "sin árbol de páginas"); }

Resultado<std::vector<PaginaEncontrada>> recorrer_arbol_paginas(pdf_obj* raiz, std::vector<PasoArbol>* pasos) {
  struct Pendiente {
    pdf_obj* nodo;
    const Heredados* padre;  // owned by `listas`, which only grows
    int paso;
  };
  std::vector<PaginaEncontrada> hojas;
  std::vector<std::unique_ptr<Heredados>> listas;
  std::set<int> visitados;
  const Heredados vacia;
  std::vector<Pendiente> pila{{raiz, &vacia, -1}};
  while (!pila.empty()) {
    const Pendiente actual = pila.back();
    pila.pop_back();
    pdf_obj* nodo = actual.nodo;
    if (nodo == nullptr) {
      hojas.push_back({nullptr, {}, actual.paso});
      continue;
    }
    // Nothing changes the tree meanwhile, so the values stay borrowed while walking. A leaf's own
    // attributes are its own: only what it lacks is put on it.
    Heredados propios = *actual.padre;
    pdf_obj* hijos = mupdf::tolerante::valor(nodo, PDF_NAME(Kids));
    if (hijos == nullptr || es_nombre(mupdf::tolerante::valor(nodo, PDF_NAME(Type)), "Page")) {
      hojas.push_back({nodo, std::move(propios), actual.paso});
      continue;
    }
    heredar(nodo, propios);
    if (pdf_is_indirect(ctx(), nodo) && !visitados.insert(pdf_to_num(ctx(), nodo)).second)
      return std::unexpected(EngineError(Caso::Corrupt, "árbol de páginas con ciclos"));
    listas.push_back(std::make_unique<Heredados>(std::move(propios)));
    // Last kid first, so the stack hands them out in document order.
    // A kid that names nothing (a damaged file) keeps its place, as MuPDF counts it.
    for (int i = largo(hijos) - 1; i >= 0; --i) {
      int paso = -1;
      if (pasos != nullptr) {
        paso = static_cast<int>(pasos->size());
        pasos->push_back({actual.paso, i});
      }
      pila.push_back({elemento(hijos, i), listas.back().get(), paso});
    }
  }
  return hojas;
}

Resultado<PaginaEncontrada> descender_arbol_paginas(pdf_obj* raiz, const std::vector<PasoArbol>& pasos, int paso) {
  std::vector<int> indices;
  for (int p = paso; p >= 0; p = pasos[static_cast<std::size_t>(p)].padre) {
    if (static_cast<std::size_t>(p) >= pasos.size()) return std::unexpected(sin_arbol());
    indices.push_back(pasos[static_cast<std::size_t>(p)].indice);
  }
  PaginaEncontrada hoja{raiz, {}, paso};
  heredar(raiz, hoja.heredados);
  for (auto i = indices.rbegin(); i != indices.rend(); ++i) {
    pdf_obj* hijos = mupdf::tolerante::valor(hoja.pagina, PDF_NAME(Kids));
    if (hijos == nullptr || *i >= largo(hijos)) return std::unexpected(sin_arbol());
    pdf_obj* hijo = elemento(hijos, *i);
    // A leaf that names nothing, as the walk found it.
    if (hijo == nullptr && i + 1 == indices.rend()) {
      hoja.pagina = nullptr;
      return hoja;
    }
    if (hijo == nullptr) return std::unexpected(sin_arbol());
    hoja.pagina = hijo;
    heredar(hijo, hoja.heredados);
  }
  return hoja;
}

const Resultado<ArbolPaginas>* detalle::arbol_de(Compartido* compartido, types::DocumentId id,
                                                 const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto donde = compartido->arboles.find(id);
  if (donde != compartido->arboles.end()) return &donde->second;
  Resultado<ArbolPaginas> arbol = [&]() -> Resultado<ArbolPaginas> {
    pdf_obj* raiz = entrada(catalogo_de(origen.pdf.pdf()), PDF_NAME(Pages));
    if (raiz == nullptr) return std::unexpected(sin_arbol());
    ArbolPaginas salida;
    auto hojas = recorrer_arbol_paginas(raiz, &salida.pasos);
    if (!hojas) return fallo(hojas);
    salida.hojas.reserve(hojas->size());
    for (const auto& h : *hojas) {
      const int n = numero(h.pagina);
      salida.hojas.push_back({n, h.paso});
      if (n <= 0) continue;
      if (static_cast<std::size_t>(n) >= salida.es_hoja.size()) salida.es_hoja.resize(static_cast<std::size_t>(n) + 1);
      if (!salida.es_hoja[n]) ++salida.numeros_de_hojas;
      salida.es_hoja[n] = true;
    }
    return salida;
  }();
  return &compartido->arboles.emplace(id, std::move(arbol)).first->second;
}

}  // namespace kiv_pdf_core::componer
