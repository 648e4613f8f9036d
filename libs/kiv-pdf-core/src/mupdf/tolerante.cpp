/*
 * Reads values out of PDF objects that may be damaged, turning a MuPDF error into an empty result
 * instead of passing it on. Calls that may throw go through `llamar`; what they give passes
 * through `presente`, which resolves references, so the type tests and conversions after it work
 * on a direct object. The pointers returned are borrowed: no count is taken here, so they last
 * only while the document keeps the object.
 */
#include "kiv_pdf_core/mupdf/tolerante.hpp"

#include <algorithm>

namespace kiv_pdf_core::mupdf::tolerante {

namespace {

// The object itself, its indirect reference resolved; null when it is missing or unreadable.
// Only resolution can fail: the accessors used on what it returns never throw.
pdf_obj* presente(pdf_obj* objeto) {
  if (objeto == nullptr) return nullptr;
  auto resuelto = mupdf::llamar(pdf_resolve_indirect_chain, objeto);
  // A PDF null counts as missing, so callers test for nullptr alone.
  if (!resuelto || *resuelto == nullptr || pdf_is_null(mupdf::contexto(), *resuelto)) return nullptr;
  return *resuelto;
}

pdf_obj* entrada(pdf_obj* array, int i) {
  auto e = mupdf::llamar(pdf_array_get, array, i);
  return e ? presente(*e) : nullptr;
}

}  // namespace

std::optional<float> numero_en(pdf_obj* array, int i) {
  pdf_obj* e = entrada(array, i);
  if (e == nullptr || !pdf_is_number(mupdf::contexto(), e)) return std::nullopt;
  return pdf_to_real(mupdf::contexto(), e);
}

// Unlike `numero_en`, a present value of another type passes, as MuPDF's 0: in [1 /A null], index
// 1 gives 0 here and nothing there, and index 2 nothing in both.
std::optional<float> real_en(pdf_obj* array, int i) {
  pdf_obj* e = entrada(array, i);
  if (e == nullptr) return std::nullopt;
  return pdf_to_real(mupdf::contexto(), e);
}

std::optional<int> entero_en(pdf_obj* array, int i) {
  pdf_obj* e = entrada(array, i);
  if (e == nullptr) return std::nullopt;
  return pdf_to_int(mupdf::contexto(), e);
}

std::vector<float> reales_o_cero(pdf_obj* array, int i, int j) {
  std::vector<float> salida;
  for (int k = i; k < j; ++k) salida.push_back(numero_en(array, k).value_or(0.0f));
  return salida;
}

// One missing element voids the whole range [i, j), where `reales_o_cero` puts 0 in its place; an
// empty range gives an empty vector.
std::optional<std::vector<float>> reales(pdf_obj* array, int i, int j) {
  std::vector<float> salida;
  for (int k = i; k < j; ++k) {
    const auto v = real_en(array, k);
    if (!v) return std::nullopt;
    salida.push_back(*v);
  }
  return salida;
}

// The index comes back too, so a caller can go on from k + 1.
std::optional<std::pair<int, pdf_obj*>> siguiente_diccionario(pdf_obj* array, int desde) {
  const auto largo = mupdf::llamar(pdf_array_len, array);
  if (!largo) return std::nullopt;
  for (int k = std::max(desde, 0); k < *largo; ++k)
    if (pdf_obj* e = entrada(array, k); e != nullptr && pdf_is_dict(mupdf::contexto(), e)) return std::pair{k, e};
  return std::nullopt;
}

pdf_obj* valor(pdf_obj* diccionario, pdf_obj* clave) {
  auto v = mupdf::llamar(pdf_dict_get, diccionario, clave);
  return v ? presente(*v) : nullptr;
}

std::optional<int> entero(pdf_obj* objeto) {
  pdf_obj* o = presente(objeto);
  if (o == nullptr) return std::nullopt;
  return pdf_to_int(mupdf::contexto(), o);
}

bool es_diccionario(pdf_obj* objeto) {
  pdf_obj* o = presente(objeto);
  return o != nullptr && pdf_is_dict(mupdf::contexto(), o);
}

bool es_nombre(pdf_obj* objeto, std::string_view nombre) {
  pdf_obj* o = presente(objeto);
  return o != nullptr && pdf_is_name(mupdf::contexto(), o) && nombre == pdf_to_name(mupdf::contexto(), o);
}

pdf_obj* resuelto(pdf_obj* objeto) { return presente(objeto); }

pdf_obj* elemento(pdf_obj* array, int i) { return entrada(array, i); }

}  // namespace kiv_pdf_core::mupdf::tolerante
