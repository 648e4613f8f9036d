#pragma once

// What an update changed: the revisions of one file read through its cross-reference sections,
// and the objects whose value or stream data one update changes, with the comparison of parsed
// values that tells it. Which of those changes are allowed is another question (`reglas.hpp`).

#include "kiv_pdf_core/mupdf.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_pdf_firma::verificacion::actualizacion {

namespace mupdf = kiv_pdf_core::mupdf;

inline fz_context* ctx() { return mupdf::contexto(); }

// Nesting deeper than this in one object is not compared or followed: such an object never
// passes for an allowed change.
constexpr int kProfundidad = 64;

inline bool es_clave(pdf_obj* clave, const char* nombre) { return std::strcmp(pdf_to_name(ctx(), clave), nombre) == 0; }

// A name value under `clave`, written directly.
inline bool nombre_es(pdf_obj* dic, pdf_obj* clave, pdf_obj* nombre) {
  pdf_obj* v = pdf_dict_get(ctx(), dic, clave);
  return v && !pdf_is_indirect(ctx(), v) && pdf_name_eq(ctx(), v, nombre);
}

template <std::size_t N>
inline bool una_de(pdf_obj* clave, const std::array<const char*, N>& nombres) {
  return std::ranges::any_of(nombres, [&](const char* n) { return es_clave(clave, n); });
}

// What the parser tells of one object read where its entry says.
struct Analisis {
  int num, gen;
  std::int64_t flujo;  // where its stream's data starts; 0 when it has none
  int reparar;         // the syntax is broken where MuPDF would repair the file
};

// The object written at `ofs`, parsed as MuPDF parses an entry it loads (C shape, for `llamar`).
inline pdf_obj* objeto_en(fz_context* c, pdf_document* d, std::int64_t ofs, Analisis* a) {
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
//
// The document may be one opened elsewhere over the same bytes (the engine's, lent to this thread
// alone): it is read as it stands only when it is still what parsing the bytes made of it, else
// the bytes are opened here.
class Revisiones {
public:
  explicit Revisiones(std::span<const std::uint8_t> bytes, pdf_document* prestado = nullptr) {
    if (prestado != nullptr && como_se_abrio(prestado)) {
      doc_ = prestado;
    } else {
      auto abierto = mupdf::abrir_pdf_sin_copia(bytes);
      if (!abierto) return;
      propio_ = std::move(*abierto);
      doc_ = propio_.get();
    }
    pdf_document* d = doc_;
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
  ~Revisiones() { ver_ultima(); }
  Revisiones(const Revisiones&) = delete;
  Revisiones& operator=(const Revisiones&) = delete;

  // Whether `d` is as its bytes' parse left it, so that its sections are the file's: never
  // repaired, nothing changed or created in memory (such changes go to a section of their own),
  // shown at its newest revision, not encrypted (a password given to it could make its strings
  // read otherwise than a fresh opening's).
  static bool como_se_abrio(pdf_document* d) {
    return !d->repair_attempted && d->num_incremental_sections == 0 && d->local_xref == nullptr && d->xref_base == 0 &&
           d->crypt == nullptr && pdf_has_unsaved_changes(ctx(), d) == 0;
  }
  // The document shown at its newest revision again, as others read it.
  void ver_ultima() {
    if (doc_) doc_->xref_base = 0;
  }

  bool fiable() const { return fiable_ && doc_ && !doc_->repair_attempted; }
  // Whether each section starts after the one before it in the chain (the newest last in the file).
  bool en_orden() const { return en_orden_; }
  int secciones() const { return static_cast<int>(inicios_.size()); }
  std::int64_t inicio(int i) const { return inicios_[static_cast<std::size_t>(i)]; }
  pdf_document* doc() { return doc_; }

  // A repaired document holds one section: no older base is left to look at.
  void ver(int base) { doc_->xref_base = fiable() ? base : 0; }
  pdf_obj* trailer(int base) { return doc_->xref_sections[base].trailer; }

  // Object `num` as revision `base` holds it; null when absent there, none when it cannot be read.
  // A number no section lists is null without asking MuPDF.
  std::optional<mupdf::Objeto> cargar(int base, int num) {
    if (!fiable()) return std::nullopt;
    ver(base);
    if (num <= 0 || num >= largo(base) || entrada(base, num) == nullptr) return mupdf::Objeto();
    std::optional<mupdf::Objeto> o;
    if (const Leido* l = leido(base, num)) {
      o = mupdf::mantener<mupdf::Objeto>(l->obj.get());
    } else {
      auto cargado = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc_, num);
      if (!fiable() || !cargado) return std::nullopt;
      o = std::move(*cargado);
    }
    if (pdf_is_null(ctx(), o->get())) return mupdf::Objeto();
    return o;
  }
  bool es_flujo(int base, int num) {
    ver(base);
    if (num <= 0 || num >= largo(base) || entrada(base, num) == nullptr) return false;
    if (const Leido* l = leido(base, num)) return l->flujo;
    return pdf_obj_num_is_stream(ctx(), doc_, num);
  }
  std::optional<std::vector<unsigned char>> datos_crudos(int base, int num) {
    ver(base);
    if (num <= 0 || num >= largo(base) || entrada(base, num) == nullptr) return std::nullopt;
    auto b = mupdf::llamar<mupdf::Buffer>(pdf_load_raw_stream_number, doc_, num);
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
  // and takes the first section whose entry is set, a free one included. A repair (any load may
  // start one) frees every section indexed here: none then.
  const pdf_xref_entry* entrada(int base, int num) const {
    if (!fiable()) return nullptr;
    auto it = entradas_.find(num);
    if (it == entradas_.end()) return nullptr;
    const pdf_document* d = doc_;
    const int en_uso = num < d->max_xref_len ? d->xref_index[num] : 0;
    const int desde = base > en_uso ? base : 0;
    auto e = std::ranges::lower_bound(it->second, desde, {}, &std::pair<int, pdf_xref_entry*>::first);
    return e == it->second.end() ? nullptr : e->second;
  }

  // Object `num` of revision `base` when it is written at an offset of its own, read as MuPDF
  // reads it and kept for later questions; null when MuPDF's loading has to answer.
  const Leido* leido(int base, int num) {
    pdf_document* d = doc_;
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

  mupdf::DocumentoPdf propio_;  // the opening made here, when the lent one could not be read
  pdf_document* doc_ = nullptr;
  std::vector<std::int64_t> inicios_;
  std::vector<int> largos_;
  std::unordered_map<int, std::vector<std::pair<int, pdf_xref_entry*>>> entradas_;
  std::unordered_map<const pdf_xref_entry*, Leido> leidos_;
  std::unordered_map<std::int64_t, std::set<int>> guardados_en_;
  bool fiable_ = false, en_orden_ = false;
};

// Equal parsed values: numbers, names, strings, references by number and generation, arrays in
// order, dictionaries with keys in any order. References are not followed.
bool iguales(pdf_obj* a, pdf_obj* b, int profundidad = 0);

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

// Whether `o` nests deeper than is compared or followed.
bool demasiado_hondo(pdf_obj* o, int profundidad = 0);

// One object an update changed.
struct Cambio {
  mupdf::Objeto antes;    // null: new
  mupdf::Objeto despues;  // null: freed
  bool datos = false;     // its stream data changed, or it became or stopped being a stream
};
using Cambios = std::map<int, Cambio>;

// The objects the sections [despues, antes) list whose parsed value or stream data differs from
// revision `antes` (the one before the update). An object stream they list that still holds
// objects of older sections would change those too, unlisted: then, as when an object cannot be
// read, is nested too deep or `parar` answers true, none.
std::optional<Cambios> listar_cambios(Revisiones& rev, int despues, int antes, const std::function<bool()>& parar);

}  // namespace kiv_pdf_firma::verificacion::actualizacion
