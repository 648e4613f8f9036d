#include "lugares/recolector_trazos.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace kiv_pdf_core::lugares {

namespace {

using Caja = RecolectorTrazos::Caja;
using Horizontal = RecolectorTrazos::Horizontal;
using Vertical = RecolectorTrazos::Vertical;

struct Segmento {
  fz_point a, b;
};

// ---------------------------------------------------------------------------------------------
// Segments of a path, through MuPDF's path walker. The walker's callbacks run inside MuPDF's C
// frames: they never throw, and a failure only marks the walk.

struct Recorrido {
  std::vector<Segmento> segmentos;
  fz_point actual{};
  fz_point inicio{};
  bool curva = false;
  bool fallo = false;
};

Recorrido& recorrido(void* arg) { return *static_cast<Recorrido*>(arg); }

void agregar(Recorrido& r, fz_point hasta) {
  // A curved path contributes nothing, so its segments need not be kept.
  if (!r.curva && !r.fallo && !mupdf::sin_excepcion([&] { r.segmentos.push_back({r.actual, hasta}); })) r.fallo = true;
  r.actual = hasta;
}

void mover(fz_context*, void* arg, float x, float y) {
  Recorrido& r = recorrido(arg);
  r.actual = r.inicio = {x, y};
}

void linea(fz_context*, void* arg, float x, float y) { agregar(recorrido(arg), {x, y}); }

void cerrar(fz_context*, void* arg) {
  Recorrido& r = recorrido(arg);
  if (r.actual.x != r.inicio.x || r.actual.y != r.inicio.y) agregar(r, r.inicio);
  r.actual = r.inicio;
}

void curvar(Recorrido& r, float x, float y) {
  r.curva = true;
  r.actual = {x, y};
}

void curva(fz_context*, void* arg, float, float, float, float, float x3, float y3) { curvar(recorrido(arg), x3, y3); }

void cuadratica(fz_context*, void* arg, float, float, float x2, float y2) { curvar(recorrido(arg), x2, y2); }

void curva_corta(fz_context*, void* arg, float, float, float x3, float y3) { curvar(recorrido(arg), x3, y3); }

void rectangulo(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
  mover(ctx, arg, x0, y0);
  linea(ctx, arg, x1, y0);
  linea(ctx, arg, x1, y1);
  linea(ctx, arg, x0, y1);
  cerrar(ctx, arg);
}

constexpr fz_path_walker kCaminante{mover, linea, curva, cerrar, cuadratica, curva_corta, curva_corta, rectangulo};

fz_point transformar(fz_point p, fz_matrix m) { return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

// The straight segments of a path in device space; none when the walk fails or meets a curve.
std::optional<std::vector<Segmento>> segmentos(const fz_path* path, fz_matrix m) {
  Recorrido r;
  if (!mupdf::llamar(fz_walk_path, path, &kCaminante, static_cast<void*>(&r)) || r.curva || r.fallo)
    return std::nullopt;
  for (auto& s : r.segmentos) s = {transformar(s.a, m), transformar(s.b, m)};
  return std::move(r.segmentos);
}

// ---------------------------------------------------------------------------------------------
// What each drawing call contributes. fmin and fmax pass over a coordinate that is not a number.

constexpr float kRecto = 0.75f;  // the most a straight stroke may drift across its direction
constexpr float kFino = 3.0f;    // the thickest bar, and the shortest side that counts

void trazo(RecolectorTrazos& listas, const fz_path* path, const fz_stroke_state* estilo, fz_matrix m, float alpha) {
  if (alpha <= 0) return;
  auto segs = segmentos(path, m);
  if (!segs) return;
  const float ancho = estilo != nullptr ? estilo->linewidth : 0.0f;
  const float grosor = std::fmax(ancho, 0.0f) * std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
  std::vector<Horizontal> horizontales;
  std::vector<Vertical> verticales;
  bool lado_largo = false;
  for (const auto& [a, b] : *segs) {
    const float dx = std::fabs(b.x - a.x);
    const float dy = std::fabs(b.y - a.y);
    if (dx > kRecto && dy <= kRecto) {
      horizontales.push_back({std::fmin(a.x, b.x), std::fmax(a.x, b.x), (a.y + b.y) / 2, grosor});
    } else if (dx <= kRecto && dy > kRecto) {
      const Vertical v{std::fmin(a.y, b.y), std::fmax(a.y, b.y), (a.x + b.x) / 2, grosor};
      lado_largo = lado_largo || v.hasta - v.desde > kFino;
      verticales.push_back(v);
    }
  }
  // A stroked box counts by its sides; a rule with short ticks by its horizontal strokes.
  if (lado_largo) listas.verticales.insert(listas.verticales.end(), verticales.begin(), verticales.end());
  else listas.horizontales.insert(listas.horizontales.end(), horizontales.begin(), horizontales.end());
}

void relleno(RecolectorTrazos& listas, const fz_path* path, fz_matrix m, float alpha) {
  if (!(alpha > 0)) return;
  auto segs = segmentos(path, m);
  if (!segs || segs->empty() || segs->size() > 5) return;
  Caja c{NAN, NAN, NAN, NAN};
  for (const auto& s : *segs)
    for (const fz_point p : {s.a, s.b})
      c = {std::fmin(c.x0, p.x), std::fmin(c.y0, p.y), std::fmax(c.x1, p.x), std::fmax(c.y1, p.y)};
  const float w = c.x1 - c.x0;
  const float h = c.y1 - c.y0;
  if (h <= kFino && w > kFino * std::fmax(1.0f, h)) listas.horizontales.push_back({c.x0, c.x1, (c.y0 + c.y1) / 2, h});
  else if (w <= kFino && h > kFino * std::fmax(1.0f, w))
    listas.verticales.push_back({c.y0, c.y1, (c.x0 + c.x1) / 2, w});
}

void imagen(RecolectorTrazos& listas, fz_matrix m) {
  const fz_point esquinas[] = {
      {m.e, m.f}, {m.a + m.e, m.b + m.f}, {m.c + m.e, m.d + m.f}, {m.a + m.c + m.e, m.b + m.d + m.f}};
  Caja c{NAN, NAN, NAN, NAN};
  for (const auto& p : esquinas)
    c = {std::fmin(c.x0, p.x), std::fmin(c.y0, p.y), std::fmax(c.x1, p.x), std::fmax(c.y1, p.y)};
  listas.imagenes.push_back(c);
}

// ---------------------------------------------------------------------------------------------
// The device. MuPDF calls it from C frames: a handler's C++ work runs inside `sin_excepcion`; a
// failure is kept, ignores every later call and fails the run with a MuPDF error thrown from
// plain scope.

struct Colector {
  fz_device base;  // first, so MuPDF's device pointer is ours
  RecolectorTrazos* listas;
  bool fallo;
};

constexpr const char* kFalloColector = "el recolector de trazos falló";

template <class F>
void atender(fz_context* ctx, fz_device* dev, F&& trabajo) {
  Colector& c = *reinterpret_cast<Colector*>(dev);
  if (c.fallo) return;
  if (mupdf::sin_excepcion([&] { trabajo(*c.listas); })) return;
  c.fallo = true;
  fz_throw(ctx, FZ_ERROR_GENERIC, "%s", kFalloColector);
}

void al_rellenar(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix m, fz_colorspace*, const float*,
                 float alpha, fz_color_params) {
  atender(ctx, dev, [&](RecolectorTrazos& l) { relleno(l, path, m, alpha); });
}

void al_trazar(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* estilo, fz_matrix m,
               fz_colorspace*, const float*, float alpha, fz_color_params) {
  atender(ctx, dev, [&](RecolectorTrazos& l) { trazo(l, path, estilo, m, alpha); });
}

void al_pintar_imagen(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix m, float, fz_color_params) {
  atender(ctx, dev, [&](RecolectorTrazos& l) { imagen(l, m); });
}

}  // namespace

std::expected<RecolectorTrazos, mupdf::Fallo> recolectar_trazos(fz_page* pagina, fz_matrix ctm, fz_cookie* cookie) {
  auto dispositivo = mupdf::llamar<mupdf::Dispositivo>(fz_new_device_of_size, static_cast<int>(sizeof(Colector)));
  if (!dispositivo) return std::unexpected(std::move(dispositivo.error()));
  RecolectorTrazos listas;
  auto& c = *reinterpret_cast<Colector*>(dispositivo->get());
  c.base.fill_path = al_rellenar;
  c.base.stroke_path = al_trazar;
  c.base.fill_image = al_pintar_imagen;
  c.listas = &listas;
  c.fallo = false;

  auto corrido = mupdf::llamar(fz_run_page, pagina, dispositivo->get(), ctm, cookie);
  auto cerrado = mupdf::llamar(fz_close_device, dispositivo->get());
  // MuPDF's interpreter may swallow a handler's error and go on: the kept failure decides.
  if (c.fallo) return std::unexpected(mupdf::Fallo{FZ_ERROR_GENERIC, kFalloColector});
  if (!corrido) return std::unexpected(std::move(corrido.error()));
  if (!cerrado) return std::unexpected(std::move(cerrado.error()));
  return listas;
}

}  // namespace kiv_pdf_core::lugares
