#pragma once
// Small steps the composition's files share: MuPDF's edits turned into the composition's
// errors, and lookups that read a damaged entry as a missing one.

#include "kiv_pdf_core/componer/componer.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "mupdf/de_mupdf.hpp"

#include <type_traits>
#include <utility>

namespace kiv_pdf_core::componer::detalle {

inline fz_context* ctx() { return mupdf::contexto(); }

inline Resultado<void> poner(pdf_obj* dic, pdf_obj* clave, pdf_obj* valor) {
  return de_mupdf(mupdf::llamar(pdf_dict_put, dic, clave, valor));
}

inline Resultado<void> quitar(pdf_obj* dic, pdf_obj* clave) {
  return de_mupdf(mupdf::llamar(pdf_dict_del, dic, clave));
}

inline Resultado<void> poner_entero(pdf_obj* dic, pdf_obj* clave, int64_t valor) {
  return de_mupdf(mupdf::llamar(pdf_dict_put_int, dic, clave, valor));
}

inline Resultado<void> agregar(pdf_obj* array, pdf_obj* valor) {
  return de_mupdf(mupdf::llamar(pdf_array_push, array, valor));
}

inline Resultado<mupdf::Objeto> nuevo_array(pdf_document* doc, int capacidad) {
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, capacidad));
}

inline Resultado<mupdf::Objeto> nuevo_diccionario(pdf_document* doc, int capacidad) {
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, capacidad));
}

inline Resultado<mupdf::Objeto> nuevo_indirecto(pdf_document* doc, pdf_obj* objeto) {
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_object, doc, objeto));
}

// Keys that MuPDF has no constant for go by their text.
inline Resultado<void> poner(pdf_obj* dic, const char* clave, pdf_obj* valor) {
  return de_mupdf(mupdf::llamar(pdf_dict_puts, dic, clave, valor));
}

inline Resultado<void> quitar(pdf_obj* dic, const char* clave) {
  return de_mupdf(mupdf::llamar(pdf_dict_dels, dic, clave));
}

// The value under `clave` as it stands (an indirect reference unresolved); null when it is
// missing, the null object, or a reference to nothing.
inline pdf_obj* entrada(pdf_obj* dic, pdf_obj* clave) {
  if (mupdf::tolerante::valor(dic, clave) == nullptr) return nullptr;
  return pdf_dict_get(ctx(), dic, clave);
}

inline pdf_obj* entrada(pdf_obj* dic, const char* clave) {
  pdf_obj* v = mupdf::llamar(pdf_dict_gets, dic, clave).value_or(nullptr);
  if (v == nullptr) return nullptr;
  auto resuelto = mupdf::llamar(pdf_resolve_indirect_chain, v);
  if (!resuelto || *resuelto == nullptr || pdf_is_null(ctx(), *resuelto)) return nullptr;
  return v;
}

// The same, resolved.
inline pdf_obj* valor(pdf_obj* dic, const char* clave) { return pdf_resolve_indirect(ctx(), entrada(dic, clave)); }

inline int largo(pdf_obj* array) { return mupdf::llamar(pdf_array_len, array).value_or(0); }

// Entry i as it stands; null when it is missing or resolves to nothing.
inline pdf_obj* elemento(pdf_obj* array, int i) {
  pdf_obj* e = mupdf::llamar(pdf_array_get, array, i).value_or(nullptr);
  if (e == nullptr) return nullptr;
  auto resuelto = mupdf::llamar(pdf_resolve_indirect_chain, e);
  if (!resuelto || *resuelto == nullptr || pdf_is_null(ctx(), *resuelto)) return nullptr;
  return e;
}

using mupdf::tolerante::es_nombre;

// The object number of an indirect object, 0 for a direct one.
inline int numero(pdf_obj* obj) { return obj != nullptr && pdf_is_indirect(ctx(), obj) ? pdf_to_num(ctx(), obj) : 0; }

inline pdf_obj* catalogo_de(pdf_document* doc) {
  return mupdf::tolerante::valor(pdf_trailer(ctx(), doc), PDF_NAME(Root));
}

// An object read as an integer: an integer gives its value, a real floor(x + 0.5) (MuPDF 1.21's
// own conversion truncates instead, which differs for negative values), anything else 0. A real
// outside the 32-bit range reads as 0 instead of overflowing.
int entero_mupdf(pdf_obj* obj);

// The page-tree leaves of source `id` kept in `compartido`, walked there in `origen`'s own document
// on first use (a walk that fails is kept failed); null without `compartido`.
const Resultado<ArbolPaginas>* arbol_de(Compartido* compartido, types::DocumentId id, const doc::Documento& origen);

// The named destinations of source `id` kept in `compartido`, read there from `origen`'s own
// document on first use; null without `compartido`.
const DestinosConNombre* destinos_de(Compartido* compartido, types::DocumentId id, const doc::Documento& origen);

// The bytes the copies of source `id` open from, kept in `compartido`: the source saved once with
// its objects as they stand, numbers kept, each written on its own outside any object stream, so
// that a copy loads only the objects it touches instead of parsing again every object stream
// they sit in. An encrypted or repaired source, or one that cannot be saved so, keeps its own
// bytes. Null without `compartido`.
const types::BytesCompartidos* bytes_de(Compartido* compartido, types::DocumentId id, const doc::Documento& origen);

// The document of source `id` the copies take the objects they reach from: `origen`'s own,
// opened from its bytes for this composition and only read by it (an encrypted one unlocked as
// the engine's). Null without `compartido`, and for a source that was repaired on opening: its
// copies open from bytes as `bytes_de` says.
const doc::PdfAbierto* fuente_de(Compartido* compartido, types::DocumentId id, const doc::Documento& origen);

}  // namespace kiv_pdf_core::componer::detalle
