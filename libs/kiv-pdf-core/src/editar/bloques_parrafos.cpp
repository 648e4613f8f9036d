#include "editar/bloques_parrafos.hpp"

#include "editar/fuente_original/fuente_original.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "lugares/orden.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::editar {

bool armar_linea(std::span<const CaracterLeido> cs, LineaLeida& linea) {
  while (!cs.empty() && utf8::es_blanco(cs.back().c)) cs = cs.first(cs.size() - 1);
  while (!cs.empty() && utf8::es_blanco(cs.front().c)) cs = cs.subspan(1);
  if (cs.empty()) return false;
  linea.rect = cs.front().rect;
  linea.base = base_principal(cs, cs.front().base);
  linea.texto.clear();
  for (const auto& x : cs) {
    linea.rect = unir(linea.rect, x.rect);
    utf8::agregar(linea.texto, x.c);
  }
  linea.caracteres = cs;
  return true;
}

bool centrado_fino(float medios, float izquierdas, float tamano) {
  return medios <= std::fmax(0.05f * tamano, 0.3f) && izquierdas > 4 * medios + 0.1f * tamano;
}

namespace {

using types::RectPt;

// ---------------------------------------------------------------------------------------------
// Segments: MuPDF's lines, with a contents line's leaders cut out as segments of their own.

struct Trozo {
  LineaLeida linea;
  bool guia = false;  // leaders: a run of dots
};

// How many dots a leader character stands for.
int puntos(char32_t c) {
  switch (c) {
    case U'.':
    case U'\u00B7':
    case U'\u2024':
    case U'\u2027':
    case U'\u22C5':
      return 1;
    case U'\u2025':
      return 2;
    case U'\u2026':
      return 3;
    default:
      return 0;
  }
}

constexpr int kPuntosGuia = 4;  // fewer are an ellipsis

void partir_guias(LineaLeida linea, std::vector<Trozo>& salida) {
  const auto& cs = linea.caracteres;
  std::vector<std::pair<std::size_t, std::size_t>> guias;  // [desde, hasta) of each run
  for (std::size_t i = 0; i < cs.size();) {
    // A dot right after a word ends it ("names."): leaders start after it.
    const bool tras_palabra = i > 0 && !utf8::es_blanco(cs[i - 1].c) && puntos(cs[i - 1].c) == 0;
    if (puntos(cs[i].c) == 0 || tras_palabra) {
      ++i;
      continue;
    }
    std::size_t j = i, fin = i;
    int cuenta = 0;
    while (j < cs.size() && (puntos(cs[j].c) > 0 || utf8::es_blanco(cs[j].c))) {
      if (puntos(cs[j].c) > 0) cuenta += puntos(cs[j].c), fin = j + 1;
      ++j;
    }
    if (cuenta >= kPuntosGuia) guias.emplace_back(i, fin);
    i = std::max(fin, i + 1);
  }
  if (guias.empty()) {
    salida.push_back({std::move(linea)});
    return;
  }
  const auto pieza = [&](std::size_t desde, std::size_t hasta, bool guia) {
    Trozo t;
    t.guia = guia;
    t.linea.bloque = linea.bloque;
    t.linea.vacias = desde == 0 ? linea.vacias : 0;
    if (armar_linea(cs.subspan(desde, hasta - desde), t.linea)) salida.push_back(std::move(t));
  };
  std::size_t desde = 0;
  for (const auto& [a, b] : guias) {
    pieza(desde, a, false);
    pieza(a, b, true);
    desde = b;
  }
  pieza(desde, cs.size(), false);
}

// ---------------------------------------------------------------------------------------------
// Rows: the segments of one baseline that read as one line. Segments far apart on a baseline
// stay separate rows (table cells, a section's number and its title), unless a neighbouring line
// of the same size runs unbroken across the gap between them (a justified line's wide space).

struct Fila {
  std::vector<std::size_t> trozos;  // left to right
  RectPt rect;
  float base = 0;
  float tamano = 0;
  bool negrita = false;
  bool guia = false;
  bool cerrada = false;  // leaders follow it: nothing continues its paragraph
  std::size_t bloque = 0;
  std::size_t vacias = 0;   // blank lines of MuPDF's block just before it
  std::size_t primero = 0;  // its earliest segment, for MuPDF's order
};

class Pesos {
public:
  bool negrita(const CaracterLeido& c) {
    if (c.negrita) return true;
    auto e = cache_.find(c.nombre);
    if (e == cache_.end())
      e = cache_
              .emplace(c.nombre, fuente_original::clasificar_nombre(fuente_original::quitar_prefijo(c.nombre)).negrita)
              .first;
    return e->second;
  }

private:
  std::unordered_map<std::string, bool> cache_;
};

std::int32_t decimas_de(float t) {
  const double v = std::round(double(t) * 10);
  return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(v, -1e9, 1e9)) : 0;
}

struct Agrupador {
  std::vector<Trozo> trozos;
  std::span<const RectPt> ilegibles;
  const mupdf::Corte* corte = nullptr;
  std::vector<Fila> filas;
  Pesos pesos;
  // The rows by baseline, so that a row's neighbours above and below are found without going
  // through the whole page; the largest size bounds how far a neighbour may be.
  std::vector<std::size_t> por_base;
  float mayor_tamano = 1;

  // Looked at once a row in each pass over the rows, so a page of very many lines stops soon
  // after its cut.
  bool cortado() const { return corte != nullptr && corte->cortado(); }

  void ordenar_por_base() {
    por_base.resize(filas.size());
    for (std::size_t i = 0; i < filas.size(); ++i) por_base[i] = i;
    std::ranges::stable_sort(por_base, [&](std::size_t a, std::size_t b) {
      return lugares::orden::total(filas[a].base, filas[b].base) < 0;
    });
    mayor_tamano = 1;
    for (const auto& f : filas)
      if (std::isfinite(f.tamano)) mayor_tamano = std::fmax(mayor_tamano, f.tamano);
  }

  // Calls `f` with the index of every row whose baseline lies in [desde, hasta].
  template <class F>
  void en_franja(float desde, float hasta, F&& f) const {
    const auto antes = [&](std::size_t i, float y) { return lugares::orden::total(filas[i].base, y) < 0; };
    auto it = std::lower_bound(por_base.begin(), por_base.end(), desde, antes);
    for (; it != por_base.end() && lugares::orden::total(filas[*it].base, hasta) <= 0; ++it) f(*it);
  }

  float tamano_de(const Trozo& t) const {
    std::vector<std::pair<std::int32_t, std::size_t>> cuentas;
    for (const auto& c : t.linea.caracteres) {
      if (utf8::es_blanco(c.c)) continue;
      const auto d = decimas_de(c.tamano);
      auto e = std::ranges::find(cuentas, d, &std::pair<std::int32_t, std::size_t>::first);
      if (e == cuentas.end()) cuentas.emplace_back(d, 1);
      else ++e->second;
    }
    std::pair<std::int32_t, std::size_t> mejor{0, 0};
    for (const auto& e : cuentas)
      if (e.second > mejor.second) mejor = e;
    return float(mejor.first) / 10;
  }

  static bool mismo_tamano(float a, float b) {
    return std::fabs(a - b) <= 0.06f * std::fmax(std::fabs(a), std::fabs(b));
  }

  void rehacer(Fila& f) {
    // Coordinates from a damaged page may be NaN: the total order keeps the sort consistent.
    std::ranges::stable_sort(f.trozos, [&](std::size_t a, std::size_t b) {
      return lugares::orden::total(trozos[a].linea.rect.x0, trozos[b].linea.rect.x0) < 0;
    });
    f.rect = trozos[f.trozos.front()].linea.rect;
    f.primero = *std::ranges::min_element(f.trozos);
    std::size_t mayor = 0, principal = f.trozos.front();
    std::size_t todos = 0, gruesos = 0;
    for (std::size_t i : f.trozos) {
      const auto& l = trozos[i].linea;
      f.rect = unir(f.rect, l.rect);
      std::size_t n = 0;
      for (const auto& c : l.caracteres) {
        if (utf8::es_blanco(c.c)) continue;
        ++n;
        if (pesos.negrita(c)) ++gruesos;
      }
      todos += n;
      if (n > mayor) mayor = n, principal = i;
    }
    const auto& p = trozos[principal];
    f.base = p.linea.base;
    f.tamano = tamano_de(p);
    f.negrita = 2 * gruesos > todos;
    f.bloque = p.linea.bloque;
    f.vacias = 0;
    for (std::size_t i : f.trozos) f.vacias = std::max(f.vacias, trozos[i].linea.vacias);
    f.guia = f.trozos.size() == 1 && p.guia;
  }

  // Whether line `c` runs unbroken over x (no gap wider than a loose space around it).
  bool seguida_en(const Fila& c, float x) const {
    if (!(c.rect.x0 < x && x < c.rect.x1)) return false;
    float antes = c.rect.x0, despues = c.rect.x1;
    for (std::size_t i : c.trozos)
      for (const auto& ch : trozos[i].linea.caracteres) {
        if (utf8::es_blanco(ch.c)) continue;
        if (ch.rect.x0 <= x && x <= ch.rect.x1) return true;
        if (ch.rect.x1 < x) antes = std::fmax(antes, ch.rect.x1);
        if (ch.rect.x0 > x) despues = std::fmin(despues, ch.rect.x0);
      }
    return despues - antes < 0.6f * c.tamano;
  }

  bool mismo_renglon(const Fila& a, const Fila& b) const {
    return std::fabs(a.base - b.base) < 0.5f * std::fmax(a.tamano, b.tamano);
  }

  // Gap between two rows of one baseline (negative when they overlap).
  static float hueco(const Fila& a, const Fila& b) { return std::fmax(b.rect.x0 - a.rect.x1, a.rect.x0 - b.rect.x1); }

  bool unir_filas(const Fila& a, const Fila& b) const {
    if (a.guia || b.guia || !mismo_renglon(a, b)) return false;
    const float t = std::fmax(a.tamano, b.tamano);
    const float h = hueco(a, b);
    if (h <= 0.8f * t) return true;
    // No justified line stretches a space beyond three sizes.
    if (!(h <= 3 * t) || !mismo_tamano(a.tamano, b.tamano)) return false;
    const Fila& izq = a.rect.x0 <= b.rect.x0 ? a : b;
    const Fila& der = &izq == &a ? b : a;
    const float medio = (izq.rect.x1 + der.rect.x0) / 2;
    const float tol = std::fmax(0.5f * t, 2.0f);
    bool cubierta = false;
    en_franja(a.base - 2.5f * t, a.base + 2.5f * t, [&](std::size_t k) {
      const Fila& c = filas[k];
      if (cubierta || &c == &a || &c == &b || c.trozos.empty() || !mismo_tamano(c.tamano, t)) return;
      if (std::fabs(c.base - a.base) < 0.5f * t) return;
      cubierta = c.rect.x0 <= izq.rect.x0 + tol && c.rect.x1 >= der.rect.x1 - tol && seguida_en(c, medio);
    });
    return cubierta;
  }

  void armar_filas() {
    for (std::size_t i = 0; i < trozos.size(); ++i) {
      Fila f;
      f.trozos = {i};
      rehacer(f);
      filas.push_back(std::move(f));
    }
    // Merging keeps each row's baseline (that of its first segment) until the rows are complete,
    // so the order by baseline holds throughout.
    ordenar_por_base();
    for (bool cambio = true; cambio && !cortado();) {
      cambio = false;
      for (std::size_t i = 0; i < filas.size() && !cortado(); ++i) {
        for (bool crecio = !filas[i].trozos.empty(); crecio;) {
          crecio = false;
          std::vector<std::size_t> cerca;
          en_franja(filas[i].base - 0.5f * mayor_tamano, filas[i].base + 0.5f * mayor_tamano,
                    [&](std::size_t j) { cerca.push_back(j); });
          for (std::size_t j : cerca) {
            if (j == i || filas[j].trozos.empty() || !unir_filas(filas[i], filas[j])) continue;
            filas[i].trozos.insert(filas[i].trozos.end(), filas[j].trozos.begin(), filas[j].trozos.end());
            filas[i].rect = unir(filas[i].rect, filas[j].rect);
            filas[j].trozos.clear();
            cambio = crecio = true;  // the grown row may now reach rows it passed
          }
        }
      }
    }
    std::erase_if(filas, [](const Fila& f) { return f.trozos.empty(); });
    for (auto& f : filas)
      if (f.trozos.size() > 1) rehacer(f);
    std::ranges::stable_sort(filas, {}, &Fila::primero);
    ordenar_por_base();
    // The entry a contents line's leaders follow ends its paragraph.
    for (const auto& g : filas) {
      if (!g.guia || cortado()) continue;
      Fila* antes = nullptr;
      for (auto& f : filas)
        if (!f.guia && mismo_renglon(f, g) && f.rect.x1 <= g.rect.x0 + 1 &&
            (antes == nullptr || f.rect.x1 > antes->rect.x1))
          antes = &f;
      if (antes != nullptr) antes->cerrada = true;
    }
  }

  // -------------------------------------------------------------------------------------------
  // Paragraphs.

  enum Modo : unsigned { Izquierda = 1, Derecha = 2, Centro = 4 };

  struct Parrafo {
    std::vector<std::size_t> filas;
    RectPt rect;
    float paso = 0;  // the step between its baselines, once it has two lines
    unsigned modos = 0;
    bool cerrado = false;
    bool a_la_izquierda = false;  // two of its lines follow each other with aligned left edges
  };

  std::vector<Parrafo> parrafos;
  std::vector<std::size_t> de_fila;  // the paragraph of each row placed so far

  // The distance between two rows' baselines per line: blank lines of MuPDF's block between
  // them count as lines.
  static float paso_entre(const Fila& p, const Fila& n) {
    const float d = n.base - p.base;
    if (n.bloque == p.bloque && n.vacias > 0) return d / float(n.vacias + 1);
    return d;
  }

  // The nearest rows on the same baseline to the left and to the right of each row.
  std::vector<const Fila*> a_la_izq, a_la_der;

  void buscar_vecinas() {
    a_la_izq.assign(filas.size(), nullptr);
    a_la_der.assign(filas.size(), nullptr);
    for (std::size_t i = 0; i < filas.size(); ++i) {
      float izq = 0, der = 0;
      en_franja(filas[i].base - 0.5f * mayor_tamano, filas[i].base + 0.5f * mayor_tamano, [&](std::size_t j) {
        if (j == i || !mismo_renglon(filas[i], filas[j])) return;
        const float d = filas[j].rect.x0 - filas[i].rect.x1;
        if (d >= 0 && (a_la_der[i] == nullptr || d < der)) a_la_der[i] = &filas[j], der = d;
        const float e = filas[i].rect.x0 - filas[j].rect.x1;
        if (e >= 0 && (a_la_izq[i] == nullptr || e < izq)) a_la_izq[i] = &filas[j], izq = e;
      });
    }
  }

  const Fila* vecina(const Fila& f, int lado) const {
    const auto i = static_cast<std::size_t>(&f - filas.data());
    return lado > 0 ? a_la_der[i] : a_la_izq[i];
  }

  // Whether two rows beside a paragraph's lines are its line numbers: digits only, in a smaller
  // size than the text they number.
  bool numeran(const Fila& a, const Fila& b, float t) const {
    const auto cifras = [&](const Fila& f) {
      if (!(f.tamano < 0.9f * t)) return false;
      for (std::size_t i : f.trozos)
        for (const auto& c : trozos[i].linea.caracteres)
          if (!utf8::es_blanco(c.c) && !(c.c >= U'0' && c.c <= U'9')) return false;
      return true;
    };
    return cifras(a) && cifras(b);
  }

  // Whether a row stands alone: not placed yet, or the only line of its paragraph so far.
  bool sola(const Fila& f) const {
    const std::size_t k = de_fila[static_cast<std::size_t>(&f - filas.data())];
    return k >= parrafos.size() || parrafos[k].filas.size() == 1;
  }

  std::size_t palabras(const Fila& f) const {
    std::size_t n = 0;
    for (std::size_t i : f.trozos) {
      bool fuera = true;
      for (const auto& c : trozos[i].linea.caracteres) {
        const bool blanco = utf8::es_blanco(c.c);
        if (fuera && !blanco) ++n;
        fuera = blanco;
      }
    }
    return n;
  }

  float primera_palabra(const Fila& f) const {
    const auto& l = trozos[f.trozos.front()].linea;
    float fin = l.rect.x0;
    for (const auto& c : l.caracteres) {
      if (utf8::es_blanco(c.c)) break;
      fin = std::fmax(fin, c.rect.x1);
    }
    return fin - l.rect.x0;
  }

  // Whether a row with a smaller step follows `r` in its own column: then the larger step before
  // `r` is a paragraph's gap, not a line's.
  bool sigue_mas_junta(const Fila& r, float paso, float tol) const {
    bool junta = false;
    en_franja(r.base, r.base + paso, [&](std::size_t k) {
      const Fila& o = filas[k];
      if (junta || &o == &r || !mismo_tamano(o.tamano, r.tamano) || o.negrita != r.negrita || o.guia) return;
      if (o.rect.x1 <= r.rect.x0 || o.rect.x0 >= r.rect.x1) return;
      const float u = paso_entre(r, o);
      junta = u > 0.5f * r.tamano && u < paso - tol;
    });
    return junta;
  }

  // Core band of a row: where a rewrite's erasing band would meet its glyphs.
  static bool en_banda(const Fila& x, const RectPt& rect, float arriba, float abajo) {
    const float a = x.base - 0.55f * x.tamano, b = x.base - 0.2f * x.tamano;
    return x.rect.x0 + 0.5f < rect.x1 && rect.x0 < x.rect.x1 - 0.5f && a < abajo && arriba < b;
  }

  // Rows join a paragraph one below the other, and each join checked the band it covered then:
  // only the band the new row adds needs a look, unless the paragraph grows wider.
  bool cubre_otra(std::size_t k, std::size_t nueva, const RectPt& rect) const {
    const Parrafo& q = parrafos[k];
    const float t = filas[nueva].tamano;
    const float arriba = filas[q.filas.front()].base - 0.55f * t, abajo = filas[nueva].base - 0.2f * t;
    const bool entera = q.filas.size() == 1 || !(rect.x0 >= q.rect.x0 && rect.x1 <= q.rect.x1);
    const float desde = entera ? arriba : filas[q.filas.back()].base - 0.2f * t;
    bool cubre = false;
    en_franja(desde, abajo + 0.55f * mayor_tamano, [&](std::size_t i) {
      if (!cubre && i != nueva && de_fila[i] != k) cubre = en_banda(filas[i], rect, arriba, abajo);
    });
    return cubre;
  }

  // Whether row `r` and the paragraph's rows are centred ones: their middles agree finely while
  // their left edges do not.
  bool centrada_con(const Parrafo& q, const Fila& r) const {
    if (!(q.modos & Centro)) return false;
    const auto medio = [](const RectPt& x) { return (x.x0 + x.x1) / 2; };
    float m0 = medio(r.rect), m1 = m0, i0 = filas[q.filas.front()].rect.x0, i1 = i0;
    for (std::size_t k : q.filas) {
      const RectPt& x = filas[k].rect;
      m0 = std::fmin(m0, medio(x)), m1 = std::fmax(m1, medio(x));
      i0 = std::fmin(i0, x.x0), i1 = std::fmax(i1, x.x0);
    }
    const float con_r = std::fmax(i1, r.rect.x0) - std::fmin(i0, r.rect.x0);
    // The paragraph's own edges already show they are not one edge: a justified paragraph's do.
    return centrado_fino(m1 - m0, i1 - i0, r.tamano) && centrado_fino(m1 - m0, con_r, r.tamano);
  }

  // The paragraph's step and alignment modes with row `r` added, when `r` continues it.
  struct Continuacion {
    float paso;
    unsigned modos;
    bool a_la_izquierda;
  };

  std::optional<Continuacion> continua(const Parrafo& q, std::size_t ir) const {
    const Fila& p = filas[q.filas.back()];
    const Fila& r = filas[ir];
    if (q.cerrado || r.guia || !mismo_tamano(p.tamano, r.tamano) || p.negrita != r.negrita) return std::nullopt;
    const float t = p.tamano;
    const float u = paso_entre(p, r);
    if (!(u > 0.5f * t && u <= 3.0f * t)) return std::nullopt;
    const float tol_paso = std::fmax(0.1f * t, 0.5f);
    const float tol = std::fmax(0.5f * t, 2.0f);
    unsigned modos = 0;
    const float dx0 = std::fabs(r.rect.x0 - p.rect.x0);
    const float dx1 = std::fabs(r.rect.x1 - p.rect.x1);
    const float dc = std::fabs((r.rect.x0 + r.rect.x1) / 2 - (p.rect.x0 + p.rect.x1) / 2);
    if (q.filas.size() >= 2) {
      if (std::fabs(u - q.paso) > tol_paso) return std::nullopt;
      // Once two lines have shown a left edge, a line that leaves it (the indented first line of
      // the next paragraph, though its right edge matches a justified one's) starts anew.
      // Centred lines of nearly one width look left-aligned until a wider or narrower one comes.
      if (q.a_la_izquierda && dx0 > tol && !centrada_con(q, r)) return std::nullopt;
      if ((q.modos & Izquierda) && dx0 <= tol) modos |= Izquierda;
      if ((q.modos & Derecha) && dx1 <= tol) modos |= Derecha;
      if ((q.modos & Centro) && dc <= tol) modos |= Centro;
    } else {
      const float alto = std::fmax(p.rect.y1 - p.rect.y0, r.rect.y1 - r.rect.y0);
      // Lines MuPDF put in blocks of their own (each drawn on its own) may step as far as those of
      // one block; a font whose glyph boxes are tall may step further.
      const float limite = r.bloque == p.bloque ? 1.6f * t : std::fmax(1.6f * t, 1.3f * alto);
      if (u > limite) return std::nullopt;
      const bool solapan = std::fmin(p.rect.x1, r.rect.x1) > std::fmax(p.rect.x0, r.rect.x0);
      // The first line may be indented, or hang out before the others (a list's label).
      const float sangria = p.rect.x0 - r.rect.x0;
      if (solapan && sangria <= 4 * t && sangria >= -8 * t) modos |= Izquierda;
      if (dx1 <= tol) modos |= Derecha;
      if (dc <= tol) modos |= Centro;
      if (modos != 0 && sigue_mas_junta(r, u, tol_paso)) return std::nullopt;
    }
    if (modos == 0) return std::nullopt;
    // Cells stacked in a table column: both rows have cells beside them, and either the next
    // row's first word would have fitted far before the cell to the right, or the cells to the
    // left are lone lines of their own (where a column of text beside this one runs on).
    // Once a paragraph of running text (wide, its line of several words) has lines showing its
    // width, a line that ends early because the next word would have run past that width is one
    // of its wrapped lines (a column of ragged text beside another), not a cell.
    const Fila* pn = vecina(p, +1);
    const Fila* rn = vecina(r, +1);
    const float siguiente = p.rect.x1 + primera_palabra(r);
    const bool envuelta =
        q.filas.size() >= 2 && q.rect.x1 - q.rect.x0 >= 15 * t && palabras(p) >= 4 && siguiente + 0.25f * t > q.rect.x1;
    if (pn != nullptr && rn != nullptr && !envuelta && !numeran(*pn, *rn, t) && siguiente + 2.75f * t <= pn->rect.x0)
      return std::nullopt;
    const Fila* pl = vecina(p, -1);
    const Fila* rl = vecina(r, -1);
    // Line numbers in the margin are no cells, beside running text (not beside a column of labels,
    // such as a contents list's section numbers, which have their titles to the right).
    const bool numerada = pl != nullptr && rl != nullptr && pn == nullptr && rn == nullptr && numeran(*pl, *rl, t);
    if (pl != nullptr && rl != nullptr && !numerada && sola(*pl) && sola(*rl)) return std::nullopt;
    return Continuacion{u, modos, q.a_la_izquierda || dx0 <= tol};
  }

  void agrupar() {
    buscar_vecinas();
    de_fila.assign(filas.size(), SIZE_MAX);
    for (std::size_t i = 0; i < filas.size() && !cortado(); ++i) {
      std::optional<std::size_t> elegido;
      Continuacion mejor{};
      for (std::size_t k = 0; k < parrafos.size(); ++k) {
        const auto c = continua(parrafos[k], i);
        if (!c || (elegido && c->paso >= mejor.paso)) continue;
        if (cubre_otra(k, i, unir(parrafos[k].rect, filas[i].rect))) continue;
        elegido = k, mejor = *c;
      }
      if (elegido) {
        Parrafo& q = parrafos[*elegido];
        q.paso = mejor.paso;
        q.modos = mejor.modos;
        q.a_la_izquierda = mejor.a_la_izquierda;
        q.filas.push_back(i);
        q.rect = unir(q.rect, filas[i].rect);
        q.cerrado = filas[i].cerrada;
        de_fila[i] = *elegido;
      } else {
        parrafos.push_back({{i}, filas[i].rect, 0, 0, filas[i].cerrada || filas[i].guia, false});
        de_fila[i] = parrafos.size() - 1;
      }
    }
  }

  // Whether the band a rewrite of the paragraph erases meets text that is not offered.
  bool toca_ilegible(const Parrafo& q) const {
    float primera = filas[q.filas.front()].base, ultima = primera, t = 0;
    for (std::size_t i : q.filas)
      primera = std::fmin(primera, filas[i].base), ultima = std::fmax(ultima, filas[i].base),
      t = std::fmax(t, filas[i].tamano);
    const float arriba = primera - 0.55f * t, abajo = ultima - 0.2f * t;
    for (const auto& r : ilegibles)
      if (std::fmax(r.x0, q.rect.x0) < std::fmin(r.x1, q.rect.x1) && std::fmax(r.y0, arriba) < std::fmin(r.y1, abajo))
        return true;
    return false;
  }

  std::vector<std::vector<LineaLeida>> salida() {
    std::vector<std::vector<LineaLeida>> bloques;
    for (const auto& q : parrafos) {
      if (toca_ilegible(q)) continue;
      std::vector<LineaLeida> lineas;
      for (std::size_t f : q.filas)
        for (std::size_t t : filas[f].trozos) lineas.push_back(std::move(trozos[t].linea));
      bloques.push_back(std::move(lineas));
    }
    return bloques;
  }
};

}  // namespace

std::vector<std::vector<LineaLeida>> agrupar_parrafos(std::vector<LineaLeida> lineas, std::span<const RectPt> ilegibles,
                                                      const mupdf::Corte* corte) {
  Agrupador a;
  a.ilegibles = ilegibles;
  a.corte = corte;
  for (auto& l : lineas) {
    if (a.cortado()) return {};
    partir_guias(std::move(l), a.trozos);
  }
  if (a.trozos.empty()) return {};
  a.armar_filas();
  if (a.cortado()) return {};
  a.agrupar();
  if (a.cortado()) return {};
  return a.salida();
}

}  // namespace kiv_pdf_core::editar
