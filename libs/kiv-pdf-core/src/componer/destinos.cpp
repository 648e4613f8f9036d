// Named destinations read from the source's name tree and old "Dests" dictionary, and the
// destinations of the copy resolved, kept when they lead to a kept page, dropped otherwise.

#include "componer/comun.hpp"
#include "componer/copia.hpp"

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

// The root counts as depth 0, so nodes at depths 0 to 64 are read and anything below is left out
// without an error.
constexpr int kProfundidadNombres = 64;
// Each value looked at spends one look, the final array included: a name leading to a dictionary
// whose "D" is an array takes three. The limit also ends a name that leads back to itself.
constexpr int kExamenesDestino = 4;

}  // namespace

// The table holds objects of `origen`'s own document, not of any copy, so a destination taken from
// it goes through `poner_destino` before it enters a copy.
const DestinosConNombre* detalle::destinos_de(Compartido* compartido, types::DocumentId id,
                                              const doc::Documento& origen) {
  if (compartido == nullptr) return nullptr;
  auto donde = compartido->destinos.find(id);
  if (donde == compartido->destinos.end())
    donde = compartido->destinos.emplace(id, leer_destinos_con_nombre(catalogo_de(origen.pdf.pdf()))).first;
  return &donde->second;
}

// Names and strings with the same bytes give the same key, so an entry of the tree and one of the
// old dictionary meet under one name. The length is passed because a PDF string may contain zero
// bytes.
std::string texto_de_nombre(pdf_obj* objeto) {
  if (pdf_is_name(ctx(), objeto)) return pdf_to_name(ctx(), objeto);
  const char* bytes = pdf_to_str_buf(ctx(), objeto);
  return std::string(bytes, pdf_to_str_len(ctx(), objeto));
}

// `vistos` is shared by the whole walk, not just one branch. A direct node has number 0 and is
// never recorded, so only the depth limit applies to it. A node with both "Names" and "Kids" has
// both read.
void recorrer_arbol_nombres(pdf_obj* nodo, int profundidad, std::set<int>& vistos, DestinosConNombre& destinos) {
  if (profundidad > kProfundidadNombres) return;
  // A node met again adds nothing new: a tree whose kids hold a node twice ends at once.
  if (const int n = numero(nodo); n > 0 && !vistos.insert(n).second) return;
  if (pdf_obj* nombres = mupdf::tolerante::valor(nodo, PDF_NAME(Names))) {
    const int n = largo(nombres);
    // Keys and values alternate; a last key without a value is ignored, so five entries give the
    // pairs (0,1) and (2,3).
    for (int i = 0; i + 1 < n; i += 2) {
      pdf_obj* clave = elemento(nombres, i);
      // The value is stored unresolved, even if it refers to nothing: `destino_con_nombre` makes
      // that check when the name is looked up. Duplicates of a key all stay, in walk order.
      pdf_obj* v = mupdf::llamar(pdf_array_get, nombres, i + 1).value_or(nullptr);
      if (clave == nullptr || v == nullptr) continue;
      destinos[texto_de_nombre(pdf_resolve_indirect(ctx(), clave))].del_arbol.push_back(
          mupdf::mantener<mupdf::Objeto>(v));
    }
  }
  if (pdf_obj* hijos = mupdf::tolerante::valor(nodo, PDF_NAME(Kids))) {
    const int n = largo(hijos);
    for (int i = 0; i < n; ++i)
      if (pdf_obj* hijo = elemento(hijos, i)) recorrer_arbol_nombres(hijo, profundidad + 1, vistos, destinos);
  }
}

DestinosConNombre leer_destinos_con_nombre(pdf_obj* catalogo) {
  DestinosConNombre destinos;
  if (pdf_obj* arbol = mupdf::tolerante::valor(mupdf::tolerante::valor(catalogo, PDF_NAME(Names)), PDF_NAME(Dests))) {
    std::set<int> vistos;
    recorrer_arbol_nombres(arbol, 0, vistos, destinos);
  }
  pdf_obj* viejos = mupdf::tolerante::valor(catalogo, PDF_NAME(Dests));
  if (viejos != nullptr && pdf_is_dict(ctx(), viejos)) {
    const int n = pdf_dict_len(ctx(), viejos);
    for (int i = 0; i < n; ++i) {
      pdf_obj* clave = pdf_dict_get_key(ctx(), viejos, i);
      pdf_obj* v = pdf_dict_get_val(ctx(), viejos, i);
      if (clave == nullptr || v == nullptr) continue;
      destinos[texto_de_nombre(clave)].del_diccionario = mupdf::mantener<mupdf::Objeto>(v);
    }
  }
  return destinos;
}

// An entry of the old dictionary wins outright. Otherwise the tree's candidates are tried from the
// last met to the first, skipping those that resolve to nothing: of A, B and a dead C, B is
// returned.
pdf_obj* destino_con_nombre(const DestinosConNombre& destinos, const std::string& nombre) {
  const auto donde = destinos.find(nombre);
  if (donde == destinos.end()) return nullptr;
  if (donde->second.del_diccionario) return donde->second.del_diccionario.get();
  const auto& candidatos = donde->second.del_arbol;
  for (auto c = candidatos.rbegin(); c != candidatos.rend(); ++c) {
    auto resuelto = mupdf::llamar(pdf_resolve_indirect_chain, c->get());
    if (resuelto && *resuelto != nullptr && !pdf_is_null(ctx(), *resuelto)) return c->get();
  }
  return nullptr;
}

// Returns the explicit array as it stands, possibly still a reference to it, or null when the
// chain breaks, reaches another type or runs out of looks.
pdf_obj* resolver_destino(const Recorte& recorte, pdf_obj* destino) {
  const DestinosConNombre& destinos =
      recorte.destinos_compartidos != nullptr ? *recorte.destinos_compartidos : recorte.destinos_con_nombre;
  pdf_obj* actual = destino;
  for (int examen = 0; examen < kExamenesDestino && actual != nullptr; ++examen) {
    pdf_obj* resuelto = mupdf::llamar(pdf_resolve_indirect_chain, actual).value_or(nullptr);
    if (resuelto == nullptr) return nullptr;
    if (pdf_is_array(ctx(), resuelto)) return actual;
    if (pdf_is_dict(ctx(), resuelto)) {
      actual = entrada(resuelto, PDF_NAME(D));
    } else if (pdf_is_name(ctx(), resuelto) || pdf_is_string(ctx(), resuelto)) {
      actual = destino_con_nombre(destinos, texto_de_nombre(resuelto));
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

Resultado<void> detalle::poner_destino(const Recorte& recorte, pdf_obj* dic, const char* clave, pdf_obj* destino) {
  // MuPDF binds arrays, dictionaries and references to a document; a simple value has none and can
  // be shared.
  if (pdf_get_bound_document(ctx(), destino) == recorte.doc || pdf_get_bound_document(ctx(), destino) == nullptr)
    return poner(dic, clave, destino);
  auto propio = valor_propio(recorte.doc, destino, 0, recorte.numeracion);
  if (!propio) return fallo(propio);
  return poner(dic, clave, propio->get());
}

bool destino_en_paginas(const Recorte& recorte, pdf_obj* destino) {
  pdf_obj* primero = mupdf::llamar(pdf_array_get, destino, 0).value_or(nullptr);
  if (primero == nullptr) return false;
  if (pdf_is_indirect(ctx(), primero)) {
    // `usadas` holds numbers of the copy, so a source number is translated first: with
    // `numeracion`[12] equal to 3, page 12 is looked up as 3. A number outside the table becomes
    // 0, which counts as not kept.
    int n = pdf_to_num(ctx(), primero);
    // A value of the source's own document names the source's page.
    if (recorte.numeracion != nullptr && pdf_get_bound_document(ctx(), primero) != recorte.doc)
      n = n > 0 && static_cast<std::size_t>(n) < recorte.numeracion->size() ? (*recorte.numeracion)[n] : 0;
    return n > 0 && recorte.usadas.contains(n);
  }
  // An integer carries no object number to look up in `usadas`.
  return pdf_is_int(ctx(), primero);
}

// Actions other than "GoTo" are kept untouched. `Descartar` only reports the decision; removing
// the action is left to the caller.
Resultado<Decision> reasignar_accion(const Recorte& recorte, pdf_obj* accion) {
  if (!es_nombre(mupdf::tolerante::valor(accion, PDF_NAME(S)), "GoTo")) return Decision::Conservar;
  pdf_obj* d = entrada(accion, PDF_NAME(D));
  if (d == nullptr) return Decision::Descartar;
  pdf_obj* explicito = resolver_destino(recorte, d);
  if (explicito == nullptr || !destino_en_paginas(recorte, explicito)) return Decision::Descartar;
  // The explicit array replaces a name because `limpiar_catalogo` removes the tables that names
  // are looked up in.
  if (auto r = poner_destino(recorte, accion, "D", explicito); !r) return fallo(r);
  return Decision::Conservar;
}

}  // namespace kiv_pdf_core::componer
