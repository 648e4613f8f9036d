// The copy's page objects, inherited attributes pushed down and repeats made pages of their own,
// and the page tree rebuilt over them.

#include "componer/comun.hpp"
#include "componer/copia.hpp"

namespace kiv_pdf_core::componer {

using namespace detalle;

Resultado<mupdf::Objeto> detalle::pagina_de_salida(Recorte& recorte, PaginaEncontrada& hoja) {
  mupdf::Objeto pagina;
  if (pdf_is_indirect(ctx(), hoja.pagina)) {
    pagina = mupdf::mantener<mupdf::Objeto>(hoja.pagina);
  } else {
    auto nueva = nuevo_indirecto(recorte.doc, hoja.pagina);
    if (!nueva) return nueva;
    pagina = std::move(*nueva);
    hoja.pagina = pagina.get();  // later uses of this leaf are repeats of this object
  }
  for (const auto& [clave, v] : hoja.heredados) {
    if (pdf_dict_get(ctx(), pagina.get(), clave) != nullptr) continue;
    auto copia = valor_propio(recorte.doc, v, 0);
    if (!copia) return copia;
    if (auto r = poner(pagina.get(), clave, copia->get()); !r) return fallo(r);
  }
  const int n = pdf_to_num(ctx(), pagina.get());
  if (recorte.usadas.insert(n).second) return pagina;

  // A repeat: a page of its own, whose annotations other than widgets are copies of their own.
  auto copia = copiar_diccionario(recorte.doc, pdf_resolve_indirect(ctx(), pagina.get()));
  if (!copia) return copia;
  if (pdf_obj* anotaciones = mupdf::tolerante::valor(copia->get(), PDF_NAME(Annots))) {
    auto nuevas = nuevo_array(recorte.doc, largo(anotaciones));
    if (!nuevas) return fallo(nuevas);
    const int total = largo(anotaciones);
    for (int i = 0; i < total; ++i) {
      pdf_obj* a = elemento(anotaciones, i);
      if (a == nullptr || es_nombre(mupdf::tolerante::valor(a, PDF_NAME(Subtype)), "Widget")) continue;
      auto dic = copiar_diccionario(recorte.doc, pdf_resolve_indirect(ctx(), a));
      if (!dic) return dic;
      auto indirecta = nuevo_indirecto(recorte.doc, dic->get());
      if (!indirecta) return indirecta;
      if (auto r = agregar(nuevas->get(), indirecta->get()); !r) return fallo(r);
    }
    if (auto r = poner(copia->get(), PDF_NAME(Annots), nuevas->get()); !r) return fallo(r);
  }
  auto nueva = nuevo_indirecto(recorte.doc, copia->get());
  if (!nueva) return nueva;
  recorte.duplicadas.insert(pdf_to_num(ctx(), nueva->get()));
  return nueva;
}

Resultado<void> detalle::reconstruir_arbol(pdf_document* doc, pdf_obj* catalogo,
                                           const std::vector<mupdf::Objeto>& paginas) {
  pdf_obj* raiz = entrada(catalogo, PDF_NAME(Pages));
  if (raiz == nullptr) return std::unexpected(sin_arbol());
  mupdf::Objeto raiz_indirecta;
  if (!pdf_is_indirect(ctx(), raiz)) {
    // Pages point back at their root: a direct root would be written once inside every page.
    auto nueva = nuevo_indirecto(doc, raiz);
    if (!nueva) return fallo(nueva);
    raiz_indirecta = std::move(*nueva);
    if (auto r = poner(catalogo, PDF_NAME(Pages), raiz_indirecta.get()); !r) return r;
    raiz = raiz_indirecta.get();
  }
  auto hijos = nuevo_array(doc, static_cast<int>(paginas.size()));
  if (!hijos) return fallo(hijos);
  for (const auto& pagina : paginas) {
    // A reference of its own for each page: one object held by every page would pass MuPDF
    // 1.21's 16-bit count of holders past 32,767 pages, and never be freed.
    auto padre =
        de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc, pdf_to_num(ctx(), raiz), pdf_to_gen(ctx(), raiz)));
    if (!padre) return fallo(padre);
    if (auto r = poner(pagina.get(), PDF_NAME(Parent), padre->get()); !r) return r;
    if (auto r = agregar(hijos->get(), pagina.get()); !r) return r;
  }
  if (auto r = poner(raiz, PDF_NAME(Kids), hijos->get()); !r) return r;
  if (auto r = poner_entero(raiz, PDF_NAME(Count), static_cast<int64_t>(paginas.size())); !r) return r;
  for (int i = 0; i < 4; ++i)
    if (auto r = quitar(raiz, claves_heredables()[i]); !r) return r;
  return {};
}

}  // namespace kiv_pdf_core::componer
