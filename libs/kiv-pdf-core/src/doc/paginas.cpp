#include "doc/paginas.hpp"

#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <climits>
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
    if (auto hecho = mupdf::llamar(pdf_array_push, kids->get(), hijo); !hecho)
      return std::unexpected(std::move(hecho.error()));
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
      const bool cuenta_justa =
          pila.size() == 1 || arbol.paginas - arriba.antes == static_cast<std::size_t>(arriba.cuenta);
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

namespace {

// How MuPDF's walk tells a Pages node from a leaf: by its /Type, or, without one, by /Kids
// without /MediaBox. Anything else is a leaf, a page or not.
bool es_nodo(fz_context* ctx, pdf_obj* hijo) {
  pdf_obj* tipo = pdf_dict_get(ctx, hijo, PDF_NAME(Type));
  if (tipo != nullptr) return pdf_name_eq(ctx, tipo, PDF_NAME(Pages));
  return pdf_dict_get(ctx, hijo, PDF_NAME(Kids)) != nullptr && pdf_dict_get(ctx, hijo, PDF_NAME(MediaBox)) == nullptr;
}

// A node the walk of `hojas_como_mupdf` is in, for the run of page indexes base + [libre, fin).
// MuPDF walks the kids of a node with a skip s (the index less the pages before the node): a
// Pages kid takes s if s < its /Count, else s loses that count; a leaf takes s if s is 0, else s
// loses one. `saltado` is what the kids before `siguiente` took off s; `libre` is the least s not
// yet taken (no s below it reaches `siguiente`), so that the kids are walked once for the run.
struct Tramo {
  pdf_obj* hijos;
  int largo;
  int siguiente;
  int numero;  // for the cycle check; 0 for a node written in Kids
  std::int64_t base;
  std::int64_t saltado;
  std::int64_t libre;
  std::int64_t fin;
};

}  // namespace

std::vector<pdf_obj*> hojas_como_mupdf(pdf_document* doc, std::size_t paginas) {
  fz_context* ctx = mupdf::contexto();
  std::vector<pdf_obj*> hojas(paginas, nullptr);
  std::vector<Tramo> pila;
  std::unordered_set<int> en_camino;  // the nodes MuPDF's walk would have gone through to get here

  // MuPDF fails every index sent to a node without kids, or to a node already on its way down.
  const auto entrar = [&](pdf_obj* nodo, std::int64_t base, std::int64_t desde, std::int64_t hasta) {
    pdf_obj* hijos = pdf_dict_get(ctx, nodo, PDF_NAME(Kids));
    const int largo = pdf_array_len(ctx, hijos);
    const int numero = pdf_to_num(ctx, nodo);
    if (largo <= 0 || (numero > 0 && !en_camino.insert(numero).second)) return;
    pila.push_back({hijos, largo, 0, numero, base, 0, desde, hasta});
  };

  pdf_obj* raiz = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
  if (raiz != nullptr) entrar(raiz, 0, 0, static_cast<std::int64_t>(paginas));
  while (!pila.empty()) {
    Tramo& t = pila.back();
    if (t.libre >= t.fin || t.siguiente >= t.largo) {
      if (t.numero > 0) en_camino.erase(t.numero);
      pila.pop_back();
      continue;
    }
    pdf_obj* hijo = pdf_array_get(ctx, t.hijos, t.siguiente++);
    if (!es_nodo(ctx, hijo)) {
      if (t.saltado == t.libre) hojas[static_cast<std::size_t>(t.base + t.saltado)] = hijo, ++t.libre;
      ++t.saltado;
      continue;
    }
    const std::int64_t cuenta = pdf_dict_get_int(ctx, hijo, PDF_NAME(Count));
    const std::int64_t antes = t.saltado, desde = std::max(t.libre, antes), hasta = std::min(antes + cuenta, t.fin);
    t.saltado += cuenta;
    t.libre = std::max(t.libre, t.saltado);
    // A negative count makes s grow; past INT_MAX MuPDF's own int would wrap.
    if (t.fin - 1 - t.saltado > INT_MAX) return {};
    if (desde < hasta) entrar(hijo, t.base + antes, desde - antes, hasta - antes);
  }
  return hojas;
}

std::expected<mupdf::Objeto, Fallo> arbol_de_hojas(pdf_document* doc, const std::vector<pdf_obj*>& hojas, int cuenta) {
  // Each level's nodes, with the pages each holds; the first level is the leaves.
  std::vector<pdf_obj*> nivel(hojas.begin(), hojas.end());
  std::vector<std::int64_t> paginas(hojas.size(), 1);
  std::vector<mupdf::Objeto> nodos;
  const auto nodo = [&](std::size_t desde, std::size_t hasta, std::int64_t total) -> std::expected<pdf_obj*, Fallo> {
    auto kids = mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, static_cast<int>(hasta - desde));
    if (!kids) return std::unexpected(std::move(kids.error()));
    for (std::size_t k = desde; k < hasta; ++k)
      if (auto hecho = mupdf::llamar(pdf_array_push, kids->get(), nivel[k]); !hecho)
        return std::unexpected(std::move(hecho.error()));
    auto dict = mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, 3);
    if (!dict) return std::unexpected(std::move(dict.error()));
    if (auto hecho = poner(dict->get(), PDF_NAME(Type), PDF_NAME(Pages)); !hecho)
      return std::unexpected(std::move(hecho.error()));
    if (auto hecho = poner(dict->get(), PDF_NAME(Kids), kids->get()); !hecho)
      return std::unexpected(std::move(hecho.error()));
    if (auto hecho = mupdf::llamar(pdf_dict_put_int, dict->get(), PDF_NAME(Count), total); !hecho)
      return std::unexpected(std::move(hecho.error()));
    nodos.push_back(std::move(*dict));
    return nodos.back().get();
  };
  for (pdf_obj* hoja : hojas)
    if (hoja == nullptr) return std::unexpected(Fallo{FZ_ERROR_GENERIC, "página sin hoja"});
  while (nivel.size() > kHijosPropios) {
    std::vector<pdf_obj*> arriba;
    std::vector<std::int64_t> cuentas;
    for (std::size_t desde = 0; desde < nivel.size(); desde += kHijosPropios) {
      const std::size_t hasta = std::min(desde + kHijosPropios, nivel.size());
      std::int64_t total = 0;
      for (std::size_t k = desde; k < hasta; ++k) total += paginas[k];
      auto hecho = nodo(desde, hasta, total);
      if (!hecho) return std::unexpected(std::move(hecho.error()));
      arriba.push_back(*hecho);
      cuentas.push_back(total);
    }
    nivel = std::move(arriba);
    paginas = std::move(cuentas);
  }
  auto raiz = nodo(0, nivel.size(), cuenta);
  if (!raiz) return std::unexpected(std::move(raiz.error()));
  return mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, *raiz);
}

EngineError pagina_ausente(std::uint32_t indice) {
  return EngineError(EngineError::Caso::Corrupt,
                     "la página " + std::to_string(std::uint64_t{indice} + 1) + " no está en el archivo");
}

std::expected<pdf_obj*, EngineError> objeto_pagina(pdf_document* doc, std::uint32_t indice) {
  auto pagina = de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(indice)));
  if (!pagina) return pagina;
  if (mupdf::tolerante::resuelto(*pagina) == nullptr) return std::unexpected(pagina_ausente(indice));
  return pagina;
}

ArbolPrestado::ArbolPrestado(pdf_document* doc, pdf_obj* arbol) {
  if (arbol == nullptr) return;
  fz_context* ctx = mupdf::contexto();
  pdf_obj* catalogo = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
  propio_ = mupdf::mantener<mupdf::Objeto>(pdf_dict_get(ctx, catalogo, PDF_NAME(Pages)));
  if (poner(catalogo, PDF_NAME(Pages), arbol)) catalogo_ = catalogo;
}

ArbolPrestado::~ArbolPrestado() {
  if (catalogo_ != nullptr) (void)poner(catalogo_, PDF_NAME(Pages), propio_.get());
}

}  // namespace kiv_pdf_core::doc
