/*
 * Lists what an update changed by loading each object its sections name at both revisions and
 * comparing the parsed values and the raw stream data. Every read goes through the shared
 * Revisiones, which moves the document's base. A doubt about the result gives none instead of a
 * partial list.
 */
#include "verificacion/cambios.hpp"

namespace kiv_pdf_firma::verificacion::actualizacion {

bool iguales(pdf_obj* a, pdf_obj* b, int profundidad) {
  // Too deep counts as different, which also bounds the recursion.
  if (profundidad > kProfundidad) return false;
  fz_context* c = ctx();
  if (a == nullptr || b == nullptr) return a == b;
  const bool ia = pdf_is_indirect(c, a), ib = pdf_is_indirect(c, b);
  // A reference equals only another reference, never the same value written directly; not
  // following it keeps cycles from looping.
  if (ia || ib) return ia && ib && pdf_to_num(c, a) == pdf_to_num(c, b) && pdf_to_gen(c, a) == pdf_to_gen(c, b);
  if (pdf_is_null(c, a) || pdf_is_null(c, b)) return pdf_is_null(c, a) && pdf_is_null(c, b);
  if (pdf_is_bool(c, a) || pdf_is_bool(c, b))
    return pdf_is_bool(c, a) && pdf_is_bool(c, b) && pdf_to_bool(c, a) == pdf_to_bool(c, b);
  // Number types don't mix: 1 and 1.0 differ.
  if (pdf_is_int(c, a) || pdf_is_int(c, b))
    return pdf_is_int(c, a) && pdf_is_int(c, b) && pdf_to_int64(c, a) == pdf_to_int64(c, b);
  if (pdf_is_real(c, a) || pdf_is_real(c, b))
    return pdf_is_real(c, a) && pdf_is_real(c, b) && pdf_to_real(c, a) == pdf_to_real(c, b);
  if (pdf_is_name(c, a) || pdf_is_name(c, b))
    return pdf_is_name(c, a) && pdf_is_name(c, b) && std::strcmp(pdf_to_name(c, a), pdf_to_name(c, b)) == 0;
  if (pdf_is_string(c, a) || pdf_is_string(c, b)) {
    if (!pdf_is_string(c, a) || !pdf_is_string(c, b)) return false;
    // Comparing lengths first keeps memcmp inside both buffers, and zero bytes don't end the
    // comparison.
    const std::size_t la = pdf_to_str_len(c, a), lb = pdf_to_str_len(c, b);
    return la == lb && std::memcmp(pdf_to_str_buf(c, a), pdf_to_str_buf(c, b), la) == 0;
  }
  if (pdf_is_array(c, a) || pdf_is_array(c, b)) {
    if (!pdf_is_array(c, a) || !pdf_is_array(c, b) || pdf_array_len(c, a) != pdf_array_len(c, b)) return false;
    for (int i = 0; i < pdf_array_len(c, a); ++i)
      if (!iguales(pdf_array_get(c, a, i), pdf_array_get(c, b, i), profundidad + 1)) return false;
    return true;
  }
  if (pdf_is_dict(c, a) && pdf_is_dict(c, b)) {
    // With equal lengths, looking up the keys of one side is enough; a key missing from the other
    // comes back as a null pointer and differs.
    if (pdf_dict_len(c, a) != pdf_dict_len(c, b)) return false;
    for (int i = 0; i < pdf_dict_len(c, a); ++i)
      if (!iguales(pdf_dict_get_val(c, a, i), pdf_dict_get(c, b, pdf_dict_get_key(c, a, i)), profundidad + 1))
        return false;
    return true;
  }
  return false;
}

bool demasiado_hondo(pdf_obj* o, int profundidad) {
  fz_context* c = ctx();
  // References are leaves at any depth, so this test precedes the limit.
  if (o == nullptr || pdf_is_indirect(c, o)) return false;
  if (profundidad > kProfundidad) return true;
  if (pdf_is_array(c, o)) {
    for (int i = 0; i < pdf_array_len(c, o); ++i)
      if (demasiado_hondo(pdf_array_get(c, o, i), profundidad + 1)) return true;
  } else if (pdf_is_dict(c, o)) {
    for (int i = 0; i < pdf_dict_len(c, o); ++i)
      if (demasiado_hondo(pdf_dict_get_val(c, o, i), profundidad + 1)) return true;
  }
  return false;
}

std::optional<Cambios> listar_cambios(Revisiones& rev, int despues, int antes, const std::function<bool()>& parar) {
  Cambios cambios;
  std::set<int> numeros;
  pdf_document* d = rev.doc();
  // Sections run newest first: despues 0 and antes 2 read sections 0 and 1. Freed entries stay in,
  // unset ones and object 0 do not.
  for (int j = despues; j < antes; ++j)
    for (pdf_xref_subsec* sub = d->xref_sections[j].subsec; sub != nullptr; sub = sub->next)
      for (int i = 0; i < sub->len; ++i)
        if (sub->table[i].type != 0 && sub->start + i > 0) numeros.insert(sub->start + i);
  for (int num : numeros) {
    if (parar && parar()) return std::nullopt;
    auto a = rev.cargar(antes, num);
    auto b = rev.cargar(despues, num);
    if (!b) return std::nullopt;
    if (!a) a = mupdf::Objeto();  // unreadable before: judged as new
    if (demasiado_hondo(b->get())) return std::nullopt;
    const bool flujo_a = a->get() && rev.es_flujo(antes, num);
    const bool flujo_b = b->get() && rev.es_flujo(despues, num);
    // Gaining or losing a stream is already a data change; bytes are loaded only when both sides
    // have one.
    bool datos_iguales = flujo_a == flujo_b;
    if (datos_iguales && flujo_a) {
      const auto da = rev.datos_crudos(antes, num), db = rev.datos_crudos(despues, num);
      if (!da || !db) return std::nullopt;
      datos_iguales = *da == *db;
    }
    // Any load above may have started a repair, so this comes before the values are judged.
    if (!rev.fiable()) return std::nullopt;
    if (!datos_iguales || !iguales(a->get(), b->get()))
      cambios.emplace(num, Cambio{std::move(*a), std::move(*b), !datos_iguales});
  }
  // If stream 12 changed and object 7 is still read from it but isn't listed, 7 was never
  // compared, so no list is given.
  for (const auto& [num, cambio] : cambios)
    for (int guardado : rev.guardados_en(num))
      if (!numeros.contains(guardado) && rev.contenedor(despues, guardado) == num) return std::nullopt;
  return cambios;
}

}  // namespace kiv_pdf_firma::verificacion::actualizacion
