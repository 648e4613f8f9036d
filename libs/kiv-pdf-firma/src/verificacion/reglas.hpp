#pragma once

// The kinds of change an update after a signature may make, one rule each. Each rule answers for
// the changed objects of its kind (allowed or not) and none for the rest; a change that no rule
// clears is another change.

#include "verificacion/cambios.hpp"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kiv_pdf_firma::verificacion::actualizacion {

// One update as its rules see it: the revision it makes (`despues`) and the one before it
// (`antes`), what it changed, and what was found in it before the rules run.
struct Actualizacion {
  Actualizacion(Revisiones& r, int d, int a) : rev(r), despues(d), antes(a) {}

  Revisiones& rev;
  const int despues, antes;
  Cambios cambios;
  int raiz = 0, info = 0;            // the catalog and the information dictionary the trailer names
  bool info_nueva = false;           // the trailer names another information dictionary
  std::set<int> firmas;              // the new signature dictionaries whose range ends in this update
  std::set<int> campos, widgets;     // the fields those fill and their widgets
  std::set<int> hijos;               // the new /Kids arrays of those fields, written as objects of their own
  std::set<int> apariencias;         // what the appearances of those widgets named before and still name
  std::set<int> fuentes_nuevas;      // new fonts the form's default resources gain under new names
  std::set<int> datos;               // the objects of the security store
  std::set<int> alcanzados;          // what a reader reaches from the catalog
  std::set<int> usados;              // what the trailer reaches, the store and the new fields included
  std::set<int> anexos;              // the new objects a new signature brings
  std::set<int> listas_anotaciones;  // the pages' /Annots written as objects of their own
  int formulario = 0, lista_campos = 0, extensiones = 0;  // the form, its /Fields, the extensions
  int metadatos = 0;                                      // the catalog's /Metadata
  std::map<int, std::set<int>> usuarios;         // a changed object: the objects the trailer reaches that name it
  std::map<int, std::vector<int>> nombrada_por;  // a list of widgets or fields: the objects naming it
};

// Two information dictionaries that differ only in their dates and producer.
bool info_igual(pdf_obj* antes, pdf_obj* despues);

using Regla = std::optional<bool> (*)(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues,
                                      bool con_firma);

// Whether every object the trailer reaches that names `num` is one of `permitidos`.
bool solo_lo_usan(const Actualizacion& u, int num, const std::set<int>& permitidos);

// The catalog: it may change its store, its extension levels (plain levels only), its version (a
// name), its metadata (for a stream `regla_metadatos` clears), and with a signature its form.
std::optional<bool> regla_catalogo(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// The information dictionary, reached from nothing else: it may change its dates and producer.
std::optional<bool> regla_info(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// The catalog's metadata stream, as writers update it with each signature: a stream of type
// /Metadata and subtype /XML (the document's XMP), whose dictionary names no other object and
// which nothing but the catalog names.
std::optional<bool> regla_metadatos(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// An appearance a new signature's widget already named and names still (the look of the empty
// field it fills, taken over and written again), when nothing but that signature's widgets and
// appearances names it: another widget drawing the same object would change its look too.
std::optional<bool> regla_apariencia(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// The objects of the security store, which nothing else reaches: any.
std::optional<bool> regla_validacion(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// The catalog's extension levels written as an object of their own, plain levels only.
std::optional<bool> regla_extensiones(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues,
                                      bool con_firma);
// A later signature: its field, its widgets and what they bring, and what it adds to the lists,
// the form and the pages, the value it fills in its field and the appearance of its widget. A
// new object a reader reaches is nothing else.
std::optional<bool> regla_firma(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// A new object that neither the trailer nor a cross-reference entry leads to (an appearance
// another writer made and did not use): whatever it holds, only a repair, which makes the
// revisions unreadable, could show it.
std::optional<bool> regla_sin_uso(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);
// The containers of the update's own objects and its cross-reference data: new object streams
// and cross-reference streams that only cross-reference entries lead to.
std::optional<bool> regla_contenedor(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);

// The rules in the order they are tried: the first that answers judges the change.
inline constexpr Regla kReglas[] = {regla_catalogo,    regla_info,  regla_metadatos, regla_apariencia, regla_validacion,
                                    regla_extensiones, regla_firma, regla_sin_uso,   regla_contenedor};

}  // namespace kiv_pdf_firma::verificacion::actualizacion
