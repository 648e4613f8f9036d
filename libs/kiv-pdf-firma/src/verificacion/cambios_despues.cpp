#include "kiv_pdf_firma/cambios_despues.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_firma::verificar {

namespace {

namespace mupdf = kiv_pdf_core::mupdf;
using std::string_view;
constexpr auto npos = string_view::npos;

fz_context* ctx() { return mupdf::contexto(); }

bool es_blanco(char c) { return mupdf::es_blanco(static_cast<unsigned char>(c)); }
constexpr bool es_digito(char c) { return c >= '0' && c <= '9'; }

bool hay_no_blanco(string_view t) { return std::ranges::any_of(t, [](char c) { return !es_blanco(c); }); }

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

// Nesting deeper than this in one object is not compared or followed: such an object never
// passes for an allowed change.
constexpr int kProfundidad = 64;

bool es_clave(pdf_obj* clave, const char* nombre) { return std::strcmp(pdf_to_name(ctx(), clave), nombre) == 0; }

template <std::size_t N>
bool una_de(pdf_obj* clave, const std::array<const char*, N>& nombres) {
  return std::ranges::any_of(nombres, [&](const char* n) { return es_clave(clave, n); });
}

// What the parser tells of one object read where its entry says.
struct Analisis {
  int num, gen;
  std::int64_t flujo;  // where its stream's data starts; 0 when it has none
  int reparar;         // the syntax is broken where MuPDF would repair the file
};

// The object written at `ofs`, parsed as MuPDF parses an entry it loads (C shape, for `llamar`).
pdf_obj* objeto_en(fz_context* c, pdf_document* d, std::int64_t ofs, Analisis* a) {
  fz_seek(c, d->file, ofs, SEEK_SET);
  return pdf_parse_ind_obj(c, d, d->file, &a->num, &a->gen, &a->flujo, &a->reparar);
}

// One document opened over the file, its revisions reached through MuPDF's cross-reference
// sections (newest first): `xref_base` set to a section shows the document as that section and
// the older ones make it. Every object is read with the base its question is about; a repair
// (which merges the sections) makes every answer unusable.
//
// MuPDF walks its list of sections for each object it looks up at a base, and for the length of
// the table, so a file of many updates would cost updates x objects. The entries of every
// section are therefore indexed once here, and an object written at an offset of its own is
// parsed from there and kept; MuPDF's own loading answers the rest (object streams, encrypted
// files, a free or missing entry, an object it would have to repair).
class Revisiones {
public:
  explicit Revisiones(std::span<const std::uint8_t> bytes) {
    auto abierto = mupdf::abrir_pdf_sin_copia(bytes);
    if (!abierto) return;
    doc_ = std::move(*abierto);
    pdf_document* d = doc_.get();
    if (d->repair_attempted) return;
    // Each section begins where the one after it says (/Prev), the newest where startxref says.
    std::int64_t inicio = d->startxref;
    for (int i = 0; i < d->num_xref_sections; ++i) {
      inicios_.push_back(inicio);
      pdf_obj* trailer = d->xref_sections[i].trailer;
      pdf_obj* prev = trailer ? pdf_dict_get(ctx(), trailer, PDF_NAME(Prev)) : nullptr;
      const bool ultima = i + 1 == d->num_xref_sections;
      if (ultima != (prev == nullptr) || (prev && (pdf_is_indirect(ctx(), prev) || !pdf_is_int(ctx(), prev)))) return;
      if (prev) inicio = pdf_to_int64(ctx(), prev);
    }
    // The table's length at each base (as pdf_xref_len counts it) and each object's entries,
    // newest section first, in the order MuPDF tries them.
    largos_.assign(static_cast<std::size_t>(d->num_xref_sections) + 1, 0);
    for (int j = d->num_xref_sections - 1; j >= 0; --j) {
      const pdf_xref& x = d->xref_sections[j];
      largos_[static_cast<std::size_t>(j)] = std::max(largos_[static_cast<std::size_t>(j) + 1], x.num_objects);
    }
    for (int j = 0; j < d->num_xref_sections; ++j) {
      const pdf_xref& x = d->xref_sections[j];
      for (pdf_xref_subsec* sub = x.subsec; sub != nullptr; sub = sub->next)
        for (int i = 0; i < sub->len; ++i)
          if (sub->table[i].type != 0 && sub->start + i < x.num_objects) {
            entradas_[sub->start + i].emplace_back(j, &sub->table[i]);
            if (sub->table[i].type == 'o') guardados_en_[sub->table[i].ofs].insert(sub->start + i);
          }
    }
    en_orden_ = std::ranges::adjacent_find(inicios_, std::less_equal<>()) == inicios_.end();
    fiable_ = true;
  }
  ~Revisiones() {
    if (doc_) doc_->xref_base = 0;
  }

  bool fiable() const { return fiable_ && doc_ && !doc_->repair_attempted; }
  // Whether each section starts after the one before it in the chain (the newest last in the file).
  bool en_orden() const { return en_orden_; }
  int secciones() const { return static_cast<int>(inicios_.size()); }
  std::int64_t inicio(int i) const { return inicios_[static_cast<std::size_t>(i)]; }
  pdf_document* doc() { return doc_.get(); }

  void ver(int base) { doc_->xref_base = base; }
  pdf_obj* trailer(int base) { return doc_->xref_sections[base].trailer; }

  // Object `num` as revision `base` holds it; null when absent there, none when it cannot be read.
  std::optional<mupdf::Objeto> cargar(int base, int num) {
    if (!fiable()) return std::nullopt;
    ver(base);
    if (num <= 0 || num >= largo(base)) return mupdf::Objeto();
    std::optional<mupdf::Objeto> o;
    if (const Leido* l = leido(base, num)) {
      o = mupdf::mantener<mupdf::Objeto>(l->obj.get());
    } else {
      auto cargado = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc_.get(), num);
      if (!fiable() || !cargado) return std::nullopt;
      o = std::move(*cargado);
    }
    if (pdf_is_null(ctx(), o->get())) return mupdf::Objeto();
    return o;
  }
  bool es_flujo(int base, int num) {
    ver(base);
    if (num <= 0 || num >= largo(base)) return false;
    if (const Leido* l = leido(base, num)) return l->flujo;
    return pdf_obj_num_is_stream(ctx(), doc_.get(), num);
  }
  std::optional<std::vector<unsigned char>> datos_crudos(int base, int num) {
    ver(base);
    auto b = mupdf::llamar<mupdf::Buffer>(pdf_load_raw_stream_number, doc_.get(), num);
    if (!fiable() || !b) return std::nullopt;
    unsigned char* datos = nullptr;
    const std::size_t largo = fz_buffer_storage(ctx(), b->get(), &datos);
    return std::vector<unsigned char>(datos, datos + largo);
  }
  // The object stream revision `base` reads object `num` from; none when it is written apart.
  std::optional<std::int64_t> contenedor(int base, int num) const {
    const pdf_xref_entry* e = entrada(base, num);
    if (e == nullptr || e->type != 'o') return std::nullopt;
    return e->ofs;
  }
  // Every object some section stores inside object stream `num`.
  const std::set<int>& guardados_en(int num) const {
    static const std::set<int> ninguno;
    auto it = guardados_en_.find(num);
    return it == guardados_en_.end() ? ninguno : it->second;
  }
  // The value itself, or what its reference names in revision `base`.
  std::optional<mupdf::Objeto> resolver(int base, pdf_obj* v) {
    if (v == nullptr) return mupdf::Objeto();
    if (pdf_is_indirect(ctx(), v)) return cargar(base, pdf_to_num(ctx(), v));
    return mupdf::mantener<mupdf::Objeto>(v);
  }

private:
  struct Leido {
    mupdf::Objeto obj;
    bool flujo = false;
  };

  int largo(int base) const { return largos_[static_cast<std::size_t>(base)]; }

  // The entry MuPDF's lookup takes at `base`: it starts at `base` only when that is older than
  // the newest section where the object is in use (its own index), else at the newest section,
  // and takes the first section whose entry is set, a free one included.
  const pdf_xref_entry* entrada(int base, int num) const {
    auto it = entradas_.find(num);
    if (it == entradas_.end()) return nullptr;
    const pdf_document* d = doc_.get();
    const int en_uso = num < d->max_xref_len ? d->xref_index[num] : 0;
    const int desde = base > en_uso ? base : 0;
    auto e = std::ranges::lower_bound(it->second, desde, {}, &std::pair<int, pdf_xref_entry*>::first);
    return e == it->second.end() ? nullptr : e->second;
  }

  // Object `num` of revision `base` when it is written at an offset of its own, read as MuPDF
  // reads it and kept for later questions; null when MuPDF's loading has to answer.
  const Leido* leido(int base, int num) {
    pdf_document* d = doc_.get();
    if (d->crypt != nullptr || (d->local_xref != nullptr && d->local_xref_nesting > 0)) return nullptr;
    const pdf_xref_entry* e = entrada(base, num);
    if (e == nullptr || e->type != 'n') return nullptr;
    if (auto it = leidos_.find(e); it != leidos_.end()) return &it->second;
    Leido l;
    if (e->obj != nullptr) {
      l.obj = mupdf::mantener<mupdf::Objeto>(e->obj);
      l.flujo = e->stm_ofs != 0 || e->stm_buf != nullptr;
    } else {
      Analisis a{};
      auto o = mupdf::llamar<mupdf::Objeto>(objeto_en, d, e->ofs, &a);
      if (!o || a.reparar || a.num != num) return nullptr;
      l.obj = std::move(*o);
      l.flujo = a.flujo != 0;
    }
    return &leidos_.emplace(e, std::move(l)).first->second;
  }

  mupdf::DocumentoPdf doc_;
  std::vector<std::int64_t> inicios_;
  std::vector<int> largos_;
  std::unordered_map<int, std::vector<std::pair<int, pdf_xref_entry*>>> entradas_;
  std::unordered_map<const pdf_xref_entry*, Leido> leidos_;
  std::unordered_map<std::int64_t, std::set<int>> guardados_en_;
  bool fiable_ = false, en_orden_ = false;
};

// Equal parsed values: numbers, names, strings, references by number and generation, arrays in
// order, dictionaries with keys in any order. References are not followed.
bool iguales(pdf_obj* a, pdf_obj* b, int profundidad = 0) {
  if (profundidad > kProfundidad) return false;
  fz_context* c = ctx();
  if (a == nullptr || b == nullptr) return a == b;
  const bool ia = pdf_is_indirect(c, a), ib = pdf_is_indirect(c, b);
  if (ia || ib) return ia && ib && pdf_to_num(c, a) == pdf_to_num(c, b) && pdf_to_gen(c, a) == pdf_to_gen(c, b);
  if (pdf_is_null(c, a) || pdf_is_null(c, b)) return pdf_is_null(c, a) && pdf_is_null(c, b);
  if (pdf_is_bool(c, a) || pdf_is_bool(c, b)) return pdf_is_bool(c, a) && pdf_is_bool(c, b) && pdf_to_bool(c, a) == pdf_to_bool(c, b);
  if (pdf_is_int(c, a) || pdf_is_int(c, b)) return pdf_is_int(c, a) && pdf_is_int(c, b) && pdf_to_int64(c, a) == pdf_to_int64(c, b);
  if (pdf_is_real(c, a) || pdf_is_real(c, b)) return pdf_is_real(c, a) && pdf_is_real(c, b) && pdf_to_real(c, a) == pdf_to_real(c, b);
  if (pdf_is_name(c, a) || pdf_is_name(c, b))
    return pdf_is_name(c, a) && pdf_is_name(c, b) && std::strcmp(pdf_to_name(c, a), pdf_to_name(c, b)) == 0;
  if (pdf_is_string(c, a) || pdf_is_string(c, b)) {
    if (!pdf_is_string(c, a) || !pdf_is_string(c, b)) return false;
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
    if (pdf_dict_len(c, a) != pdf_dict_len(c, b)) return false;
    for (int i = 0; i < pdf_dict_len(c, a); ++i)
      if (!iguales(pdf_dict_get_val(c, a, i), pdf_dict_get(c, b, pdf_dict_get_key(c, a, i)), profundidad + 1)) return false;
    return true;
  }
  return false;
}

// Two dictionaries equal in every key but those `aparte` accepts (it judges the key's values
// before and after, either maybe null); a null `antes` stands for an empty dictionary.
template <class Aparte>
bool iguales_salvo(pdf_obj* antes, pdf_obj* despues, Aparte&& aparte) {
  fz_context* c = ctx();
  if (!pdf_is_dict(c, despues) || (antes != nullptr && !pdf_is_dict(c, antes))) return false;
  const auto revisar = [&](pdf_obj* de, pdf_obj* otro, bool de_antes) {
    for (int i = 0; i < pdf_dict_len(c, de); ++i) {
      pdf_obj* k = pdf_dict_get_key(c, de, i);
      pdf_obj* v = pdf_dict_get_val(c, de, i);
      pdf_obj* w = otro ? pdf_dict_get(c, otro, k) : nullptr;
      if (auto juicio = aparte(k, de_antes ? v : w, de_antes ? w : v)) {
        if (!*juicio) return false;
      } else if (!iguales(v, w)) {
        return false;
      }
    }
    return true;
  };
  return (antes == nullptr || revisar(antes, despues, true)) && revisar(despues, antes, false);
}

// Every reference held in `o` (not following them), dictionary keys `salvo` left out at the top.
template <class F>
void referencias(pdf_obj* o, F&& cada, const char* salvo = nullptr, int profundidad = 0) {
  fz_context* c = ctx();
  if (o == nullptr || profundidad > kProfundidad) return;
  if (pdf_is_indirect(c, o)) return cada(pdf_to_num(c, o));
  if (pdf_is_array(c, o)) {
    for (int i = 0; i < pdf_array_len(c, o); ++i) referencias(pdf_array_get(c, o, i), cada, nullptr, profundidad + 1);
  } else if (pdf_is_dict(c, o)) {
    for (int i = 0; i < pdf_dict_len(c, o); ++i) {
      if (salvo && es_clave(pdf_dict_get_key(c, o, i), salvo)) continue;
      referencias(pdf_dict_get_val(c, o, i), cada, nullptr, profundidad + 1);
    }
  }
}

bool demasiado_hondo(pdf_obj* o, int profundidad = 0) {
  fz_context* c = ctx();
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

// One update judged: the sections it adds are [a, b] (newest first), so the revision it makes is
// base a and the one before it base b + 1.
class Juicio {
public:
  Juicio(Revisiones& rev, int a, int b, std::uint64_t desde, std::uint64_t hasta, const Clasificador::Parar& parar)
      : rev_(rev), despues_(a), antes_(b + 1), desde_(desde), hasta_(hasta), parar_(parar) {}

  // Whether the update changes nothing beyond adding signatures (when `con_firma`) and
  // validation data.
  bool solo_permitido(bool con_firma) {
    if (antes_ >= rev_.secciones()) return false;
    if (!candidatos() || !raices()) return false;
    if (con_firma) firmas_y_widgets();
    if (!validacion() || !grafo() || !anexos()) return false;
    for (const auto& [num, c] : cambios_)
      if (!rev_.fiable() || !permitido(num, c, con_firma)) return false;
    return rev_.fiable();
  }

  // After an update found allowed: whether it wrote validation data, rather than only what changes
  // nothing a report tells (dates, extension levels).
  bool trae_datos() {
    if (std::ranges::any_of(cambios_, [&](const auto& c) { return datos_.contains(c.first); })) return true;
    auto it = cambios_.find(raiz_);
    if (it == cambios_.end()) return false;
    pdf_obj* a = it->second.antes.get();
    pdf_obj* d = it->second.despues.get();
    return !iguales(a ? pdf_dict_gets(ctx(), a, "DSS") : nullptr, d ? pdf_dict_gets(ctx(), d, "DSS") : nullptr);
  }

private:
  struct Cambio {
    mupdf::Objeto antes;  // null: new
    mupdf::Objeto despues;  // null: freed
    bool datos = false;     // its stream data changed, or it became or stopped being a stream
  };

  // The objects the update's sections list whose parsed value or stream data differs from the
  // revision before. An object stream it lists that still holds objects of older sections would
  // change those too, unlisted: such an update is never only an allowed one.
  bool candidatos() {
    std::set<int> numeros;
    pdf_document* d = rev_.doc();
    for (int j = despues_; j < antes_; ++j)
      for (pdf_xref_subsec* sub = d->xref_sections[j].subsec; sub != nullptr; sub = sub->next)
        for (int i = 0; i < sub->len; ++i)
          if (sub->table[i].type != 0 && sub->start + i > 0) numeros.insert(sub->start + i);
    for (int num : numeros) {
      if (parar_ && parar_()) return false;
      auto antes = rev_.cargar(antes_, num);
      auto despues = rev_.cargar(despues_, num);
      if (!despues) return false;
      if (!antes) antes = mupdf::Objeto();  // unreadable before: judged as new
      if (demasiado_hondo(despues->get())) return false;
      const bool flujo_a = antes->get() && rev_.es_flujo(antes_, num);
      const bool flujo_d = despues->get() && rev_.es_flujo(despues_, num);
      bool datos_iguales = flujo_a == flujo_d;
      if (datos_iguales && flujo_a) {
        const auto da = rev_.datos_crudos(antes_, num), dd = rev_.datos_crudos(despues_, num);
        if (!da || !dd) return false;
        datos_iguales = *da == *dd;
      }
      if (!rev_.fiable()) return false;
      if (!datos_iguales || !iguales(antes->get(), despues->get()))
        cambios_.emplace(num, Cambio{std::move(*antes), std::move(*despues), !datos_iguales});
    }
    for (const auto& [num, cambio] : cambios_)
      for (int guardado : rev_.guardados_en(num))
        if (!numeros.contains(guardado) && rev_.contenedor(despues_, guardado) == num) return false;
    return true;
  }

  // The trailer keeps its root, its encryption and (maybe changed in its dates) its information.
  bool raices() {
    fz_context* c = ctx();
    pdf_obj* t0 = rev_.trailer(antes_);
    pdf_obj* t1 = rev_.trailer(despues_);
    if (t0 == nullptr || t1 == nullptr) return false;
    pdf_obj* r0 = pdf_dict_get(c, t0, PDF_NAME(Root));
    pdf_obj* r1 = pdf_dict_get(c, t1, PDF_NAME(Root));
    if (!r0 || !r1 || !pdf_is_indirect(c, r0) || !iguales(r0, r1)) return false;
    raiz_ = pdf_to_num(c, r1);
    if (!iguales(pdf_dict_get(c, t0, PDF_NAME(Encrypt)), pdf_dict_get(c, t1, PDF_NAME(Encrypt)))) return false;
    pdf_obj* i0 = pdf_dict_get(c, t0, PDF_NAME(Info));
    pdf_obj* i1 = pdf_dict_get(c, t1, PDF_NAME(Info));
    if (iguales(i0, i1)) {
      if (i1 && pdf_is_indirect(c, i1)) info_ = pdf_to_num(c, i1);
      return true;
    }
    // Another information dictionary: allowed when it differs only in dates and producer.
    if (!i1 || !pdf_is_indirect(c, i1)) return false;
    info_ = pdf_to_num(c, i1);
    auto a = rev_.resolver(antes_, i0);
    auto b = rev_.resolver(despues_, i1);
    if (!a || !b) return false;
    info_nueva_ = true;
    return info_igual(a->get(), b->get());
  }

  static bool info_igual(pdf_obj* antes, pdf_obj* despues) {
    static constexpr std::array<const char*, 3> kFechas{"ModDate", "CreationDate", "Producer"};
    return iguales_salvo(antes, despues, [](pdf_obj* k, pdf_obj*, pdf_obj*) -> std::optional<bool> {
      if (una_de(k, kFechas)) return true;
      return std::nullopt;
    });
  }

  bool es_nuevo(int num) const {
    auto it = cambios_.find(num);
    return it != cambios_.end() && !it->second.antes && it->second.despues;
  }
  pdf_obj* despues_de(int num) const {
    auto it = cambios_.find(num);
    return it == cambios_.end() ? nullptr : it->second.despues.get();
  }

  // A name value under `clave`, written directly.
  static bool nombre_es(pdf_obj* dic, pdf_obj* clave, pdf_obj* nombre) {
    pdf_obj* v = pdf_dict_get(ctx(), dic, clave);
    return v && !pdf_is_indirect(ctx(), v) && pdf_name_eq(ctx(), v, nombre);
  }

  // A dictionary that can be a signature field's widget as the update leaves it: an annotation of
  // subtype Widget (not a stream, not a page), with no action to run.
  bool puede_ser_widget(int num, pdf_obj* o) {
    fz_context* c = ctx();
    if (!o || !pdf_is_dict(c, o) || rev_.es_flujo(despues_, num)) return false;
    if (!nombre_es(o, PDF_NAME(Subtype), PDF_NAME(Widget))) return false;
    if (pdf_obj* tipo = pdf_dict_get(c, o, PDF_NAME(Type)); tipo && !nombre_es(o, PDF_NAME(Type), PDF_NAME(Annot))) return false;
    return !pdf_dict_get(c, o, PDF_NAME(A)) && !pdf_dict_get(c, o, PDF_NAME(AA));
  }

  // The new signature dictionaries whose range ends in this update, the field that now holds each
  // of them (a new signature field, or one that was empty), and its widgets: the field itself
  // when merged with its widget, else those of its kids that are new or were already its own. A
  // value claimed by more than one field fills none of them.
  void firmas_y_widgets() {
    fz_context* c = ctx();
    for (const auto& [num, cambio] : cambios_) {
      pdf_obj* o = cambio.despues.get();
      if (cambio.antes || !o || !pdf_is_dict(c, o) || rev_.es_flujo(despues_, num)) continue;
      pdf_obj* rango = pdf_dict_get(c, o, PDF_NAME(ByteRange));
      if (!rango || pdf_is_indirect(c, rango) || !pdf_is_array(c, rango) || pdf_array_len(c, rango) != 4) continue;
      const std::int64_t fin = pdf_to_int64(c, pdf_array_get(c, rango, 2)) + pdf_to_int64(c, pdf_array_get(c, rango, 3));
      if (fin > 0 && static_cast<std::uint64_t>(fin) > desde_ && static_cast<std::uint64_t>(fin) <= hasta_) firmas_.insert(num);
    }
    struct Campo {
      int num;
      std::vector<int> widgets;
    };
    std::map<int, std::vector<Campo>> por_firma;
    for (const auto& [num, cambio] : cambios_) {
      pdf_obj* o = cambio.despues.get();
      if (!o || !pdf_is_dict(c, o) || rev_.es_flujo(despues_, num)) continue;
      pdf_obj* v = pdf_dict_get(c, o, PDF_NAME(V));
      if (!nombre_es(o, PDF_NAME(FT), PDF_NAME(Sig))) continue;
      if (!v || !pdf_is_indirect(c, v) || !firmas_.contains(pdf_to_num(c, v))) continue;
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
        if (pdf_is_indirect(c, hijos) || !pdf_is_array(c, hijos) || pdf_dict_get(c, o, PDF_NAME(Subtype))) continue;
        for (int i = 0; i < pdf_array_len(c, hijos); ++i) {
          pdf_obj* h = pdf_array_get(c, hijos, i);
          if (!pdf_is_indirect(c, h)) continue;
          const int n = pdf_to_num(c, h);
          if (pdf_obj* w = despues_de(n); w && puede_ser_widget(n, w) && widget_propio(num, cambio.antes.get() != nullptr, n))
            campo.widgets.push_back(n);
        }
      }
      por_firma[pdf_to_num(c, v)].push_back(std::move(campo));
    }
    for (const auto& [firma, campos] : por_firma) {
      if (campos.size() != 1) continue;
      campos_.insert(campos.front().num);
      widgets_.insert(campos.front().widgets.begin(), campos.front().widgets.end());
    }
  }

  // Whether the rewritten kid `w` may be the widget of the field `campo` that a new signature
  // fills: a widget new in this update, or one whose parent was already that field, an empty
  // signature field of the revision before. Any other annotation keeps what it was.
  bool widget_propio(int campo, bool campo_existia, int w) {
    if (es_nuevo(w)) return true;
    if (!campo_existia) return false;
    auto it = cambios_.find(w);
    pdf_obj* antes = it == cambios_.end() ? nullptr : it->second.antes.get();
    pdf_obj* padre = antes && pdf_is_dict(ctx(), antes) ? pdf_dict_get(ctx(), antes, PDF_NAME(Parent)) : nullptr;
    return padre && pdf_is_indirect(ctx(), padre) && pdf_to_num(ctx(), padre) == campo;
  }

  // The objects of the security store the catalog names, reached the way the store is built:
  // its arrays of certificates, answers and lists, and its per-signature entries.
  bool validacion() {
    fz_context* c = ctx();
    auto cat = rev_.cargar(despues_, raiz_);
    if (!cat || !cat->get() || !pdf_is_dict(c, cat->get())) return false;
    pdf_obj* dss_ref = pdf_dict_gets(c, cat->get(), "DSS");
    if (!dss_ref) return true;
    static constexpr std::array<const char*, 5> kDss{"Type", "Certs", "OCSPs", "CRLs", "VRI"};
    static constexpr std::array<const char*, 6> kVri{"Type", "Cert", "OCSP", "CRL", "TU", "TS"};
    const auto anotar = [&](pdf_obj* v) -> std::optional<mupdf::Objeto> {
      if (v && pdf_is_indirect(c, v)) datos_.insert(pdf_to_num(c, v));
      return rev_.resolver(despues_, v);
    };
    const auto flujos = [&](pdf_obj* v) {
      auto arreglo = anotar(v);
      if (!arreglo || !arreglo->get() || !pdf_is_array(c, arreglo->get())) return false;
      for (int i = 0; i < pdf_array_len(c, arreglo->get()); ++i) {
        pdf_obj* e = pdf_array_get(c, arreglo->get(), i);
        if (!pdf_is_indirect(c, e) || !rev_.es_flujo(despues_, pdf_to_num(c, e))) return false;
        if (es_contenedor(despues_, pdf_to_num(c, e))) return false;
        datos_.insert(pdf_to_num(c, e));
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
              if (!pdf_is_indirect(c, v2) || !rev_.es_flujo(despues_, pdf_to_num(c, v2))) return invalida();
              if (es_contenedor(despues_, pdf_to_num(c, v2))) return invalida();
              datos_.insert(pdf_to_num(c, v2));
            } else if (!flujos(v2)) {
              return invalida();
            }
          }
        }
      }
    }
    return rev_.fiable();
  }
  // A store of another shape is not validation data: none of its objects may change.
  bool invalida() {
    datos_.clear();
    return rev_.fiable();
  }

  // What a reader of the revision reaches from its catalog, the security store left out, and
  // without looking inside the new signature fields (whose own objects are judged apart).
  bool grafo() {
    std::vector<int> pendientes{raiz_};
    alcanzados_.insert(raiz_);
    while (!pendientes.empty()) {
      const int num = pendientes.back();
      pendientes.pop_back();
      if (widgets_.contains(num) || campos_.contains(num)) continue;
      // An object a reader cannot load draws as null; its number stays reached.
      auto o = rev_.cargar(despues_, num);
      if (!o) {
        if (!rev_.fiable()) return false;
        continue;
      }
      listas(num, o->get());
      referencias(o->get(), [&](int n) {
        if (alcanzados_.insert(n).second) pendientes.push_back(n);
      }, num == raiz_ ? "DSS" : nullptr);
    }
    return rev_.fiable();
  }

  // The lists that may gain a new signature's widgets and fields: a page's /Annots and the
  // form's /Fields, when they are objects of their own; and the form, when it is one.
  void listas(int num, pdf_obj* o) {
    fz_context* c = ctx();
    if (!pdf_is_dict(c, o)) return;
    if (nombre_es(o, PDF_NAME(Type), PDF_NAME(Page))) {
      pdf_obj* anotaciones = pdf_dict_get(c, o, PDF_NAME(Annots));
      if (anotaciones && pdf_is_indirect(c, anotaciones)) {
        listas_anotaciones_.insert(pdf_to_num(c, anotaciones));
        nombrada_por_[pdf_to_num(c, anotaciones)].push_back(num);
      }
    }
    if (num != raiz_) return;
    if (pdf_obj* e = pdf_dict_gets(c, o, "Extensions"); e && pdf_is_indirect(c, e)) extensiones_ = pdf_to_num(c, e);
    pdf_obj* form = pdf_dict_get(c, o, PDF_NAME(AcroForm));
    if (form && pdf_is_indirect(c, form)) formulario_ = pdf_to_num(c, form);
    auto f = rev_.resolver(despues_, form);
    if (!f || !f->get() || !pdf_is_dict(c, f->get())) return;
    pdf_obj* campos = pdf_dict_get(c, f->get(), PDF_NAME(Fields));
    if (campos && pdf_is_indirect(c, campos)) {
      lista_campos_ = pdf_to_num(c, campos);
      nombrada_por_[lista_campos_].push_back(formulario_ ? formulario_ : raiz_);
    }
  }

  // A page's /Annots or the form's /Fields that a later signature writes as a new array of its
  // own: what it holds is judged where the page or the form names it, so each of those must be
  // changed in this update too (else the list would appear under a name it held empty before).
  bool lista_nueva(int num, pdf_obj* o) {
    if (!pdf_is_array(ctx(), o) || (!listas_anotaciones_.contains(num) && num != lista_campos_)) return false;
    auto it = nombrada_por_.find(num);
    return it != nombrada_por_.end() && std::ranges::all_of(it->second, [&](int q) { return cambios_.contains(q); });
  }

  // The catalog's extensions dictionary as an object of its own: each developer's prefix names an
  // extension level, or an array of them, written directly with plain values only.
  static bool extensiones(pdf_obj* o) {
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

  // An object stream or a cross-reference stream in revision `base`: a container, never data,
  // a signature, a widget or an appearance.
  bool es_contenedor(int base, int num) {
    if (!rev_.es_flujo(base, num)) return false;
    auto o = rev_.cargar(base, num);
    if (!o || !o->get()) return false;
    return nombre_es(o->get(), PDF_NAME(Type), PDF_NAME(ObjStm)) || nombre_es(o->get(), PDF_NAME(Type), PDF_NAME(XRef));
  }

  // The new objects a new signature brings: what its dictionaries and its fields' appearances
  // reach, as long as each is new.
  bool anexos() {
    fz_context* c = ctx();
    std::vector<int> pendientes(firmas_.begin(), firmas_.end());
    for (int w : widgets_) {
      if (pdf_obj* ap = pdf_dict_get(c, despues_de(w), PDF_NAME(AP)))
        referencias(ap, [&](int n) { pendientes.push_back(n); });
    }
    while (!pendientes.empty()) {
      const int num = pendientes.back();
      pendientes.pop_back();
      if (!es_nuevo(num) || es_contenedor(despues_, num) || !anexos_.insert(num).second) continue;
      referencias(despues_de(num), [&](int n) { pendientes.push_back(n); });
    }
    return true;
  }

  // Lists (a page's /Annots, the form's /Fields) that only gain new signature widgets or fields.
  bool solo_gana(pdf_obj* antes, pdf_obj* despues, const std::set<int>& nuevos) {
    fz_context* c = ctx();
    auto a = rev_.resolver(antes_, antes);
    auto b = rev_.resolver(despues_, despues);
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

  bool formulario(pdf_obj* antes, pdf_obj* despues) {
    fz_context* c = ctx();
    auto a = rev_.resolver(antes_, antes);
    auto b = rev_.resolver(despues_, despues);
    if (!a || !b || !b->get() || !pdf_is_dict(c, b->get())) return false;
    return iguales_salvo(a->get(), b->get(), [&](pdf_obj* k, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
      if (es_clave(k, "Fields")) return solo_gana(v0, v1, campos_);
      if (es_clave(k, "SigFlags")) return v1 == nullptr || (!pdf_is_indirect(c, v1) && pdf_is_int(c, v1));
      if (!a->get() && (es_clave(k, "DA") || es_clave(k, "DR"))) return true;
      return std::nullopt;
    });
  }

  // Each changed object is cleared by the first rule that takes it as its kind (an answer), or is
  // another change when none does. A rule answers none for what is not its kind.
  using Regla = std::optional<bool> (Juicio::*)(int num, pdf_obj* antes, pdf_obj* despues, bool con_firma);

  bool permitido(int num, const Cambio& cambio, bool con_firma) {
    static constexpr Regla kReglas[] = {&Juicio::regla_catalogo,    &Juicio::regla_info,  &Juicio::regla_validacion,
                                        &Juicio::regla_extensiones, &Juicio::regla_firma, &Juicio::regla_contenedor};
    pdf_obj* antes = cambio.antes.get();
    pdf_obj* despues = cambio.despues.get();
    if (!despues) return false;  // an object freed
    // Signatures and validation data only add objects: an existing stream keeps its data.
    if (antes && cambio.datos) return false;
    for (const Regla regla : kReglas)
      if (const auto juicio = (this->*regla)(num, antes, despues, con_firma)) return *juicio;
    return false;
  }

  // The catalog: its store and its extension levels, and with a signature its form.
  std::optional<bool> regla_catalogo(int num, pdf_obj* antes, pdf_obj* despues, bool con_firma) {
    if (num != raiz_) return std::nullopt;
    static constexpr std::array<const char*, 2> kCatalogo{"DSS", "Extensions"};
    return iguales_salvo(antes, despues, [&](pdf_obj* k, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
      if (una_de(k, kCatalogo)) return true;
      if (con_firma && es_clave(k, "AcroForm")) return formulario(v0, v1);
      return std::nullopt;
    });
  }

  // The information dictionary, reached from nothing else: its dates and producer.
  std::optional<bool> regla_info(int num, pdf_obj* antes, pdf_obj* despues, bool) {
    if (num != info_) return std::nullopt;
    if (alcanzados_.contains(num) || rev_.es_flujo(despues_, num)) return false;
    return antes ? info_igual(antes, despues) : info_nueva_;
  }

  // The objects of the security store, which nothing else reaches.
  std::optional<bool> regla_validacion(int num, pdf_obj*, pdf_obj*, bool) {
    if (alcanzados_.contains(num) || !datos_.contains(num)) return std::nullopt;
    return true;
  }

  // The catalog's extension levels written as an object of their own.
  std::optional<bool> regla_extensiones(int num, pdf_obj* antes, pdf_obj* despues, bool) {
    if (num != extensiones_ || rev_.es_flujo(despues_, num) || !extensiones(despues) || (antes && !extensiones(antes)))
      return std::nullopt;
    return true;
  }

  // A later signature: its field, its widgets and what they bring, and the lists, form, pages,
  // field and widget it changes. A new object a reader reaches is nothing else.
  std::optional<bool> regla_firma(int num, pdf_obj* antes, pdf_obj* despues, bool con_firma) {
    fz_context* c = ctx();
    if (!antes) {
      if (widgets_.contains(num) || campos_.contains(num)) return true;
      if (con_firma && lista_nueva(num, despues)) return true;
      if (alcanzados_.contains(num)) return false;
      if (anexos_.contains(num)) return true;
      return std::nullopt;
    }
    if (!con_firma) return false;
    if (pdf_is_array(c, despues)) {
      if (listas_anotaciones_.contains(num)) return solo_gana(antes, despues, widgets_);
      if (num == lista_campos_) return solo_gana(antes, despues, campos_);
      return false;
    }
    if (num == formulario_) return formulario(antes, despues);
    const bool pagina = nombre_es(antes, PDF_NAME(Type), PDF_NAME(Page));
    const bool campo = campos_.contains(num), widget = widgets_.contains(num);
    return iguales_salvo(antes, despues, [&](pdf_obj* k, pdf_obj* v0, pdf_obj* v1) -> std::optional<bool> {
      if (pagina && es_clave(k, "Annots")) return solo_gana(v0, v1, widgets_);
      if (campo && es_clave(k, "V")) return true;
      if (widget && es_clave(k, "AP")) return true;
      // The widget the signature fills may take the appearance's rectangle (on its own page: /P
      // and the page's list stay as they were).
      if (widget && es_clave(k, "Rect")) return rectangulo(v1);
      return std::nullopt;
    });
  }

  // The containers of the update's own objects and its cross-reference data, reached from nothing.
  std::optional<bool> regla_contenedor(int, pdf_obj* antes, pdf_obj* despues, bool) {
    fz_context* c = ctx();
    if (antes) return std::nullopt;
    pdf_obj* tipo = pdf_is_dict(c, despues) ? pdf_dict_get(c, despues, PDF_NAME(Type)) : nullptr;
    return tipo && !pdf_is_indirect(c, tipo) && (pdf_name_eq(c, tipo, PDF_NAME(XRef)) || pdf_name_eq(c, tipo, PDF_NAME(ObjStm)));
  }

  static bool rectangulo(pdf_obj* r) {
    fz_context* c = ctx();
    if (!r || pdf_is_indirect(c, r) || !pdf_is_array(c, r) || pdf_array_len(c, r) != 4) return false;
    for (int i = 0; i < 4; ++i) {
      pdf_obj* n = pdf_array_get(c, r, i);
      if (pdf_is_indirect(c, n) || !pdf_is_number(c, n)) return false;
    }
    return true;
  }

  Revisiones& rev_;
  const int despues_, antes_;
  const std::uint64_t desde_, hasta_;
  std::map<int, Cambio> cambios_;
  int raiz_ = 0, info_ = 0;
  bool info_nueva_ = false;
  std::set<int> firmas_, campos_, widgets_, datos_, alcanzados_, anexos_, listas_anotaciones_;
  int formulario_ = 0, lista_campos_ = 0, extensiones_ = 0;
  std::map<int, std::vector<int>> nombrada_por_;  // a list of widgets or fields: the objects naming it
  const Clasificador::Parar& parar_;
};

}  // namespace

struct Clasificador::Estado {
  std::span<const std::uint8_t> bytes;
  string_view doc;
  std::vector<std::uint64_t> fines;  // sorted, each once: many fields may share one signature
  Clasificador::Parar parar;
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
    if (!revisiones) revisiones.emplace(bytes);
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
          return static_cast<int>(std::ranges::partition_point(indices, [&](int i) { return rev.inicio(i) >= static_cast<std::int64_t>(p); }) -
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

Clasificador::Clasificador(std::span<const std::uint8_t> documento, std::span<const std::uint64_t> fines, Parar parar)
    : estado_(std::make_unique<Estado>()) {
  estado_->parar = std::move(parar);
  estado_->bytes = documento;
  estado_->doc = string_view(reinterpret_cast<const char*>(documento.data()), documento.size());
  estado_->fines.assign(fines.begin(), fines.end());
  std::ranges::sort(estado_->fines);
  estado_->fines.erase(std::ranges::unique(estado_->fines).begin(), estado_->fines.end());
}
Clasificador::Clasificador(Clasificador&&) noexcept = default;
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
    if (numero && *numero <= UINT32_MAX) r.push_back({static_cast<std::uint32_t>(*numero), t.substr(inicio, fin - inicio)});
    if (corto) break;
    const std::size_t e = t.find("endobj", inicio);
    if (e == npos) break;
    pos = e + 6;
  }
  return r;
}

}  // namespace kiv_pdf_firma::verificar
