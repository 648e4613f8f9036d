#include "doc/paginas.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv_pdf_core::doc {

namespace {

using Fallo = mupdf::Fallo;

// A Pages node being walked: its kids and the next one to visit.
struct Nivel {
  pdf_obj* hijos;
  int largo;
  int siguiente;
  std::size_t antes;  // leaves counted before this node
  int cuenta;         // its /Count
};

std::expected<void, Fallo> poner(pdf_obj* diccionario, pdf_obj* clave, pdf_obj* valor) {
  return mupdf::llamar(pdf_dict_put, diccionario, clave, valor);
}

// What a kid adds to its node's /Count: a Pages node its own /Count, a page one.
std::int64_t paginas_de(fz_context* ctx, pdf_obj* hijo) {
  if (pdf_name_eq(ctx, pdf_dict_get(ctx, hijo, PDF_NAME(Type)), PDF_NAME(Pages)))
    return pdf_dict_get_int(ctx, hijo, PDF_NAME(Count));
  return 1;
}

// A new indirect Pages node under `padre` holding `hijos`, with nothing to inherit.
std::expected<mupdf::Objeto, Fallo> nuevo_grupo(pdf_document* doc, pdf_obj* padre, std::span<pdf_obj* const> hijos) {
  fz_context* ctx = mupdf::contexto();
  auto kids = mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, static_cast<int>(hijos.size()));
  if (!kids) return std::unexpected(std::move(kids.error()));
  std::int64_t cuenta = 0;
  for (pdf_obj* hijo : hijos) {
    if (auto hecho = mupdf::llamar(pdf_array_push, kids->get(), hijo); !hecho) return std::unexpected(std::move(hecho.error()));
    cuenta += paginas_de(ctx, hijo);
  }
  auto nodo = mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, 4);
  if (!nodo) return std::unexpected(std::move(nodo.error()));
  for (const auto& [clave, valor] : {std::pair{PDF_NAME(Type), PDF_NAME(Pages)}, std::pair{PDF_NAME(Parent), padre},
                                     std::pair{PDF_NAME(Kids), kids->get()}})
    if (auto hecho = poner(nodo->get(), clave, valor); !hecho) return std::unexpected(std::move(hecho.error()));
  if (auto hecho = mupdf::llamar(pdf_dict_put_int, nodo->get(), PDF_NAME(Count), cuenta); !hecho)
    return std::unexpected(std::move(hecho.error()));
  return mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, nodo->get());
}

// A kid that is to get a new /Parent.
struct Cambio {
  pdf_obj* hijo;
  pdf_obj* grupo;
};

// Regroups the kids of the Pages node `numero`; see `agrupar_arbol`.
std::expected<void, Fallo> agrupar_nodo(pdf_document* doc, int numero) {
  fz_context* ctx = mupdf::contexto();
  auto nodo = mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc, numero, 0);
  if (!nodo) return std::unexpected(std::move(nodo.error()));
  // Held until the end: the kids below are borrowed from it.
  const auto hijos = mupdf::mantener<mupdf::Objeto>(pdf_dict_get(ctx, nodo->get(), PDF_NAME(Kids)));
  const int largo = pdf_array_len(ctx, hijos.get());
  if (largo < 0 || static_cast<std::size_t>(largo) <= kHijosMaximos) return {};
  std::vector<pdf_obj*> nivel;
  nivel.reserve(static_cast<std::size_t>(largo));
  for (int i = 0; i < largo; ++i) {
    pdf_obj* hijo = pdf_array_get(ctx, hijos.get(), i);
    // A direct kid cannot be moved: it would belong to two arrays at once.
    if (!pdf_is_indirect(ctx, hijo)) return {};
    nivel.push_back(hijo);
  }

  // 1. The new nodes, level upon level, while nothing of the tree changes.
  std::vector<mupdf::Objeto> grupos;
  std::vector<Cambio> cambios;
  std::unordered_set<int> vistos;
  for (bool primero = true; nivel.size() > kHijosMaximos; primero = false) {
    std::vector<pdf_obj*> siguiente;
    for (std::size_t desde = 0; desde < nivel.size(); desde += kHijosMaximos) {
      const auto trozo = std::span(nivel).subspan(desde, std::min(kHijosMaximos, nivel.size() - desde));
      auto grupo = nuevo_grupo(doc, nodo->get(), trozo);
      if (!grupo) return std::unexpected(std::move(grupo.error()));
      for (pdf_obj* hijo : trozo) {
        // MuPDF finds a kid's place through its /Parent: a kid that names another node keeps
        // it, so that it is found (or not) as before, and a kid listed twice goes under the
        // group of its first place, where MuPDF found it.
        if (primero && (pdf_to_num(ctx, pdf_dict_get(ctx, hijo, PDF_NAME(Parent))) != numero ||
                        !vistos.insert(pdf_to_num(ctx, hijo)).second))
          continue;
        cambios.push_back({hijo, grupo->get()});
      }
      siguiente.push_back(grupo->get());
      grupos.push_back(std::move(*grupo));
    }
    nivel = std::move(siguiente);
  }
  auto arriba = mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, static_cast<int>(nivel.size()));
  if (!arriba) return std::unexpected(std::move(arriba.error()));
  for (pdf_obj* grupo : nivel)
    if (auto hecho = mupdf::llamar(pdf_array_push, arriba->get(), grupo); !hecho)
      return std::unexpected(std::move(hecho.error()));

  // 2. The node's new kids, then the kids' new parents; a failure puts back what it can.
  if (auto hecho = poner(nodo->get(), PDF_NAME(Kids), arriba->get()); !hecho) return hecho;
  for (std::size_t k = 0; k < cambios.size(); ++k) {
    auto hecho = poner(cambios[k].hijo, PDF_NAME(Parent), cambios[k].grupo);
    if (hecho) continue;
    (void)poner(nodo->get(), PDF_NAME(Kids), hijos.get());
    for (std::size_t j = 0; j < k; ++j) (void)poner(cambios[j].hijo, PDF_NAME(Parent), nodo->get());
    return hecho;
  }
  return {};
}

}  // namespace

// The accessors below resolve references themselves and treat an unreadable object as absent;
// they do not throw.
ArbolPaginas recorrer_arbol(pdf_document* doc, std::size_t tope_paginas) {
  fz_context* ctx = mupdf::contexto();
  ArbolPaginas arbol;
  std::vector<Nivel> pila;
  std::unordered_set<int> vistos;

  // One node as MuPDF's walks read it: a Pages node is walked, a Page leaf counted, anything
  // else stops the regrouping. A Pages node reached twice (a cycle, or a subtree shared by two
  // parents, whose pages a few bytes could multiply without end) stops it too, so the walk stays
  // within what the file holds.
  const auto visitar = [&](pdf_obj* nodo) {
    pdf_obj* tipo = pdf_dict_get(ctx, nodo, PDF_NAME(Type));
    if (pdf_name_eq(ctx, tipo, PDF_NAME(Pages))) {
      const int numero = pdf_to_num(ctx, nodo);
      if (pila.size() >= kProfundidadMapa) return false;
      if (numero > 0 && !vistos.insert(numero).second) return false;
      pdf_obj* hijos = pdf_dict_get(ctx, nodo, PDF_NAME(Kids));
      const int largo = pdf_array_len(ctx, hijos);
      if (numero > 0 && static_cast<std::size_t>(std::max(largo, 0)) > kHijosMaximos) arbol.anchos.push_back(numero);
      pila.push_back({hijos, largo, 0, arbol.paginas, pdf_dict_get_int(ctx, nodo, PDF_NAME(Count))});
      return true;
    }
    // A page written inside its parent's Kids has no object of its own.
    if (!pdf_name_eq(ctx, tipo, PDF_NAME(Page)) || !pdf_is_indirect(ctx, nodo)) return false;
    if (++arbol.paginas > tope_paginas) return false;
    arbol.hojas.push_back(pdf_to_num(ctx, nodo));
    return true;
  };

  pdf_obj* raiz = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
  bool sigue = visitar(raiz);
  while (sigue && !pila.empty()) {
    Nivel& arriba = pila.back();
    if (arriba.siguiente >= arriba.largo) {
      // MuPDF's walk skips a subtree by its /Count: where a count below the root is wrong, the
      // groups' counts would not be the ones MuPDF's walk reads.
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

std::expected<void, Fallo> agrupar_arbol(pdf_document* doc, const ArbolPaginas& arbol) {
  for (const int numero : arbol.anchos)
    if (auto hecho = agrupar_nodo(doc, numero); !hecho) return hecho;
  return {};
}

}  // namespace kiv_pdf_core::doc
