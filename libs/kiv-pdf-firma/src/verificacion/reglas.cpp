#include "verificacion/reglas.hpp"

namespace kiv_pdf_firma::verificacion::actualizacion {

namespace {

// A page's /Annots or the form's /Fields that a later signature writes as a new array of its
// own: what it holds is judged where the page or the form names it, so each of those must be
// changed in this update too (else the list would appear under a name it held empty before).
bool lista_nueva(const Actualizacion& u, int num, pdf_obj* o) {
  if (!pdf_is_array(ctx(), o) || (!u.listas_anotaciones.contains(num) && num != u.lista_campos)) return false;
  auto it = u.nombrada_por.find(num);
  return it != u.nombrada_por.end() && std::ranges::all_of(it->second, [&](int q) { return u.cambios.contains(q); });
}

// The catalog's extensions dictionary as an object of its own: each developer's prefix names an
// extension level, or an array of them, written directly with plain values only.
bool extensiones(pdf_obj* o) {
  fz_context* c = ctx();
  const auto nivel = [c](pdf_obj* n) {
    if (!n || pdf_is_indirect(c, n) || !pdf_is_dict(c, n)) return false;
    for (int i = 0; i < pdf_dict_len(c, n); ++i) {
      pdf_obj* v = pdf_dict_get_val(c, n, i);
      if (pdf_is_indirect(c, v) || pdf_is_array(c, v) || pdf_is_dict(c, v)) return false;
    }
    return true;
  };
  if (!o || !pdf_is_dict(c, o)) return false;
  for (int i = 0; i < pdf_dict_len(c, o); ++i) {
    pdf_obj* v = pdf_dict_get_val(c, o, i);
    if (es_clave(pdf_dict_get_key(c, o, i), "Type")) {
      if (!pdf_is_name(c, v) || pdf_is_indirect(c, v)) return false;
    } else if (pdf_is_array(c, v) && !pdf_is_indirect(c, v)) {
      for (int j = 0; j < pdf_array_len(c, v); ++j)
        if (!nivel(pdf_array_get(c, v, j))) return false;
    } else if (!nivel(v)) {
      return false;
    }
  }
  return true;
}

// Lists (a page's /Annots, the form's /Fields) that only gain new signature widgets or fields.
bool solo_gana(const Actualizacion& u, pdf_obj* antes, pdf_obj* despues, const std::set<int>& nuevos) {
  fz_context* c = ctx();
  auto a = u.rev.resolver(u.antes, antes);
  auto b = u.rev.resolver(u.despues, despues);
  if (!a || !b || !b->get() || !pdf_is_array(c, b->get())) return false;
  if (a->get() && !pdf_is_array(c, a->get())) return false;
  // Each entry after matches one equal entry before, or is a new field. A reference equals
  // only a reference of the same number and generation, so those are counted by that pair (a
  // form's list may hold thousands); the rare direct entries are matched one by one.
  std::map<std::pair<int, int>, int> referencias_antes;
  std::vector<pdf_obj*> directas_antes;
  std::size_t quedan = 0;
  if (a->get())
    for (int i = 0; i < pdf_array_len(c, a->get()); ++i, ++quedan) {
      pdf_obj* q = pdf_array_get(c, a->get(), i);
      if (q != nullptr && pdf_is_indirect(c, q)) ++referencias_antes[{pdf_to_num(c, q), pdf_to_gen(c, q)}];
      else directas_antes.push_back(q);
    }
  for (int i = 0; i < pdf_array_len(c, b->get()); ++i) {
    pdf_obj* e = pdf_array_get(c, b->get(), i);
    bool emparejada = false;
    if (e != nullptr && pdf_is_indirect(c, e)) {
      auto it = referencias_antes.find({pdf_to_num(c, e), pdf_to_gen(c, e)});
      if (it != referencias_antes.end() && it->second > 0) emparejada = (--it->second, true);
    } else {
      auto it = std::ranges::find_if(directas_antes, [&](pdf_obj* q) { return iguales(q, e); });
      if (it != directas_antes.end()) emparejada = (directas_antes.erase(it), true);
    }
    if (emparejada) {
      --quedan;
    } else if (!pdf_is_indirect(c, e) || !nuevos.contains(pdf_to_num(c, e))) {
      return false;
    }
  }
  return quedan == 0;
}

// The form's default resources, written directly, gaining fonts under names they did not have
// (as a signer adds the font of its appearance): every other entry stays as it was.
bool recursos(const Actualizacion& u, pdf_obj* antes, pdf_obj* despues) {
  fz_context* c = ctx();
  if (!antes || !despues || pdf_is_indirect(c, antes) || pdf_is_indirect(c, despues)) return false;
  return iguales_salvo(antes, despues, [&](pdf_obj* k, pdf_obj* f0, pdf_obj* f1) -> std::optional<bool> {
    if (!es_clave(k, "Font")) return std::nullopt;
    if (!f0 || !f1 || pdf_is_indirect(c, f0) || pdf_is_indirect(c, f1)) return false;
    return iguales_salvo(f0, f1, [&](pdf_obj*, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
      if (v0 || !v1) return std::nullopt;
      return pdf_is_indirect(c, v1) && u.fuentes_nuevas.contains(pdf_to_num(c, v1));
    });
  });
}

bool formulario(const Actualizacion& u, pdf_obj* antes, pdf_obj* despues) {
  fz_context* c = ctx();
  auto a = u.rev.resolver(u.antes, antes);
  auto b = u.rev.resolver(u.despues, despues);
  if (!a || !b || !b->get() || !pdf_is_dict(c, b->get())) return false;
  return iguales_salvo(a->get(), b->get(), [&](pdf_obj* k, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
    if (es_clave(k, "Fields")) return solo_gana(u, v0, v1, u.campos);
    if (es_clave(k, "SigFlags")) return v1 == nullptr || (!pdf_is_indirect(c, v1) && pdf_is_int(c, v1));
    if (!a->get() && (es_clave(k, "DA") || es_clave(k, "DR"))) return true;
    if (es_clave(k, "DR") && !iguales(v0, v1)) return recursos(u, v0, v1);
    return std::nullopt;
  });
}

// The document's XMP: a stream of type /Metadata and subtype /XML naming no other object, which
// nothing but the catalog names.
bool es_xmp(const Actualizacion& u, int num) {
  if (num <= 0 || num != u.metadatos || !u.rev.es_flujo(u.despues, num)) return false;
  auto o = u.rev.cargar(u.despues, num);
  if (!o || !o->get() || !nombre_es(o->get(), PDF_NAME(Type), PDF_NAME(Metadata)) ||
      !nombre_es(o->get(), PDF_NAME(Subtype), PDF_NAME(XML)))
    return false;
  bool nombra = false;
  referencias(o->get(), [&](int) { nombra = true; });
  return !nombra && solo_lo_usan(u, num, {u.raiz});
}

// A widget's flags, changed at most in the bit that locks it (as a signer locks what it signs).
bool solo_bloqueo(pdf_obj* antes, pdf_obj* despues) {
  fz_context* c = ctx();
  const auto bandera = [c](pdf_obj* v) -> std::optional<std::int64_t> {
    if (v == nullptr) return 0;
    if (pdf_is_indirect(c, v) || !pdf_is_int(c, v)) return std::nullopt;
    return pdf_to_int64(c, v);
  };
  const auto a = bandera(antes), b = bandera(despues);
  constexpr std::int64_t kBloqueada = 128;
  return a && b && ((*a ^ *b) & ~kBloqueada) == 0;
}

bool rectangulo(pdf_obj* r) {
  fz_context* c = ctx();
  if (!r || pdf_is_indirect(c, r) || !pdf_is_array(c, r) || pdf_array_len(c, r) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    pdf_obj* n = pdf_array_get(c, r, i);
    if (pdf_is_indirect(c, n) || !pdf_is_number(c, n)) return false;
  }
  return true;
}

}  // namespace

bool solo_lo_usan(const Actualizacion& u, int num, const std::set<int>& permitidos) {
  auto it = u.usuarios.find(num);
  return it == u.usuarios.end() || std::ranges::includes(permitidos, it->second);
}

bool info_igual(pdf_obj* antes, pdf_obj* despues) {
  static constexpr std::array<const char*, 3> kFechas{"ModDate", "CreationDate", "Producer"};
  return iguales_salvo(antes, despues, [](pdf_obj* k, pdf_obj*, pdf_obj*) -> std::optional<bool> {
    if (una_de(k, kFechas)) return true;
    return std::nullopt;
  });
}

std::optional<bool> regla_catalogo(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma) {
  if (num != u.raiz) return std::nullopt;
  fz_context* c = ctx();
  return iguales_salvo(antes, despues, [&](pdf_obj* k, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
    if (es_clave(k, "DSS")) return true;
    // Written as an object of its own, the extensions are judged as one (`regla_extensiones`).
    if (iguales(v0, v1)) return std::nullopt;
    if (es_clave(k, "Extensions")) return !v1 || pdf_is_indirect(c, v1) || extensiones(v1);
    if (es_clave(k, "Version")) return !v1 || (!pdf_is_indirect(c, v1) && pdf_is_name(c, v1));
    if (es_clave(k, "Metadata")) return v1 && pdf_is_indirect(c, v1) && es_xmp(u, pdf_to_num(c, v1));
    if (con_firma && es_clave(k, "AcroForm")) return formulario(u, v0, v1);
    return std::nullopt;
  });
}

std::optional<bool> regla_info(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool) {
  if (num != u.info) return std::nullopt;
  if (u.alcanzados.contains(num) || u.rev.es_flujo(u.despues, num)) return false;
  return antes ? info_igual(antes, despues) : u.info_nueva;
}

std::optional<bool> regla_metadatos(const Actualizacion& u, int num, pdf_obj*, pdf_obj*, bool) {
  if (num != u.metadatos) return std::nullopt;
  return es_xmp(u, num);
}

std::optional<bool> regla_apariencia(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj*, bool) {
  if (!antes || !u.apariencias.contains(num)) return std::nullopt;
  std::set<int> propios = u.widgets;
  propios.insert(u.apariencias.begin(), u.apariencias.end());
  return solo_lo_usan(u, num, propios);
}

std::optional<bool> regla_validacion(const Actualizacion& u, int num, pdf_obj*, pdf_obj*, bool) {
  if (u.alcanzados.contains(num) || !u.datos.contains(num)) return std::nullopt;
  return true;
}

std::optional<bool> regla_extensiones(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool) {
  if (num != u.extensiones || u.rev.es_flujo(u.despues, num) || !extensiones(despues) || (antes && !extensiones(antes)))
    return std::nullopt;
  return true;
}

std::optional<bool> regla_firma(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool con_firma) {
  fz_context* c = ctx();
  if (!antes) {
    if (u.widgets.contains(num) || u.campos.contains(num) || u.hijos.contains(num)) return true;
    if (con_firma && lista_nueva(u, num, despues)) return true;
    if (u.alcanzados.contains(num)) return false;
    if (u.anexos.contains(num)) return true;
    return std::nullopt;
  }
  if (!con_firma) return false;
  if (pdf_is_array(c, despues)) {
    if (u.listas_anotaciones.contains(num)) return solo_gana(u, antes, despues, u.widgets);
    if (num == u.lista_campos) return solo_gana(u, antes, despues, u.campos);
    return false;
  }
  if (num == u.formulario) return formulario(u, antes, despues);
  const bool pagina = nombre_es(antes, PDF_NAME(Type), PDF_NAME(Page));
  const bool campo = u.campos.contains(num), widget = u.widgets.contains(num);
  return iguales_salvo(antes, despues, [&](pdf_obj* k, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
    if (pagina && es_clave(k, "Annots")) return solo_gana(u, v0, v1, u.widgets);
    if (campo && es_clave(k, "V")) return true;
    if (widget && es_clave(k, "AP")) return true;
    if (widget && es_clave(k, "F") && !iguales(v0, v1)) return solo_bloqueo(v0, v1);
    // The widget the signature fills may take the appearance's rectangle (on its own page: /P
    // and the page's list stay as they were).
    if (widget && es_clave(k, "Rect")) return rectangulo(v1);
    return std::nullopt;
  });
}

std::optional<bool> regla_sin_uso(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj*, bool) {
  if (antes || u.usados.contains(num)) return std::nullopt;
  const bool contiene =
      std::ranges::any_of(u.rev.guardados_en(num), [&](int g) { return u.rev.contenedor(u.despues, g) == num; });
  if (contiene) return std::nullopt;
  return true;
}

std::optional<bool> regla_contenedor(const Actualizacion& u, int num, pdf_obj* antes, pdf_obj* despues, bool) {
  fz_context* c = ctx();
  if (antes || u.usados.contains(num) || !u.rev.es_flujo(u.despues, num)) return std::nullopt;
  pdf_obj* tipo = pdf_is_dict(c, despues) ? pdf_dict_get(c, despues, PDF_NAME(Type)) : nullptr;
  return tipo && !pdf_is_indirect(c, tipo) &&
         (pdf_name_eq(c, tipo, PDF_NAME(XRef)) || pdf_name_eq(c, tipo, PDF_NAME(ObjStm)));
}

}  // namespace kiv_pdf_firma::verificacion::actualizacion
