#include "editar/tinta.hpp"

#include "editar/fuente_original/fuente_original.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

namespace kiv_pdf_core::editar {

namespace {

// The run and the structured text may place one glyph a rounding apart, in points.
constexpr float kCerca = 0.01f;

double fila_de(float y) { return std::floor(static_cast<double>(y) / kCerca); }

template <class T>
auto clave_de(const T& p) {
  return std::tuple(fila_de(p.y), p.x);
}

// The entry at (x, y) of entries ordered by `clave_de`: the baseline's own row first, then the
// rows a rounding reaches.
template <class T>
const T* hallar(const std::vector<T>& lista, float x, float y) {
  for (const double fila : {fila_de(y), fila_de(y - kCerca), fila_de(y + kCerca)}) {
    auto p = std::ranges::lower_bound(lista, std::tuple(fila, x - kCerca), {}, clave_de<T>);
    for (; p != lista.end() && fila_de(p->y) == fila && p->x <= x + kCerca; ++p)
      if (std::fabs(p->y - y) <= kCerca) return &*p;
  }
  return nullptr;
}

bool dentro(fz_point p, const fz_rect& r) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// A glyph as the run drew it: where its origin is, and a point inside its body (a third of the
// way up its em square), which a clip or a cover must take in for the glyph to be taken in.
struct Visto {
  fz_point origen;
  fz_point cuerpo;
  bool oculto;
};

// What the device knows of where it is in the page's drawing.
struct Recorte {
  fz_rect caja;
  bool translucido;  // drawn through a soft mask
};

// The device. MuPDF calls it from C frames; the C++ work runs inside `sin_excepcion` and a failure
// fails the run.
struct Vigia {
  fz_device base;  // first, so MuPDF's device pointer is ours
  std::deque<Visto>* vistos;
  std::vector<TintaPagina::Ligadura>* ligaduras;
  // The letters of each glyph's name, by font and glyph, as far as they spell a ligature.
  std::map<std::pair<const fz_font*, int>, std::optional<std::u32string>>* nombres;
  std::vector<Recorte>* recortes;
  std::vector<bool>* grupos;  // of each open group, whether it is translucent
  int mascaras;               // inside the drawing of a soft mask, which paints nothing of its own
  int teselas;                // inside a pattern's cell, drawn elsewhere than it stands
  bool fallo;
};

constexpr const char* kFalloVigia = "la lectura de la tinta falló";

Vigia& de(fz_device* d) { return *reinterpret_cast<Vigia*>(d); }

bool aparte(const Vigia& v) { return v.mascaras > 0 || v.teselas > 0; }

fz_rect recorte_actual(const Vigia& v) { return v.recortes->empty() ? fz_infinite_rect : v.recortes->back().caja; }

// Whatever is drawn now paints its whole area over what lies below.
bool opaco(const Vigia& v, float alpha) {
  if (alpha < 1 || aparte(v)) return false;
  if (std::ranges::any_of(*v.grupos, [](bool t) { return t; })) return false;
  return std::ranges::none_of(*v.recortes, [](const Recorte& r) { return r.translucido; });
}

template <class F>
void atender(fz_context* c, Vigia& v, F&& trabajo) {
  if (v.fallo) return;
  if (mupdf::sin_excepcion(static_cast<F&&>(trabajo))) return;
  v.fallo = true;
  fz_throw(c, FZ_ERROR_GENERIC, "%s", kFalloVigia);
}

// The letters of a ligature the glyph's name spells; none for another glyph (or a Type 3 one).
const std::u32string* letras_de(Vigia& v, fz_font* fuente, int gid) {
  if (fuente == nullptr || fuente->t3procs != nullptr) return nullptr;
  auto [hallado, nuevo] = v.nombres->try_emplace({fuente, gid});
  if (nuevo) {
    char nombre[64] = {};
    if (!mupdf::llamar(fz_get_glyph_name, fuente, gid, static_cast<char*>(nombre), static_cast<int>(sizeof nombre)))
      return nullptr;
    hallado->second = fuente_original::letras_de_ligadura(nombre);
  }
  return hallado->second ? &*hallado->second : nullptr;
}

// Every glyph of the text, seen or not: a glyph outside the clip is not.
void anotar(fz_context* c, fz_device* d, const fz_text* texto, fz_matrix ctm, bool visible) {
  Vigia& v = de(d);
  if (aparte(v)) return;
  atender(c, v, [&] {
    const fz_rect recorte = recorte_actual(v);
    for (const fz_text_span* s = texto->head; s != nullptr; s = s->next)
      for (int i = 0; i < s->len; ++i) {
        const fz_text_item& item = s->items[i];
        if (item.gid < 0) continue;  // the further characters of one glyph
        fz_matrix trm = s->trm;
        trm.e = item.x;
        trm.f = item.y;
        trm = fz_concat(trm, ctm);
        const fz_point origen = fz_transform_point(fz_make_point(0, 0), trm);
        const fz_point cuerpo = fz_transform_point(fz_make_point(0.25f, 0.3f), trm);
        if (!std::isfinite(origen.x) || !std::isfinite(origen.y)) continue;
        v.vistos->push_back({origen, cuerpo, !visible || !dentro(cuerpo, recorte)});
        const bool uno = i + 1 >= s->len || s->items[i + 1].gid >= 0;  // MuPDF reads it as one character
        if (uno && !(item.ucs >= 0xFB00 && item.ucs <= 0xFB06))
          if (const auto* letras = letras_de(v, s->font, item.gid))
            v.ligaduras->push_back({origen.x, origen.y, *letras});
      }
  });
}

// An opaque area drawn over the page: the glyphs drawn before it whose bodies it takes in are
// covered.
void tapar(Vigia& v, fz_rect area) {
  area = fz_intersect_rect(area, recorte_actual(v));
  if (fz_is_empty_rect(area)) return;
  for (Visto& g : *v.vistos)
    if (!g.oculto && dentro(g.cuerpo, area)) g.oculto = true;
}

void al_rellenar_texto(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m, fz_colorspace*, const float*,
                       float alpha, fz_color_params) {
  anotar(c, d, t, m, alpha > 0);
}
void al_trazar_texto(fz_context* c, fz_device* d, const fz_text* t, const fz_stroke_state*, fz_matrix m, fz_colorspace*,
                     const float*, float alpha, fz_color_params) {
  anotar(c, d, t, m, alpha > 0);
}
void al_ignorar_texto(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m) { anotar(c, d, t, m, false); }

// Text drawn as a clip alone shows whatever is painted through it: it counts as seen.
void recortar(fz_context* c, fz_device* d, fz_rect caja, bool translucido = false) {
  Vigia& v = de(d);
  atender(c, v, [&] { v.recortes->push_back({fz_intersect_rect(caja, recorte_actual(v)), translucido}); });
}
void al_recortar(fz_context* c, fz_device* d, const fz_path* p, int, fz_matrix m, fz_rect) {
  recortar(c, d, fz_bound_path(c, p, nullptr, m));
}
void al_recortar_trazo(fz_context* c, fz_device* d, const fz_path* p, const fz_stroke_state* s, fz_matrix m, fz_rect) {
  recortar(c, d, fz_bound_path(c, p, s, m));
}
void al_recortar_texto(fz_context* c, fz_device* d, const fz_text* t, fz_matrix m, fz_rect) {
  recortar(c, d, fz_bound_text(c, t, nullptr, m));
}
void al_recortar_trazo_texto(fz_context* c, fz_device* d, const fz_text* t, const fz_stroke_state* s, fz_matrix m,
                             fz_rect) {
  recortar(c, d, fz_bound_text(c, t, s, m));
}
void al_recortar_mascara(fz_context* c, fz_device* d, fz_image*, fz_matrix m, fz_rect) {
  recortar(c, d, fz_transform_rect(fz_unit_rect, m));
}
void al_quitar_recorte(fz_context*, fz_device* d) {
  Vigia& v = de(d);
  if (!v.recortes->empty()) v.recortes->pop_back();
}
void al_empezar_mascara(fz_context*, fz_device* d, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
  ++de(d).mascaras;
}
void al_acabar_mascara(fz_context* c, fz_device* d) {
  Vigia& v = de(d);
  if (v.mascaras > 0) --v.mascaras;
  recortar(c, d, fz_infinite_rect, true);
}
void al_empezar_grupo(fz_context* c, fz_device* d, fz_rect, fz_colorspace*, int, int, int modo, float alpha) {
  Vigia& v = de(d);
  atender(c, v, [&] { v.grupos->push_back(alpha < 1 || modo != FZ_BLEND_NORMAL); });
}
void al_acabar_grupo(fz_context*, fz_device* d) {
  Vigia& v = de(d);
  if (!v.grupos->empty()) v.grupos->pop_back();
}
int al_empezar_tesela(fz_context*, fz_device* d, fz_rect, fz_rect, float, float, fz_matrix, int) {
  ++de(d).teselas;
  return 0;
}
void al_acabar_tesela(fz_context*, fz_device* d) {
  Vigia& v = de(d);
  if (v.teselas > 0) --v.teselas;
}

void al_rellenar_imagen(fz_context* c, fz_device* d, fz_image* imagen, fz_matrix m, float alpha, fz_color_params) {
  Vigia& v = de(d);
  if (!opaco(v, alpha) || imagen->mask != nullptr || imagen->use_colorkey) return;
  atender(c, v, [&] { tapar(v, fz_transform_rect(fz_unit_rect, m)); });
}

// The corners of a path, while it can still be a rectangle.
struct Esquinas {
  fz_point puntos[5];
  int n = 0;
  bool curva = false;
};
void esquina(fz_context*, void* a, float x, float y) {
  auto& e = *static_cast<Esquinas*>(a);
  if (e.n < 5) e.puntos[e.n] = {x, y};
  ++e.n;
}
void curva(fz_context*, void* a, float, float, float, float, float, float) { static_cast<Esquinas*>(a)->curva = true; }
void cerrar(fz_context*, void*) {}
void rectangulo(fz_context* c, void* a, float x0, float y0, float x1, float y1) {
  esquina(c, a, x0, y0), esquina(c, a, x1, y0), esquina(c, a, x1, y1), esquina(c, a, x0, y1);
}

// The area a path fills when it is one rectangle square to the page.
std::optional<fz_rect> rectangulo_de(fz_context* c, const fz_path* p, fz_matrix m) {
  const fz_path_walker caminante{esquina, esquina, curva, cerrar, nullptr, nullptr, nullptr, rectangulo};
  Esquinas e;
  fz_walk_path(c, p, &caminante, &e);
  if (e.curva || e.n < 4 || e.n > 5) return std::nullopt;
  fz_rect caja = fz_empty_rect;
  for (int i = 0; i < e.n; ++i) caja = fz_include_point_in_rect(caja, fz_transform_point(e.puntos[i], m));
  const auto esquina_de = [&](fz_point q) {
    return (std::fabs(q.x - caja.x0) <= kCerca || std::fabs(q.x - caja.x1) <= kCerca) &&
           (std::fabs(q.y - caja.y0) <= kCerca || std::fabs(q.y - caja.y1) <= kCerca);
  };
  for (int i = 0; i < e.n; ++i)
    if (!esquina_de(fz_transform_point(e.puntos[i], m))) return std::nullopt;
  return caja;
}

void al_rellenar(fz_context* c, fz_device* d, const fz_path* p, int, fz_matrix m, fz_colorspace*, const float*,
                 float alpha, fz_color_params) {
  Vigia& v = de(d);
  if (!opaco(v, alpha)) return;
  atender(c, v, [&] {
    if (const auto caja = rectangulo_de(c, p, m)) tapar(v, *caja);
  });
}

// fz_run_page with the cut: MuPDF ends an aborted run quietly, so the abort becomes the failure.
void correr(fz_context* c, fz_page* pagina, fz_device* dev, fz_cookie* cookie) {
  fz_run_page(c, pagina, dev, fz_identity, cookie);
  fz_close_device(c, dev);
  if (cookie != nullptr && cookie->abort) fz_throw(c, FZ_ERROR_ABORT, "lectura interrumpida");
}

}  // namespace

void TintaPagina::indexar() {
  std::ranges::sort(ocultos, {}, clave_de<Punto>);
  std::ranges::stable_sort(ligaduras, {}, clave_de<Ligadura>);
}

bool TintaPagina::oculto(float x, float y) const { return hallar(ocultos, x, y) != nullptr; }

const std::u32string* TintaPagina::ligadura(float x, float y) const {
  const Ligadura* l = hallar(ligaduras, x, y);
  return l == nullptr ? nullptr : &l->letras;
}

std::expected<TintaPagina, EngineError> tinta_de_pagina(fz_page* pagina, mupdf::Corte* corte) {
  auto dispositivo =
      de_mupdf(mupdf::llamar<mupdf::Dispositivo>(fz_new_device_of_size, static_cast<int>(sizeof(Vigia))));
  if (!dispositivo) return fallo(dispositivo);
  std::deque<Visto> vistos;
  TintaPagina salida;
  std::map<std::pair<const fz_font*, int>, std::optional<std::u32string>> nombres;
  std::vector<Recorte> recortes;
  std::vector<bool> grupos;
  auto& v = de(dispositivo->get());
  v.base.fill_text = al_rellenar_texto;
  v.base.stroke_text = al_trazar_texto;
  v.base.ignore_text = al_ignorar_texto;
  v.base.clip_path = al_recortar;
  v.base.clip_stroke_path = al_recortar_trazo;
  v.base.clip_text = al_recortar_texto;
  v.base.clip_stroke_text = al_recortar_trazo_texto;
  v.base.clip_image_mask = al_recortar_mascara;
  v.base.pop_clip = al_quitar_recorte;
  v.base.begin_mask = al_empezar_mascara;
  v.base.end_mask = al_acabar_mascara;
  v.base.begin_group = al_empezar_grupo;
  v.base.end_group = al_acabar_grupo;
  v.base.begin_tile = al_empezar_tesela;
  v.base.end_tile = al_acabar_tesela;
  v.base.fill_image = al_rellenar_imagen;
  v.base.fill_path = al_rellenar;
  v.vistos = &vistos;
  v.ligaduras = &salida.ligaduras;
  v.nombres = &nombres;
  v.recortes = &recortes;
  v.grupos = &grupos;
  v.mascaras = 0;
  v.teselas = 0;
  v.fallo = false;
  auto corrido = mupdf::llamar(correr, pagina, dispositivo->get(), corte != nullptr ? corte->cookie() : nullptr);
  // MuPDF's interpreter may swallow a handler's error and go on: the kept failure decides.
  if (v.fallo) return std::unexpected(EngineError::desde_mupdf({FZ_ERROR_GENERIC, kFalloVigia}));
  if (auto r = de_mupdf(std::move(corrido)); !r) return fallo(r);
  for (const Visto& g : vistos)
    if (g.oculto) salida.ocultos.push_back({g.origen.x, g.origen.y});
  salida.indexar();
  return salida;
}

}  // namespace kiv_pdf_core::editar
