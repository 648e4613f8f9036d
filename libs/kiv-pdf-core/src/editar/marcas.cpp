/*
 * Turns marks read from tagged JSON into annotations on the pages of an open PDF document.
 * `crear_marcas` groups the marks by page, loads each page once and notes whether its transform
 * can be inverted. `anotar` then picks the branch for the mark's kind, which checks the input
 * where that kind needs it, creates the annotation, sets its geometry and last its colours.
 * `pdf_update_annot` runs after all the setters. The first error ends the whole call, and
 * annotations finished before it stay in the document.
 */
#include "kiv_pdf_core/editar/marcas.hpp"

#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace kiv_pdf_core::editar {

json::Leido<Marca> leer_json(std::type_identity<Marca>, const json::Valor& valor) {
  static constexpr json::Etiquetas<7> kEtiquetas{
      "Marca", {"resaltado", "subrayado", "tachado", "rectangulo", "linea", "trazo", "nota"}};
  return json::leer_etiquetado<Marca>(valor, kEtiquetas);
}

}  // namespace kiv_pdf_core::editar

namespace kiv_pdf_core::editar::aplicar {

namespace {

using Anotacion = mupdf::Propio<pdf_annot, pdf_drop_annot, pdf_keep_annot>;

using Caso = EngineError::Caso;

fz_context* ctx() { return mupdf::contexto(); }

// The bare `std::unexpected` converts to whichever `std::expected` the caller returns, so the same
// helper serves functions that yield an annotation and those that yield nothing.
std::unexpected<EngineError> invalida(std::string texto) {
  return std::unexpected(EngineError(Caso::Internal, "marca inválida: " + std::move(texto)));
}

// Keeps only the text of MuPDF's failure: whatever its kind was, the caller gets `Caso::Internal`
// with the prefix.
std::unexpected<EngineError> invalida(mupdf::Fallo f) {
  return invalida(EngineError::desde_mupdf(std::move(f)).texto());
}

fz_point punto(const types::Punto& p) { return {p[0], p[1]}; }

// The box of the points grown by 3 on every side, when it is not empty.
std::optional<fz_rect> caja_crecida(std::span<const fz_point> puntos) {
  // Starts inside out, so the first point sets all four sides; without points it stays that way
  // and the last test refuses it.
  fz_rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const fz_point& p : puntos) {
    // `fmin` and `fmax` pass over a NaN, so it would vanish from the box unless tested here.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    r = {std::fmin(r.x0, p.x), std::fmin(r.y0, p.y), std::fmax(r.x1, p.x), std::fmax(r.y1, p.y)};
  }
  // The margin gives level and upright lines a box: (10,20) to (50,20) becomes 7,17 to 53,23. It
  // is lost to rounding on huge coordinates, which then fail the next test.
  r = {r.x0 - 3, r.y0 - 3, r.x1 + 3, r.y1 + 3};
  if (!(r.x0 < r.x1 && r.y0 < r.y1)) return std::nullopt;
  return r;
}

// Takes the corners as upper-left, upper-right, lower-left, lower-right, x before y, and asks for
// width, height and area.
bool quad_valido(const types::Quad& q) {
  const float xs[4] = {q[0], q[2], q[4], q[6]}, ys[4] = {q[1], q[3], q[5], q[7]};
  const float ancho = std::fmax(std::fmax(xs[0], xs[1]), std::fmax(xs[2], xs[3])) -
                      std::fmin(std::fmin(xs[0], xs[1]), std::fmin(xs[2], xs[3]));
  const float alto = std::fmax(std::fmax(ys[0], ys[1]), std::fmax(ys[2], ys[3])) -
                     std::fmin(std::fmin(ys[0], ys[1]), std::fmin(ys[2], ys[3]));
  if (!(ancho > 0 && alto > 0)) return false;
  // Upper-left, upper-right, lower-right, lower-left.
  const int orden[4] = {0, 1, 3, 2};
  // Shoelace sum around the outline. In stored order the path would cross itself and a rectangle's
  // terms would cancel to 0. A 10 by 2 rectangle at the origin sums to 40, an area of 20.
  double suma = 0;
  for (int i = 0; i < 4; ++i) {
    const int a = orden[i], b = orden[(i + 1) % 4];
    suma += static_cast<double>(xs[a]) * ys[b] - static_cast<double>(xs[b]) * ys[a];
  }
  // Corners strung along one slanted line have width and height but no area, so they end here. The
  // sign depends only on the direction of the walk. A NaN coordinate makes the sum NaN, which
  // fails the comparison.
  return std::fabs(suma) / 2 > 1.1920929e-7;
}

// MuPDF takes components from 0 to 1: 255 becomes 1 and 51 becomes 0.2.
std::array<float, 3> rgb(const types::Color& c) { return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f}; }

// Borrows the page that `crear_marcas` holds, so it is good only for that turn of its loop.
// `invertible` matters to marks whose points MuPDF carries back through the inverse of the page's
// transform.
struct Pagina {
  pdf_page* pagina;
  bool invertible;
};

// From here on the annotation is on the page, which is why callers finish their own checks before
// calling this.
std::expected<Anotacion, EngineError> crear(const Pagina& p, enum pdf_annot_type tipo) {
  auto a = mupdf::llamar<Anotacion>(pdf_create_annot, p.pagina, tipo);
  if (!a) return invalida(std::move(a.error()));
  return std::move(*a);
}

// Runs a geometry setter; on failure the annotation leaves the page again.
template <class... A>
std::expected<void, EngineError> geometria(const Pagina& p, pdf_annot* a, void (*setter)(fz_context*, pdf_annot*, A...),
                                           std::type_identity_t<A>... args) {
  auto r = mupdf::llamar(setter, a, args...);
  if (r) return {};
  (void)mupdf::llamar(pdf_delete_annot, p.pagina, a);
  // Reports the setter's error; the result of the deletion is dropped so that it cannot hide the
  // cause.
  return invalida(std::move(r.error()));
}

// `A` is deduced from the setter alone, and the arguments convert to its parameter types. Unlike
// `geometria`, a failure here leaves the annotation on the page.
template <class... A>
std::expected<void, EngineError> propiedad(pdf_annot* a, void (*setter)(fz_context*, pdf_annot*, A...),
                                           std::type_identity_t<A>... args) {
  return de_mupdf(mupdf::llamar(setter, a, args...));
}

// Colour is always set; width and opacity only when given, otherwise the annotation keeps what it
// had on creation.
std::expected<void, EngineError> color_opacidad(pdf_annot* a, const types::Color& color, std::optional<float> grosor,
                                                std::optional<float> opacidad) {
  const auto c = rgb(color);
  if (auto r = propiedad(a, pdf_set_annot_color, 3, c.data()); !r) return r;
  if (grosor)
    if (auto r = propiedad(a, pdf_set_annot_border, grosor_de(*grosor)); !r) return r;
  if (opacidad)
    if (auto r = propiedad(a, pdf_set_annot_opacity, opacidad_de(*opacidad)); !r) return r;
  return {};
}

std::expected<Anotacion, EngineError> de_texto(const Pagina& p, enum pdf_annot_type tipo, const char* nombre,
                                               const MarcaDeTexto& m) {
  // `all_of` is true of an empty list, hence the separate test for one.
  if (m.quads.empty() || !std::ranges::all_of(m.quads, quad_valido))
    return invalida(std::string("invalid argument: ") + nombre + " annotation requires non-empty valid quad points");
  if (!p.invertible) return invalida(std::string("matrix is not invertible"));
  auto a = crear(p, tipo);
  if (!a) return a;
  std::vector<fz_quad> quads;
  for (const auto& q : m.quads) quads.push_back({{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}});
  // MuPDF 1.21 refuses a Rect on text marks: pdf_update_annot derives it from the quads.
  if (auto r = geometria(p, a->get(), pdf_set_annot_quad_points, static_cast<int>(quads.size()),
                         static_cast<const fz_quad*>(quads.data()));
      !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = color_opacidad(a->get(), m.color, std::nullopt, m.opacidad); !r)
    return std::unexpected(std::move(r.error()));
  return a;
}

// The last branch takes whatever the named ones leave, so a new kind of mark needs a branch of its
// own before it.
std::expected<Anotacion, EngineError> anotar(const Pagina& p, const Marca& marca) {
  return std::visit(
      [&](const auto& m) -> std::expected<Anotacion, EngineError> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Marca::Resaltado>) {
          return de_texto(p, PDF_ANNOT_HIGHLIGHT, "Highlight", m);
        } else if constexpr (std::is_same_v<M, Marca::Subrayado>) {
          return de_texto(p, PDF_ANNOT_UNDERLINE, "Underline", m);
        } else if constexpr (std::is_same_v<M, Marca::Tachado>) {
          return de_texto(p, PDF_ANNOT_STRIKE_OUT, "StrikeOut", m);
        } else if constexpr (std::is_same_v<M, Marca::Rectangulo>) {
          const auto menor = [](float a, float b) { return std::fmin(a, b); };
          const auto mayor = [](float a, float b) { return std::fmax(a, b); };
          // The corners may come in any order: (50,80) and (10,20) give 10,20 to 50,80.
          const fz_rect r{menor(m.rect.x0, m.rect.x1), menor(m.rect.y0, m.rect.y1), mayor(m.rect.x0, m.rect.x1),
                          mayor(m.rect.y0, m.rect.y1)};
          auto a = crear(p, PDF_ANNOT_SQUARE);
          if (!a) return a;
          if (auto g = geometria(p, a->get(), pdf_set_annot_rect, r); !g) return std::unexpected(std::move(g.error()));
          if (auto c = color_opacidad(a->get(), m.color, m.grosor, m.opacidad); !c)
            return std::unexpected(std::move(c.error()));
          return a;
        } else if constexpr (std::is_same_v<M, Marca::Linea>) {
          const std::array<fz_point, 2> extremos{punto(m.a), punto(m.b)};
          // Only whether a box exists counts here; the box itself is not used.
          if (!caja_crecida(extremos))
            return invalida(std::string("invalid argument: annotation requires a non-empty valid point bounding box"));
          if (!p.invertible) return invalida(std::string("matrix is not invertible"));
          auto a = crear(p, PDF_ANNOT_LINE);
          if (!a) return a;
          if (auto g = geometria(p, a->get(), pdf_set_annot_line, extremos[0], extremos[1]); !g)
            return std::unexpected(std::move(g.error()));
          if (m.flecha) {
            // The first style is for the start and the second for the end, so the arrow points at
            // `m.b`. The interior colour set next fills its head with the line's colour.
            if (auto r =
                    propiedad(a->get(), pdf_set_annot_line_ending_styles, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_CLOSED_ARROW);
                !r)
              return std::unexpected(std::move(r.error()));
            const auto c = rgb(m.color);
            if (auto r = propiedad(a->get(), pdf_set_annot_interior_color, 3, c.data()); !r)
              return std::unexpected(std::move(r.error()));
          }
          if (auto c = color_opacidad(a->get(), m.color, m.grosor, m.opacidad); !c)
            return std::unexpected(std::move(c.error()));
          return a;
        } else if constexpr (std::is_same_v<M, Marca::Trazo>) {
          if (m.trazos.empty())
            return invalida(std::string("invalid argument: ink annotation requires at least one stroke"));
          // MuPDF takes one flat run of points plus the length of each stroke: strokes of 3 and 2
          // points give `cuentas` {3, 2} and five points.
          std::vector<fz_point> puntos;
          std::vector<int> cuentas;
          for (const auto& trazo : m.trazos) {
            if (trazo.empty())
              return invalida(std::string("invalid argument: ink annotation strokes must not be empty"));
            cuentas.push_back(static_cast<int>(trazo.size()));
            for (const auto& q : trazo) puntos.push_back(punto(q));
          }
          if (!caja_crecida(puntos))
            return invalida(std::string("invalid argument: annotation requires a non-empty valid point bounding box"));
          if (!p.invertible) return invalida(std::string("matrix is not invertible"));
          auto a = crear(p, PDF_ANNOT_INK);
          if (!a) return a;
          if (auto g = geometria(p, a->get(), pdf_set_annot_ink_list, static_cast<int>(cuentas.size()),
                                 static_cast<const int*>(cuentas.data()), static_cast<const fz_point*>(puntos.data()));
              !g)
            return std::unexpected(std::move(g.error()));
          if (auto c = color_opacidad(a->get(), m.color, m.grosor, m.opacidad); !c)
            return std::unexpected(std::move(c.error()));
          return a;
        } else {
          // The text goes to MuPDF as a C string, which would end at the first nul and lose the
          // rest.
          if (const auto nul = m.texto.find('\0'); nul != std::string::npos)
            return invalida("nul byte found in provided data at position: " + std::to_string(nul));
          auto a = crear(p, PDF_ANNOT_TEXT);
          if (!a) return a;
          // The note's point is the top-left corner of a 20 by 20 box.
          if (auto g = geometria(p, a->get(), pdf_set_annot_rect, fz_rect{m.x, m.y, m.x + 20, m.y + 20}); !g)
            return std::unexpected(std::move(g.error()));
          if (auto g = geometria(p, a->get(), pdf_set_annot_contents, m.texto.c_str()); !g)
            return std::unexpected(std::move(g.error()));
          if (auto c = color_opacidad(a->get(), m.color, std::nullopt, std::nullopt); !c)
            return std::unexpected(std::move(c.error()));
          return a;
        }
      },
      marca.caso);
}

std::uint32_t pagina_de(const Marca& marca) {
  return std::visit([](const auto& m) { return m.pagina; }, marca.caso);
}

}  // namespace

// Non-finite values become fully opaque; they are tested first because `clamp` would hand a NaN
// back. Otherwise 1.7 gives 1 and -0.2 gives 0.
float opacidad_de(float opacidad) {
  if (!std::isfinite(opacidad)) return 1;
  return std::clamp(opacidad, 0.0f, 1.0f);
}

// Zero, negative and non-finite widths become 1, not the nearest allowed value; 0.3 stays and 250
// becomes 100.
float grosor_de(float grosor) {
  if (!std::isfinite(grosor) || !(grosor > 0)) return 1;
  return std::fmin(grosor, 100.0f);
}

std::expected<void, EngineError> crear_marcas(pdf_document* doc, std::span<const Marca> marcas) {
  // Pages are visited in ascending order and the marks of one page in the order given: marks for
  // pages 3, 1, 3 run as page 1, then both of page 3. The pointers refer into `marcas`.
  std::map<std::uint32_t, std::vector<const Marca*>> por_pagina;
  for (const auto& m : marcas) por_pagina[pagina_de(m)].push_back(&m);
  for (const auto& [indice, suyas] : por_pagina) {
    auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(indice)));
    if (!pagina) return fallo(pagina);
    // A page loaded from a `pdf_document` is a `pdf_page` with the `fz_page` as its first member,
    // so the cast holds; `pagina` still owns it.
    auto* pdf = reinterpret_cast<pdf_page*>(pagina->get());
    fz_rect caja{};
    fz_matrix t{};
    if (auto r = de_mupdf(mupdf::llamar(pdf_page_transform, pdf, &caja, &t)); !r) return fallo(r);
    // The determinant decides, not `a` and `d` alone: a page turned by 90 degrees has both at 0
    // and still inverts.
    const Pagina p{pdf,
                   std::fabs(static_cast<double>(t.a) * t.d - static_cast<double>(t.b) * t.c) > 2.220446049250313e-16};
    for (const Marca* m : suyas) {
      auto a = anotar(p, *m);
      if (!a) return fallo(a);
      if (auto r = de_mupdf(mupdf::llamar(pdf_update_annot, a->get())); !r) return fallo(r);
    }
  }
  return {};
}

}  // namespace kiv_pdf_core::editar::aplicar
