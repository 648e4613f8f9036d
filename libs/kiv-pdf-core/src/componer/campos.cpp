// The copy's form: the fields whose widgets no kept page holds dropped, with their order.

#include "componer/comun.hpp"

namespace kiv_pdf_core::componer {

using namespace detalle;

namespace {

// Fields listed by the form are at depth 0, so kids down to depth 32 are looked at and anything
// deeper is dropped.
constexpr int kProfundidadCampos = 32;

}  // namespace

// Walks the kids first: a field stays if at least one kid stays, and a leaf stays if it is an
// annotation some page kept. The pages' annotations must therefore be cleaned before this runs, or
// every leaf would be dropped.
Resultado<Decision> filtrar_campos(Recorte& recorte, pdf_obj* campo, int profundidad, std::set<int>& vistos) {
  if (profundidad > kProfundidadCampos) return Decision::Descartar;
  const int n = numero(campo);
  // A field met again in this walk is not walked again: a field whose kids hold itself twice
  // would otherwise be visited about 2^32 times.
  if (n > 0 && !vistos.insert(n).second) return Decision::Descartar;
  // A field with kids is judged by them alone: an empty array drops it.
  if (pdf_obj* hijos = mupdf::tolerante::valor(campo, PDF_NAME(Kids))) {
    auto conservados = nuevo_array(recorte.doc, largo(hijos));
    if (!conservados) return fallo(conservados);
    const int total = largo(hijos);
    for (int i = 0; i < total; ++i) {
      pdf_obj* hijo = elemento(hijos, i);
      if (hijo == nullptr) continue;
      auto decision = filtrar_campos(recorte, hijo, profundidad + 1, vistos);
      if (!decision) return decision;
      if (*decision == Decision::Conservar)
        if (auto r = agregar(conservados->get(), hijo); !r) return fallo(r);
    }
    const bool alguno = largo(conservados->get()) > 0;
    if (auto r = poner(campo, PDF_NAME(Kids), conservados->get()); !r) return fallo(r);
    if (!alguno) return Decision::Descartar;
    // Noted by object number, for the calculation order to be filtered afterwards.
    if (n > 0) recorte.campos_conservados.insert(n);
    return Decision::Conservar;
  }
  if (n > 0 && recorte.anotaciones_conservadas.contains(n)) {
    recorte.campos_conservados.insert(n);
    return Decision::Conservar;
  }
  return Decision::Descartar;
}

Resultado<void> limpiar_formulario(Recorte& recorte, pdf_obj* catalogo) {
  pdf_obj* formulario = mupdf::tolerante::valor(catalogo, PDF_NAME(AcroForm));
  if (formulario == nullptr) return {};
  // XFA describes the form a second time, in XML, and would still hold the fields dropped below.
  if (auto r = quitar(formulario, PDF_NAME(XFA)); !r) return r;
  if (auto r = quitar(formulario, "NeedsRendering"); !r) return r;
  pdf_obj* campos = mupdf::tolerante::valor(formulario, PDF_NAME(Fields));
  if (campos == nullptr) return {};
  auto nuevos = nuevo_array(recorte.doc, largo(campos));
  if (!nuevos) return fallo(nuevos);
  // One set for the whole form: a field listed twice, as in [5 0 R 5 0 R], is kept once.
  std::set<int> vistos;
  const int n = largo(campos);
  for (int i = 0; i < n; ++i) {
    pdf_obj* campo = elemento(campos, i);
    if (campo == nullptr) continue;
    auto decision = filtrar_campos(recorte, campo, 0, vistos);
    if (!decision) return fallo(decision);
    if (*decision == Decision::Conservar)
      if (auto r = agregar(nuevos->get(), campo); !r) return r;
  }
  // With no field left the whole form goes, calculation order included.
  if (largo(nuevos->get()) == 0) return quitar(catalogo, PDF_NAME(AcroForm));
  if (auto r = poner(formulario, PDF_NAME(Fields), nuevos->get()); !r) return r;
  pdf_obj* orden = valor(formulario, "CO");
  if (orden == nullptr) return {};
  auto nuevo_orden = nuevo_array(recorte.doc, largo(orden));
  if (!nuevo_orden) return fallo(nuevo_orden);
  const int m = largo(orden);
  for (int i = 0; i < m; ++i) {
    // The entry is taken as a reference, not resolved, since its object number is what is
    // compared. One that cannot be read counts as null and is left out.
    pdf_obj* e = mupdf::llamar(pdf_array_get, orden, i).value_or(nullptr);
    if (e != nullptr && pdf_is_indirect(ctx(), e) && recorte.campos_conservados.contains(pdf_to_num(ctx(), e)))
      if (auto r = agregar(nuevo_orden->get(), e); !r) return r;
  }
  return poner(formulario, "CO", nuevo_orden->get());
}

}  // namespace kiv_pdf_core::componer
