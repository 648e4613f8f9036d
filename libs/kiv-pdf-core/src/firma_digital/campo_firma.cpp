/*
 * Finds the signature fields of a document, tells which page a widget lies on, and adds a new
 * signed field. Fields are listed from the form's tree, and a second walk over the pages'
 * annotations finds signature fields the form does not list. An empty field can be taken over by
 * name; otherwise agregar_campo_firma picks a free name, draws the appearance and links one new
 * object into both the page and the form. Lookups treat unreadable entries as absent, while the
 * functions that write report errors.
 */
#include "firma_digital/campo_firma.hpp"

#include "contenido/texto.hpp"
#include "doc/paginas.hpp"
#include "firma_digital/apariencia.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <set>

namespace kiv_pdf_core::firma_digital {

namespace {

using contenido::texto_pdf;

fz_context* ctx() { return mupdf::contexto(); }

using Caso = EngineError::Caso;

pdf_obj* catalogo(pdf_document* doc) { return mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root)); }

// Pushes `elemento` onto the array under `clave` of `dic`, or puts a new array holding only it
// there when the entry is missing or of another type.
std::expected<void, EngineError> empujar(pdf_document* doc, pdf_obj* dic, pdf_obj* clave, pdf_obj* elemento) {
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_get, dic, clave));
  if (!actual) return fallo(actual);
  // An existing array is extended in place, so if it is an object of its own, `dic` itself does
  // not change.
  if (pdf_is_array(ctx(), *actual)) return de_mupdf(mupdf::llamar(pdf_array_push, *actual, elemento));
  auto nuevo = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, 1));
  if (!nuevo) return fallo(nuevo);
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, nuevo->get(), elemento)); !r) return r;
  return de_mupdf(mupdf::llamar(pdf_dict_put, dic, clave, nuevo->get()));
}

// Returns the catalogue's form dictionary, creating one if the entry is missing or not a
// dictionary. The pointer is borrowed from the document, so the caller must not release it.
std::expected<pdf_obj*, EngineError> formulario(pdf_document* doc) {
  pdf_obj* raiz = catalogo(doc);
  if (raiz == nullptr) return std::unexpected(EngineError(Caso::Internal, "AcroForm"));
  if (pdf_obj* form = mupdf::tolerante::valor(raiz, PDF_NAME(AcroForm)); mupdf::tolerante::es_diccionario(form))
    return form;
  auto nuevo = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, 4));
  if (!nuevo) return fallo(nuevo);
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, raiz, PDF_NAME(AcroForm), nuevo->get())); !r) return fallo(r);
  // Read back from the catalogue because `nuevo` drops its own reference on return; the result has
  // to be the one the document holds.
  pdf_obj* form = mupdf::tolerante::valor(raiz, PDF_NAME(AcroForm));
  if (!mupdf::tolerante::es_diccionario(form)) return std::unexpected(EngineError(Caso::Internal, "AcroForm"));
  return form;
}

// "/P n 0 R" for a page that is an object of its own; nothing for one written directly in a Kids
// array, which has no number to refer to.
std::string pagina_de_widget(pdf_obj* pagina) {
  const int numero = pdf_is_indirect(ctx(), pagina) ? pdf_to_num(ctx(), pagina) : 0;
  return numero > 0 ? " /P " + std::to_string(numero) + " 0 R" : "";
}

}  // namespace

// An absent form or a Fields entry that cannot be read gives an empty list, and elements that are
// not dictionaries are skipped. One visited set is shared by the walks from the different roots.
std::vector<formulario::CampoFormulario> campos_formulario(pdf_document* doc) {
  std::vector<formulario::CampoFormulario> lista;
  pdf_obj* form = mupdf::tolerante::valor(catalogo(doc), PDF_NAME(AcroForm));
  pdf_obj* campos = mupdf::tolerante::valor(form, PDF_NAME(Fields));
  if (campos == nullptr) return lista;
  const int n = mupdf::llamar(pdf_array_len, campos).value_or(0);
  formulario::Vistos vistos;
  for (int i = 0; i < n; ++i) {
    pdf_obj* campo = mupdf::llamar(pdf_array_get, campos, i).value_or(nullptr);
    if (mupdf::tolerante::es_diccionario(campo))
      formulario::recorrer_campos(campo, "", false, nullptr, 0, vistos, lista);
  }
  return lista;
}

std::vector<formulario::CampoFormulario> campos_firma_solo_en_paginas(
    pdf_document* doc, const std::vector<formulario::CampoFormulario>& del_formulario) {
  std::vector<formulario::CampoFormulario> lista;
  // Starts with the object numbers of the form's own fields and is then passed to each walk below,
  // so fields already listed, there or through an earlier widget, can be recognised.
  formulario::Vistos vistos;
  for (const auto& c : del_formulario)
    if (pdf_is_indirect(ctx(), c.objeto.get())) vistos.insert(pdf_to_num(ctx(), c.objeto.get()));
  const int paginas = mupdf::llamar(pdf_count_pages, doc).value_or(0);
  for (int i = 0; i < paginas; ++i) {
    auto pagina = mupdf::llamar(pdf_lookup_page_obj, doc, i);
    if (!pagina || *pagina == nullptr) break;
    pdf_obj* anotaciones = mupdf::tolerante::valor(*pagina, PDF_NAME(Annots));
    const int n = anotaciones == nullptr ? 0 : mupdf::llamar(pdf_array_len, anotaciones).value_or(0);
    for (int j = 0; j < n; ++j) {
      pdf_obj* a = mupdf::llamar(pdf_array_get, anotaciones, j).value_or(nullptr);
      if (!mupdf::tolerante::es_nombre(mupdf::tolerante::valor(a, PDF_NAME(Subtype)), "Widget")) continue;
      // The field tree's root above the widget, walked as the form's own fields are.
      pdf_obj* raiz = a;
      // Damaged files may have Parent links that form a loop. Meeting an object number a second
      // time ends the climb, and 32 steps bound it for parents without a number.
      std::set<int> subidos;
      for (int k = 0; k < 32; ++k) {
        pdf_obj* padre = mupdf::tolerante::valor(raiz, PDF_NAME(Parent));
        if (!mupdf::tolerante::es_diccionario(padre) ||
            (pdf_is_indirect(ctx(), padre) && !subidos.insert(pdf_to_num(ctx(), padre)).second))
          break;
        raiz = padre;
      }
      std::vector<formulario::CampoFormulario> campos;
      // Names and inherited entries come from the ancestors, so the walk starts at the top and not
      // at the widget; fields that are not signatures are dropped afterwards.
      formulario::recorrer_campos(raiz, "", false, nullptr, 0, vistos, campos);
      for (auto& c : campos)
        if (c.es_firma) lista.push_back(std::move(c));
    }
  }
  return lista;
}

// Takes the list by value so that a caller passing a temporary gets the names moved out, not
// copied.
std::vector<std::string> nombres_de_campos(std::vector<formulario::CampoFormulario> campos) {
  std::vector<std::string> nombres;
  nombres.reserve(campos.size());
  for (auto& c : campos) nombres.push_back(std::move(c.nombre));
  return nombres;
}

// The first signature field with this full name and no value wins. It is moved out of `campos`, so
// that element must not be used afterwards.
std::optional<formulario::CampoFormulario> buscar_campo_vacio(std::vector<formulario::CampoFormulario>& campos,
                                                              std::string_view nombre) {
  for (auto& c : campos)
    if (c.es_firma && !c.valor && c.nombre == nombre) return std::move(c);
  return std::nullopt;
}

std::optional<CampoYWidget> usar_campo_firma(pdf_document* doc, std::string_view nombre) {
  auto campos = campos_formulario(doc);
  auto campo = buscar_campo_vacio(campos, nombre);
  if (!campo) return std::nullopt;
  // Looked up before the return, which moves the object out of `campo`.
  auto widget = formulario::buscar_widget(campo->objeto.get());
  return CampoYWidget{std::move(campo->objeto), std::move(widget)};
}

// Builds its index for this one question; for several widgets, keep one PaginasDeWidgets so that
// its caches are reused.
std::optional<std::uint32_t> pagina_de_widget(pdf_document* doc, pdf_obj* widget) {
  return PaginasDeWidgets(doc).pagina(widget);
}

// Believes the widget's own P entry if it leads to a page of the document, and otherwise searches
// the pages' annotations for the widget's object number.
std::optional<std::uint32_t> PaginasDeWidgets::pagina(pdf_obj* widget) {
  if (pdf_obj* p = mupdf::tolerante::valor(widget, PDF_NAME(P))) {
    const auto preguntar = [&]() -> std::optional<std::uint32_t> {
      if (auto n = mupdf::llamar(pdf_lookup_page_number, doc_, p); n && *n >= 0) return static_cast<std::uint32_t>(*n);
      return std::nullopt;
    };
    // Answers are remembered by P's object number, failures included, so many widgets on one page
    // cost a single lookup. A P without a number has no key and is asked afresh.
    const int numero_p = pdf_is_indirect(ctx(), p) ? pdf_to_num(ctx(), p) : 0;
    std::optional<std::uint32_t> n;
    if (numero_p <= 0) n = preguntar();
    else if (auto it = por_objeto_.find(numero_p); it != por_objeto_.end()) n = it->second;
    else n = por_objeto_[numero_p] = preguntar();
    if (n) return n;
  }
  const int numero = pdf_to_num(ctx(), widget);
  // A widget written directly in an array has no number to search for.
  if (numero <= 0) return std::nullopt;
  // Built on the first widget that needs it and kept, so later ones cost a map lookup instead of
  // another pass over the pages.
  if (!en_anotaciones_) {
    // The first page, from index 0 upwards, whose "Annots" name each object; the walk stops at
    // the first page that cannot be found.
    auto& indice = en_anotaciones_.emplace();
    const int paginas = mupdf::llamar(pdf_count_pages, doc_).value_or(0);
    for (int i = 0; i < paginas; ++i) {
      auto pagina = mupdf::llamar(pdf_lookup_page_obj, doc_, i);
      if (!pagina || *pagina == nullptr) break;
      pdf_obj* anotaciones = mupdf::tolerante::valor(*pagina, PDF_NAME(Annots));
      const int n = anotaciones == nullptr ? 0 : mupdf::llamar(pdf_array_len, anotaciones).value_or(0);
      for (int j = 0; j < n; ++j) {
        pdf_obj* a = mupdf::llamar(pdf_array_get, anotaciones, j).value_or(nullptr);
        // try_emplace keeps the first page when several name the same object. Annotations without
        // a number share key 0, which the check above keeps from being looked up.
        if (a != nullptr) indice.try_emplace(pdf_to_num(ctx(), a), static_cast<std::uint32_t>(i));
      }
    }
  }
  if (auto it = en_anotaciones_->find(numero); it != en_anotaciones_->end()) return it->second;
  return std::nullopt;
}

// Returns the lowest free number: with "Firma 1" and "Firma 3" taken, the result is "Firma 2".
std::string nombre_libre(const std::vector<std::string>& nombres) {
  for (unsigned long n = 1;; ++n) {
    std::string nombre = "Firma " + std::to_string(n);
    if (std::ranges::find(nombres, nombre) == nombres.end()) return nombre;
  }
}

// Adds a field already holding `firma` as its value. Nothing is undone on failure, so after an
// error the document may contain objects or links from the steps that succeeded.
std::expected<void, EngineError> agregar_campo_firma(pdf_document* doc, pdf_obj* firma,
                                                     const std::optional<types::AparienciaFirma>& apariencia) {
  const std::string nombre = nombre_libre(nombres_de_campos(campos_formulario(doc)));
  // A field without an appearance still lies on a page: the first.
  const std::uint32_t indice = apariencia ? apariencia->pagina : 0;
  auto pagina = doc::objeto_pagina(doc, indice);
  if (!pagina) return fallo(pagina);

  // Without an appearance the widget keeps this empty rectangle and gets no AP entry, so nothing
  // shows on the page.
  std::string rect = "[0 0 0 0]";
  std::string ap;
  if (apariencia) {
    auto dibujada = apariencia_firma(doc, *apariencia);
    if (!dibujada) return fallo(dibujada);
    rect = std::move(dibujada->rect);
    ap = "/AP << /N " + std::to_string(pdf_to_num(ctx(), dibujada->flujo.get())) + " 0 R >>";
  }
  // Field and widget are merged into one dictionary, which is why the same object goes into both
  // Annots and Fields below. The flags 132 are 4 (print) plus 128 (locked).
  auto dic =
      de_mupdf(mupdf::objeto_de_texto(doc, "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + texto_pdf(nombre) +
                                               " /F 132 /Rect " + rect + pagina_de_widget(*pagina) + " " + ap + " >>"));
  if (!dic) return fallo(dic);
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, dic->get(), PDF_NAME(V), firma)); !r) return r;
  // It must become an indirect object before linking, so that both arrays refer to the same one
  // and not to separate copies.
  auto widget = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, dic->get()));
  if (!widget) return fallo(widget);

  if (auto r = empujar(doc, *pagina, PDF_NAME(Annots), widget->get()); !r) return r;
  auto form = formulario(doc);
  if (!form) return fallo(form);
  if (auto r = empujar(doc, *form, PDF_NAME(Fields), widget->get()); !r) return r;
  // The value 3 combines 1, signatures exist, and 2, append only: it tells viewers to save by
  // incremental update, since a full rewrite would break the signature.
  return de_mupdf(mupdf::llamar(pdf_dict_put_int, *form, PDF_NAME(SigFlags), int64_t{3}));
}

}  // namespace kiv_pdf_core::firma_digital
