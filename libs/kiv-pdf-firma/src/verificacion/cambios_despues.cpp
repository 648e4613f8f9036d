#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"

#include "verificacion/cambios.hpp"
#include "verificacion/reglas.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <utility>

namespace kiv_pdf_firma::verificacion::verificar {

namespace {

namespace mupdf = kiv_pdf_core::mupdf;
using namespace actualizacion;
using std::string_view;
constexpr auto npos = string_view::npos;

bool es_blanco(char c) { return mupdf::es_blanco(static_cast<unsigned char>(c)); }
constexpr bool es_digito(char c) { return c >= '0' && c <= '9'; }

bool hay_no_blanco(string_view t) {
  return std::ranges::any_of(t, [](char c) { return !es_blanco(c); });
}

// The later parts [inicio, fin) after `s`: each ends with its "%%EOF", the last one maybe at the end
// of the file; white space and bare markers make none.
std::vector<std::pair<std::size_t, std::size_t>> partes(string_view doc, std::size_t s) {
  std::vector<std::pair<std::size_t, std::size_t>> r;
  while (s <= doc.size()) {
    const std::size_t p = doc.find("%%EOF", s);
    if (p == npos) {
      if (hay_no_blanco(doc.substr(s))) r.emplace_back(s, doc.size());
      break;
    }
    if (hay_no_blanco(doc.substr(s, p - s))) r.emplace_back(s, p + 5);
    s = p + 5;
  }
  return r;
}

// One update judged: the sections it adds are [a, b] (newest first), so the revision it makes is
// base a and the one before it base b + 1.
class Juicio {
public:
  Juicio(Revisiones& rev, int a, int b, std::uint64_t desde, std::uint64_t hasta, const Clasificador::Parar& parar)
      : u_(rev, a, b + 1), desde_(desde), hasta_(hasta), parar_(parar) {}

  // Whether the update changes nothing beyond adding signatures (when `con_firma`) and
  // validation data.
  bool solo_permitido(bool con_firma) {
    if (u_.antes >= u_.rev.secciones()) return false;
    auto cambios = verificacion::actualizacion::listar_cambios(u_.rev, u_.despues, u_.antes, parar_);
    if (!cambios) return false;
    u_.cambios = std::move(*cambios);
    if (!raices()) return false;
    if (con_firma) {
      firmas_y_widgets();
      apariencias();
      fuentes_nuevas();
    }
    if (!validacion() || !grafo() || !anexos() || !usados()) return false;
    for (const auto& [num, c] : u_.cambios)
      if (!u_.rev.fiable() || !permitido(num, c, con_firma)) return false;
    return u_.rev.fiable();
  }

  // After an update found allowed: whether it wrote validation data, rather than only what changes
  // nothing a report tells (dates, extension levels).
  bool trae_datos() {
    if (std::ranges::any_of(u_.cambios, [&](const auto& c) { return u_.datos.contains(c.first); })) return true;
    auto it = u_.cambios.find(u_.raiz);
    if (it == u_.cambios.end()) return false;
    pdf_obj* a = it->second.antes.get();
    pdf_obj* d = it->second.despues.get();
    return !iguales(a ? pdf_dict_gets(ctx(), a, "DSS") : nullptr, d ? pdf_dict_gets(ctx(), d, "DSS") : nullptr);
  }

private:
  // The trailer keeps its root, its encryption and (maybe changed in its dates) its information.
  bool raices() {
    fz_context* c = ctx();
    pdf_obj* t0 = u_.rev.trailer(u_.antes);
    pdf_obj* t1 = u_.rev.trailer(u_.despues);
    if (t0 == nullptr || t1 == nullptr) return false;
    pdf_obj* r0 = pdf_dict_get(c, t0, PDF_NAME(Root));
    pdf_obj* r1 = pdf_dict_get(c, t1, PDF_NAME(Root));
    if (!r0 || !r1 || !pdf_is_indirect(c, r0) || !iguales(r0, r1)) return false;
    u_.raiz = pdf_to_num(c, r1);
    if (!iguales(pdf_dict_get(c, t0, PDF_NAME(Encrypt)), pdf_dict_get(c, t1, PDF_NAME(Encrypt)))) return false;
    pdf_obj* i0 = pdf_dict_get(c, t0, PDF_NAME(Info));
    pdf_obj* i1 = pdf_dict_get(c, t1, PDF_NAME(Info));
    if (iguales(i0, i1)) {
      if (i1 && pdf_is_indirect(c, i1)) u_.info = pdf_to_num(c, i1);
      return true;
    }
    // Another information dictionary: allowed when it differs only in dates and producer.
    if (!i1 || !pdf_is_indirect(c, i1)) return false;
    u_.info = pdf_to_num(c, i1);
    auto a = u_.rev.resolver(u_.antes, i0);
    auto b = u_.rev.resolver(u_.despues, i1);
    if (!a || !b) return false;
    u_.info_nueva = true;
    return info_igual(a->get(), b->get());
  }

  bool es_nuevo(int num) const {
    auto it = u_.cambios.find(num);
    return it != u_.cambios.end() && !it->second.antes && it->second.despues;
  }
  pdf_obj* despues_de(int num) const {
    auto it = u_.cambios.find(num);
    return it == u_.cambios.end() ? nullptr : it->second.despues.get();
  }

  // A dictionary that can be a signature field's widget as the update leaves it: an annotation of
  // subtype Widget (not a stream, not a page), with no action to run.
  bool puede_ser_widget(int num, pdf_obj* o) {
    fz_context* c = ctx();
    if (!o || !pdf_is_dict(c, o) || u_.rev.es_flujo(u_.despues, num)) return false;
    if (!nombre_es(o, PDF_NAME(Subtype), PDF_NAME(Widget))) return false;
    if (pdf_obj* tipo = pdf_dict_get(c, o, PDF_NAME(Type)); tipo && !nombre_es(o, PDF_NAME(Type), PDF_NAME(Annot)))
      return false;
    return !pdf_dict_get(c, o, PDF_NAME(A)) && !pdf_dict_get(c, o, PDF_NAME(AA));
  }

  // The new signature dictionaries whose range ends in this update, the field that now holds each
  // of them (a new signature field, or one that was empty), and its widgets: the field itself
  // when merged with its widget, else those of its kids that are new or were already its own. A
  // value claimed by more than one field fills none of them.
  void firmas_y_widgets() {
    fz_context* c = ctx();
    for (const auto& [num, cambio] : u_.cambios) {
      pdf_obj* o = cambio.despues.get();
      if (cambio.antes || !o || !pdf_is_dict(c, o) || u_.rev.es_flujo(u_.despues, num)) continue;
      pdf_obj* rango = pdf_dict_get(c, o, PDF_NAME(ByteRange));
      if (!rango || pdf_is_indirect(c, rango) || !pdf_is_array(c, rango) || pdf_array_len(c, rango) != 4) continue;
      const std::int64_t fin =
          pdf_to_int64(c, pdf_array_get(c, rango, 2)) + pdf_to_int64(c, pdf_array_get(c, rango, 3));
      if (fin > 0 && static_cast<std::uint64_t>(fin) > desde_ && static_cast<std::uint64_t>(fin) <= hasta_)
        u_.firmas.insert(num);
    }
    struct Campo {
      int num;
      std::vector<int> widgets;
      int hijos = 0;  // its /Kids when new and written as an object of its own
    };
    std::map<int, std::vector<Campo>> por_firma;
    for (const auto& [num, cambio] : u_.cambios) {
      pdf_obj* o = cambio.despues.get();
      if (!o || !pdf_is_dict(c, o) || u_.rev.es_flujo(u_.despues, num)) continue;
      pdf_obj* v = pdf_dict_get(c, o, PDF_NAME(V));
      if (!nombre_es(o, PDF_NAME(FT), PDF_NAME(Sig))) continue;
      if (!v || !pdf_is_indirect(c, v) || !u_.firmas.contains(pdf_to_num(c, v))) continue;
      if (pdf_dict_get(c, o, PDF_NAME(A)) || pdf_dict_get(c, o, PDF_NAME(AA))) continue;
      if (cambio.antes) {
        pdf_obj* a = cambio.antes.get();
        pdf_obj* v0 = pdf_dict_get(c, a, PDF_NAME(V));
        if (!nombre_es(a, PDF_NAME(FT), PDF_NAME(Sig)) || (v0 && !pdf_is_null(c, v0))) continue;
      }
      Campo campo{num, {}};
      pdf_obj* hijos = pdf_dict_get(c, o, PDF_NAME(Kids));
      if (hijos == nullptr) {
        if (!puede_ser_widget(num, o)) continue;
        campo.widgets.push_back(num);
      } else {
        if (pdf_is_indirect(c, hijos)) {
          // A list of kids of its own, new with the field (as pyHanko writes it).
          campo.hijos = pdf_to_num(c, hijos);
          if (!es_nuevo(campo.hijos)) continue;
          hijos = despues_de(campo.hijos);
        }
        if (!pdf_is_array(c, hijos) || pdf_dict_get(c, o, PDF_NAME(Subtype))) continue;
        for (int i = 0; i < pdf_array_len(c, hijos); ++i) {
          pdf_obj* h = pdf_array_get(c, hijos, i);
          if (!pdf_is_indirect(c, h)) continue;
          const int n = pdf_to_num(c, h);
          if (pdf_obj* w = despues_de(n);
              w && puede_ser_widget(n, w) && widget_propio(num, cambio.antes.get() != nullptr, n))
            campo.widgets.push_back(n);
        }
      }
      por_firma[pdf_to_num(c, v)].push_back(std::move(campo));
    }
    for (const auto& [firma, campos] : por_firma) {
      if (campos.size() != 1) continue;
      u_.campos.insert(campos.front().num);
      u_.widgets.insert(campos.front().widgets.begin(), campos.front().widgets.end());
      if (campos.front().hijos) u_.hijos.insert(campos.front().hijos);
    }
  }

  // Whether the rewritten kid `w` may be the widget of the field `campo` that a new signature
  // fills: a widget new in this update, or one whose parent was already that field, an empty
  // signature field of the revision before. Any other annotation keeps what it was.
  bool widget_propio(int campo, bool campo_existia, int w) {
    if (es_nuevo(w)) return true;
    if (!campo_existia) return false;
    auto it = u_.cambios.find(w);
    pdf_obj* antes = it == u_.cambios.end() ? nullptr : it->second.antes.get();
    pdf_obj* padre = antes && pdf_is_dict(ctx(), antes) ? pdf_dict_get(ctx(), antes, PDF_NAME(Parent)) : nullptr;
    return padre && pdf_is_indirect(ctx(), padre) && pdf_to_num(ctx(), padre) == campo;
  }

  // The objects of the security store the catalog names, reached the way the store is built:
  // its arrays of certificates, answers and lists, and its per-signature entries.
  bool validacion() {
    fz_context* c = ctx();
    auto cat = u_.rev.cargar(u_.despues, u_.raiz);
    if (!cat || !cat->get() || !pdf_is_dict(c, cat->get())) return false;
    pdf_obj* dss_ref = pdf_dict_gets(c, cat->get(), "DSS");
    if (!dss_ref) return true;
    static constexpr std::array<const char*, 5> kDss{"Type", "Certs", "OCSPs", "CRLs", "VRI"};
    static constexpr std::array<const char*, 6> kVri{"Type", "Cert", "OCSP", "CRL", "TU", "TS"};
    const auto anotar = [&](pdf_obj* v) -> std::optional<mupdf::Objeto> {
      if (v && pdf_is_indirect(c, v)) u_.datos.insert(pdf_to_num(c, v));
      return u_.rev.resolver(u_.despues, v);
    };
    const auto flujos = [&](pdf_obj* v) {
      auto arreglo = anotar(v);
      if (!arreglo || !arreglo->get() || !pdf_is_array(c, arreglo->get())) return false;
      for (int i = 0; i < pdf_array_len(c, arreglo->get()); ++i) {
        pdf_obj* e = pdf_array_get(c, arreglo->get(), i);
        if (!pdf_is_indirect(c, e) || !u_.rev.es_flujo(u_.despues, pdf_to_num(c, e))) return false;
        if (es_contenedor(u_.despues, pdf_to_num(c, e))) return false;
        u_.datos.insert(pdf_to_num(c, e));
      }
      return true;
    };
    auto dss = anotar(dss_ref);
    if (!dss || !dss->get() || !pdf_is_dict(c, dss->get())) return invalida();
    for (int i = 0; i < pdf_dict_len(c, dss->get()); ++i) {
      pdf_obj* k = pdf_dict_get_key(c, dss->get(), i);
      pdf_obj* v = pdf_dict_get_val(c, dss->get(), i);
      if (!una_de(k, kDss)) return invalida();
      if (es_clave(k, "Type")) {
        if (!pdf_is_name(c, v) || std::strcmp(pdf_to_name(c, v), "DSS") != 0) return invalida();
      } else if (!es_clave(k, "VRI")) {
        if (!flujos(v)) return invalida();
      } else {
        auto vri = anotar(v);
        if (!vri || !vri->get() || !pdf_is_dict(c, vri->get())) return invalida();
        for (int j = 0; j < pdf_dict_len(c, vri->get()); ++j) {
          auto entrada = anotar(pdf_dict_get_val(c, vri->get(), j));
          if (!entrada || !entrada->get() || !pdf_is_dict(c, entrada->get())) return invalida();
          for (int m = 0; m < pdf_dict_len(c, entrada->get()); ++m) {
            pdf_obj* k2 = pdf_dict_get_key(c, entrada->get(), m);
            pdf_obj* v2 = pdf_dict_get_val(c, entrada->get(), m);
            if (!una_de(k2, kVri)) return invalida();
            if (es_clave(k2, "Type")) {
              if (!pdf_is_name(c, v2) || std::strcmp(pdf_to_name(c, v2), "VRI") != 0) return invalida();
            } else if (es_clave(k2, "TU")) {
              if (pdf_is_indirect(c, v2) || !pdf_is_string(c, v2)) return invalida();
            } else if (es_clave(k2, "TS")) {
              if (!pdf_is_indirect(c, v2) || !u_.rev.es_flujo(u_.despues, pdf_to_num(c, v2))) return invalida();
              if (es_contenedor(u_.despues, pdf_to_num(c, v2))) return invalida();
              u_.datos.insert(pdf_to_num(c, v2));
            } else if (!flujos(v2)) {
              return invalida();
            }
          }
        }
      }
    }
    return u_.rev.fiable();
  }
  // A store of another shape is not validation data: none of its objects may change.
  bool invalida() {
    u_.datos.clear();
    return u_.rev.fiable();
  }

  // What a reader of the revision reaches from its catalog, the security store left out, and
  // without looking inside the new signature fields (whose own objects are judged apart).
  bool grafo() {
    std::vector<int> pendientes{u_.raiz};
    u_.alcanzados.insert(u_.raiz);
    while (!pendientes.empty()) {
      const int num = pendientes.back();
      pendientes.pop_back();
      if (u_.widgets.contains(num) || u_.campos.contains(num) || u_.hijos.contains(num)) continue;
      // An object a reader cannot load draws as null; its number stays reached.
      auto o = u_.rev.cargar(u_.despues, num);
      if (!o) {
        if (!u_.rev.fiable()) return false;
        continue;
      }
      listas(num, o->get());
      // The fonts the form gains are the new signature's, judged with what it brings.
      const bool form = num == u_.formulario || (num == u_.raiz && u_.formulario == 0);
      referencias(
          o->get(),
          [&](int n) {
            usa(num, n);
            if (form && u_.fuentes_nuevas.contains(n)) return;
            if (u_.alcanzados.insert(n).second) pendientes.push_back(n);
          },
          num == u_.raiz ? "DSS" : nullptr);
    }
    return u_.rev.fiable();
  }

  // Everything the revision's trailer leads to: what a reader reaches from the catalog, and
  // beyond it the store, the new signature fields and whatever else the trailer names.
  bool usados() {
    u_.usados = u_.alcanzados;
    std::vector<int> pendientes(u_.widgets.begin(), u_.widgets.end());
    pendientes.insert(pendientes.end(), u_.campos.begin(), u_.campos.end());
    pendientes.push_back(u_.raiz);
    pendientes.insert(pendientes.end(), u_.fuentes_nuevas.begin(), u_.fuentes_nuevas.end());
    referencias(u_.rev.trailer(u_.despues), [&](int n) {
      if (u_.usados.insert(n).second) pendientes.push_back(n);
    });
    std::set<int> vistos;
    while (!pendientes.empty()) {
      const int num = pendientes.back();
      pendientes.pop_back();
      u_.usados.insert(num);
      if (!vistos.insert(num).second) continue;
      auto o = u_.rev.cargar(u_.despues, num);
      if (!o) {
        if (!u_.rev.fiable()) return false;
        continue;
      }
      referencias(o->get(), [&](int n) {
        usa(num, n);
        if (u_.usados.insert(n).second) pendientes.push_back(n);
      });
    }
    return u_.rev.fiable();
  }

  // `quien`, an object the trailer reaches, names `num`: kept when `num` is one the update changes.
  void usa(int quien, int num) {
    if (u_.cambios.contains(num)) u_.usuarios[num].insert(quien);
  }

  // What the appearance `ap` of a widget names in revision `base`: its references, and those of
  // the appearance dictionary when that is an object of its own.
  std::set<int> nombrados(int base, pdf_obj* ap) {
    std::set<int> r;
    if (ap == nullptr) return r;
    referencias(ap, [&](int n) { r.insert(n); });
    if (pdf_is_indirect(ctx(), ap))
      if (auto d = u_.rev.cargar(base, pdf_to_num(ctx(), ap)); d && d->get())
        referencias(d->get(), [&](int n) { r.insert(n); });
    return r;
  }

  // The appearances each new signature's widget named before the update and still names: the
  // look of the empty field it fills, which the signer may write again under the same number.
  void apariencias() {
    for (int w : u_.widgets) {
      auto it = u_.cambios.find(w);
      if (it == u_.cambios.end() || !it->second.antes) continue;
      const auto antes = nombrados(u_.antes, pdf_dict_get(ctx(), it->second.antes.get(), PDF_NAME(AP)));
      const auto despues = nombrados(u_.despues, pdf_dict_get(ctx(), it->second.despues.get(), PDF_NAME(AP)));
      for (int n : antes)
        if (despues.contains(n) && u_.cambios.contains(n) && u_.cambios.at(n).antes) u_.apariencias.insert(n);
    }
  }

  // The fonts the form's default resources (written directly) gain under names they did not
  // have: new objects that nothing else in the form names.
  void fuentes_nuevas() {
    fz_context* c = ctx();
    const auto fuentes_de = [&](int base) -> std::pair<mupdf::Objeto, pdf_obj*> {
      auto raiz = u_.rev.cargar(base, u_.raiz);
      if (!raiz || !raiz->get()) return {};
      auto form = u_.rev.resolver(base, pdf_dict_get(c, raiz->get(), PDF_NAME(AcroForm)));
      if (!form || !form->get() || !pdf_is_dict(c, form->get())) return {};
      pdf_obj* dr = pdf_dict_get(c, form->get(), PDF_NAME(DR));
      pdf_obj* f = dr && !pdf_is_indirect(c, dr) ? pdf_dict_get(c, dr, PDF_NAME(Font)) : nullptr;
      return {std::move(*form), f && !pdf_is_indirect(c, f) && pdf_is_dict(c, f) ? f : nullptr};
    };
    const auto [form_antes, f0] = fuentes_de(u_.antes);
    const auto [form, f1] = fuentes_de(u_.despues);
    if (!form_antes.get() || !f0 || !f1) return;
    std::map<int, int> nuevas, todas;
    for (int i = 0; i < pdf_dict_len(c, f1); ++i) {
      pdf_obj* v = pdf_dict_get_val(c, f1, i);
      if (!pdf_dict_get(c, f0, pdf_dict_get_key(c, f1, i)) && pdf_is_indirect(c, v) && es_nuevo(pdf_to_num(c, v)))
        ++nuevas[pdf_to_num(c, v)];
    }
    referencias(form.get(), [&](int n) { ++todas[n]; });
    for (const auto& [n, veces] : nuevas)
      if (todas[n] == veces) u_.fuentes_nuevas.insert(n);
  }

  // The lists that may gain a new signature's widgets and fields: a page's /Annots and the
  // form's /Fields, when they are objects of their own; and the form, when it is one.
  void listas(int num, pdf_obj* o) {
    fz_context* c = ctx();
    if (!pdf_is_dict(c, o)) return;
    if (nombre_es(o, PDF_NAME(Type), PDF_NAME(Page))) {
      pdf_obj* anotaciones = pdf_dict_get(c, o, PDF_NAME(Annots));
      if (anotaciones && pdf_is_indirect(c, anotaciones)) {
        u_.listas_anotaciones.insert(pdf_to_num(c, anotaciones));
        u_.nombrada_por[pdf_to_num(c, anotaciones)].push_back(num);
      }
    }
    if (num != u_.raiz) return;
    if (pdf_obj* e = pdf_dict_gets(c, o, "Extensions"); e && pdf_is_indirect(c, e)) u_.extensiones = pdf_to_num(c, e);
    if (pdf_obj* m = pdf_dict_get(c, o, PDF_NAME(Metadata)); m && pdf_is_indirect(c, m))
      u_.metadatos = pdf_to_num(c, m);
    pdf_obj* form = pdf_dict_get(c, o, PDF_NAME(AcroForm));
    if (form && pdf_is_indirect(c, form)) u_.formulario = pdf_to_num(c, form);
    auto f = u_.rev.resolver(u_.despues, form);
    if (!f || !f->get() || !pdf_is_dict(c, f->get())) return;
    pdf_obj* campos = pdf_dict_get(c, f->get(), PDF_NAME(Fields));
    if (campos && pdf_is_indirect(c, campos)) {
      u_.lista_campos = pdf_to_num(c, campos);
      u_.nombrada_por[u_.lista_campos].push_back(u_.formulario ? u_.formulario : u_.raiz);
    }
  }

  // An object stream or a cross-reference stream in revision `base`: a container, never data,
  // a signature, a widget or an appearance.
  bool es_contenedor(int base, int num) {
    if (!u_.rev.es_flujo(base, num)) return false;
    auto o = u_.rev.cargar(base, num);
    if (!o || !o->get()) return false;
    return nombre_es(o->get(), PDF_NAME(Type), PDF_NAME(ObjStm)) || nombre_es(o->get(), PDF_NAME(Type), PDF_NAME(XRef));
  }

  // The new objects a new signature brings: what its dictionaries and its fields' appearances
  // reach, as long as each is new.
  bool anexos() {
    fz_context* c = ctx();
    std::vector<int> pendientes(u_.firmas.begin(), u_.firmas.end());
    for (int w : u_.widgets) {
      if (pdf_obj* ap = pdf_dict_get(c, despues_de(w), PDF_NAME(AP)))
        referencias(ap, [&](int n) { pendientes.push_back(n); });
    }
    std::set<int> vistas;
    while (!pendientes.empty()) {
      const int num = pendientes.back();
      pendientes.pop_back();
      // An appearance taken over brings what it names now, as a new one does.
      if (u_.apariencias.contains(num)) {
        if (vistas.insert(num).second) referencias(despues_de(num), [&](int n) { pendientes.push_back(n); });
        continue;
      }
      if (!es_nuevo(num) || es_contenedor(u_.despues, num) || !u_.anexos.insert(num).second) continue;
      referencias(despues_de(num), [&](int n) { pendientes.push_back(n); });
    }
    return true;
  }

  // Each changed object is cleared by the first rule that takes it as its kind (an answer), or is
  // another change when none does. A rule answers none for what is not its kind.
  bool permitido(int num, const Cambio& cambio, bool con_firma) {
    pdf_obj* antes = cambio.antes.get();
    pdf_obj* despues = cambio.despues.get();
    if (!despues) return false;  // an object freed
    // Signatures and validation data only add objects: an existing stream keeps its data, but
    // for the document's XMP and an appearance a new signature takes over.
    if (antes && cambio.datos && num != u_.metadatos && !u_.apariencias.contains(num)) return false;
    for (const Regla regla : kReglas)
      if (const auto juicio = regla(u_, num, antes, despues, con_firma)) return *juicio;
    return false;
  }

  Actualizacion u_;
  const std::uint64_t desde_, hasta_;
  const Clasificador::Parar& parar_;
};

}  // namespace

struct Clasificador::Estado {
  std::span<const std::uint8_t> bytes;
  string_view doc;
  std::vector<std::uint64_t> fines;  // sorted, each once: many fields may share one signature
  Clasificador::Parar parar;
  pdf_document* apertura = nullptr;      // lent, maybe
  std::optional<Revisiones> revisiones;  // opened when a first update is judged
  // What an update holds: a signature's end; nothing else than what that and validation data need
  // (`limpia`); and, when clean, validation data itself.
  struct Juzgada {
    bool firma = false, limpia = false, datos = false;
  };
  // Each update judged, by (first non-blank byte, end).
  std::map<std::pair<std::size_t, std::size_t>, Juzgada> juzgadas;

  Juzgada juzgar(std::size_t inicio, std::size_t e, std::size_t w) {
    if (auto it = juzgadas.find({inicio, e}); it != juzgadas.end()) return it->second;
    const auto primero = std::ranges::upper_bound(fines, std::uint64_t{inicio});
    const bool firma = primero != fines.end() && *primero <= w;
    if (!revisiones) revisiones.emplace(bytes, apertura);
    Revisiones& rev = *revisiones;
    Juzgada j{firma};
    if (rev.fiable()) {
      // The sections written inside this update, which must be the newest ones after those of
      // every later update.
      int a = -1, b = -1;
      bool orden = true, vieja = false;
      if (rev.en_orden()) {
        // Each section starts before the one written after it: those of this update are the run
        // of indices whose start falls inside it, found by halves rather than a walk of all.
        const auto indices = std::views::iota(0, rev.secciones());
        const auto primera_antes_de = [&](std::size_t p) {
          return static_cast<int>(std::ranges::partition_point(
                                      indices, [&](int i) { return rev.inicio(i) >= static_cast<std::int64_t>(p); }) -
                                  indices.begin());
        };
        const int desde = primera_antes_de(e), hasta = primera_antes_de(inicio);
        if (desde < hasta) a = desde, b = hasta - 1;
      }
      for (int i = 0; i < rev.secciones() && !rev.en_orden(); ++i) {
        const std::int64_t p = rev.inicio(i);
        if (p >= static_cast<std::int64_t>(e)) {
          if (a != -1 || vieja) orden = false;
        } else if (p >= static_cast<std::int64_t>(inicio)) {
          if (vieja || (b != -1 && b != i - 1)) orden = false;
          if (a == -1) a = i;
          b = i;
        } else {
          vieja = true;
        }
      }
      if (orden && a != -1) {
        Juicio juicio(rev, a, b, inicio, w, parar);
        j.limpia = juicio.solo_permitido(firma);
        j.datos = j.limpia && juicio.trae_datos();
      }
    }
    return juzgadas[{inicio, e}] = j;
  }
};

Clasificador::Clasificador(std::span<const std::uint8_t> documento, std::span<const std::uint64_t> fines, Parar parar,
                           pdf_document* apertura)
    : estado_(std::make_unique<Estado>()) {
  estado_->parar = std::move(parar);
  estado_->apertura = apertura;
  estado_->bytes = documento;
  estado_->doc = string_view(reinterpret_cast<const char*>(documento.data()), documento.size());
  estado_->fines.assign(fines.begin(), fines.end());
  std::ranges::sort(estado_->fines);
  estado_->fines.erase(std::ranges::unique(estado_->fines).begin(), estado_->fines.end());
}
Clasificador::Clasificador(Clasificador&&) noexcept = default;
pdf_document* Clasificador::apertura() const {
  pdf_document* d = estado_->apertura;
  return d != nullptr && Revisiones::como_se_abrio(d) ? d : nullptr;
}
Clasificador::~Clasificador() = default;

CambiosDespues Clasificador::clasificar(std::uint64_t fin) {
  const string_view doc = estado_->doc;
  CambiosDespues cambios;
  if (fin > doc.size()) return cambios;
  for (const auto& [v, e] : partes(doc, static_cast<std::size_t>(fin))) {
    std::size_t w = e;
    while (w < doc.size() && es_blanco(doc[w])) ++w;
    // A signature's end in the white space that opens this part (the line end after the previous
    // part's "%%EOF") belongs to the previous part, which its W already reaches.
    std::size_t inicio = v;
    while (inicio < e && es_blanco(doc[inicio])) ++inicio;
    // A judgement cut short is wrong and stays cached: once stopped, this classifier answers
    // nothing more.
    if (estado_->parar && estado_->parar()) {
      cambios.cortado = true;
      return cambios;
    }
    const auto [firma, limpia, datos] = estado_->juzgar(inicio, e, w);
    if (estado_->revisiones) estado_->revisiones->ver_ultima();
    if (estado_->parar && estado_->parar()) {
      cambios.cortado = true;
      return cambios;
    }
    if (firma) ++cambios.firmas;
    if (firma && limpia) continue;
    if (limpia && !datos) continue;  // an update that changes nothing a report tells
    ++(limpia ? cambios.validacion : cambios.otros);
  }
  return cambios;
}

CambiosDespues clasificar_actualizaciones(std::span<const std::uint8_t> documento, std::uint64_t fin,
                                          std::span<const std::uint64_t> fines) {
  return Clasificador(documento, fines).clasificar(fin);
}

std::vector<ObjetoPdf> objetos(string_view t) {
  std::vector<ObjetoPdf> r;
  std::size_t pos = 0;
  while (t.size() - pos >= 4) {
    const std::size_t i = t.find(" obj", pos);
    if (i == npos) break;
    std::size_t g = i;
    while (g > 0 && es_digito(t[g - 1])) --g;
    std::optional<std::uint64_t> numero;
    if (g < i && g >= 1) {
      const std::size_t fin_numero = g - 1;
      std::size_t n = fin_numero;
      while (n > 0 && es_digito(t[n - 1])) --n;
      if (n < fin_numero) {
        std::uint64_t valor = 0;
        auto [fin, ec] = std::from_chars(t.data() + n, t.data() + fin_numero, valor);
        if (ec == std::errc{} && fin == t.data() + fin_numero) numero = valor;
      }
    }
    const std::size_t inicio = i + 4;
    const bool corto = t.size() - inicio < 6;
    std::size_t fin = t.size();
    if (!corto) fin = std::min({t.find("stream", inicio), t.find("endobj", inicio), t.size()});
    if (numero && *numero <= UINT32_MAX)
      r.push_back({static_cast<std::uint32_t>(*numero), t.substr(inicio, fin - inicio)});
    if (corto) break;
    const std::size_t e = t.find("endobj", inicio);
    if (e == npos) break;
    pos = e + 6;
  }
  return r;
}

}  // namespace kiv_pdf_firma::verificacion::verificar
