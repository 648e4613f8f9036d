// The annotations of the copy's pages: links re-pointed or dropped, and references to
// annotations no page keeps removed.

#include "componer/comun.hpp"
#include "componer/copia.hpp"

namespace kiv_pdf_core::componer {

using namespace detalle;

// Edits the annotation in place and tells the caller whether to keep it. A destination is resolved
// to its explicit form, and written back only if it lands on a page of the copy.
Resultado<Decision> reasignar_enlaces(const Recorte& recorte, pdf_obj* anotacion) {
  const bool es_enlace = es_nombre(mupdf::tolerante::valor(anotacion, PDF_NAME(Subtype)), "Link");
  bool quitado = false;
  if (pdf_obj* dest = entrada(anotacion, PDF_NAME(Dest))) {
    pdf_obj* explicito = resolver_destino(recorte, dest);
    if (explicito != nullptr && destino_en_paginas(recorte, explicito)) {
      if (auto r = poner_destino(recorte, anotacion, "Dest", explicito); !r) return fallo(r);
    } else {
      if (auto r = quitar(anotacion, PDF_NAME(Dest)); !r) return fallo(r);
      quitado = true;
    }
  }
  if (pdf_obj* accion = mupdf::tolerante::valor(anotacion, PDF_NAME(A))) {
    auto decision = reasignar_accion(recorte, accion);
    if (!decision) return decision;
    if (*decision == Decision::Descartar) {
      if (auto r = quitar(anotacion, PDF_NAME(A)); !r) return fallo(r);
      quitado = true;
    }
  }
  // Only a link that lost its destination or action goes. Another annotation, such as a button
  // whose action was dropped, stays on the page without it.
  return es_enlace && quitado ? Decision::Descartar : Decision::Conservar;
}

// Two passes, because a reply on the first page may name an annotation of the third: references
// can be judged only once the kept annotations of all pages are known.
Resultado<void> detalle::limpiar_anotaciones(Recorte& recorte, const std::vector<mupdf::Objeto>& paginas) {
  std::vector<std::vector<pdf_obj*>> conservadas(paginas.size());
  for (std::size_t k = 0; k < paginas.size(); ++k) {
    pdf_obj* pagina = paginas[k].get();
    // Article beads chain to beads on other pages, and would keep those reachable from the copy.
    if (auto r = quitar(pagina, PDF_NAME(B)); !r) return r;
    pdf_obj* anotaciones = mupdf::tolerante::valor(pagina, PDF_NAME(Annots));
    if (anotaciones == nullptr) continue;
    const int total = largo(anotaciones);
    for (int i = 0; i < total; ++i) {
      pdf_obj* a = elemento(anotaciones, i);
      if (a == nullptr) continue;
      auto decision = reasignar_enlaces(recorte, a);
      if (!decision) return fallo(decision);
      if (*decision == Decision::Descartar) continue;
      // The annotations of a repeated page are copies that still name the page they were copied
      // from.
      if (auto r = poner(a, PDF_NAME(P), pagina); !r) return r;
      if (const int n = numero(a); n > 0) recorte.anotaciones_conservadas.insert(n);
      conservadas[k].push_back(a);
    }
  }
  for (std::size_t k = 0; k < paginas.size(); ++k) {
    pdf_obj* pagina = paginas[k].get();
    if (conservadas[k].empty()) {
      if (auto r = quitar(pagina, PDF_NAME(Annots)); !r) return r;
      continue;
    }
    auto nuevas = nuevo_array(recorte.doc, static_cast<int>(conservadas[k].size()));
    if (!nuevas) return fallo(nuevas);
    for (pdf_obj* a : conservadas[k]) {
      for (pdf_obj* clave : {PDF_NAME(IRT), PDF_NAME(Popup), PDF_NAME(Parent)}) {
        pdf_obj* v = entrada(a, clave);
        if (v == nullptr) continue;
        // A parent without a subtype is a form field, not an annotation: the widget needs it, and
        // the form's own filter decides on it.
        if (clave == PDF_NAME(Parent) && mupdf::tolerante::valor(v, PDF_NAME(Subtype)) == nullptr) continue;
        // A reference left to a dropped annotation would keep that object in the saved file.
        if (!pdf_is_indirect(ctx(), v) || recorte.anotaciones_conservadas.contains(pdf_to_num(ctx(), v))) continue;
        if (auto r = quitar(a, clave); !r) return r;
      }
      if (auto r = agregar(nuevas->get(), a); !r) return r;
    }
    if (auto r = poner(pagina, PDF_NAME(Annots), nuevas->get()); !r) return r;
  }
  return {};
}

}  // namespace kiv_pdf_core::componer
