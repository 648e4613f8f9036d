#include "editar/renglones.hpp"
#include "editar/tramos.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

namespace {

// Whether `renglones` lines from `base`, `interlineado` apart, keep their glyphs at `tamano` above
// `limite`.
bool cabe(std::size_t renglones, float base, float interlineado, float tamano, float limite) {
  const float fondo = base + static_cast<float>(renglones == 0 ? 0 : renglones - 1) * interlineado + 0.25f * tamano;
  return fondo <= limite + 0.01f;
}

// Whether two boxes share more than a sliver.
bool se_pisan(const types::RectPt& a, const types::RectPt& b) {
  constexpr float kHolgura = 0.5f;
  return a.x0 < b.x1 - kHolgura && b.x0 < a.x1 - kHolgura && a.y0 < b.y1 - kHolgura && b.y0 < a.y1 - kHolgura;
}

// Whether the lines' ink keeps off the page's other text. Text the block's own box already
// reached (a tight leading, a mark inside it) cannot be told from the block's and is not judged.
bool libre(const CambioBloque& c, const std::vector<types::RectPt>& tinta) {
  const auto propia = tinta_de(c.bloque.bloque);
  for (const types::RectPt& otra : c.otras) {
    if (std::ranges::any_of(propia, [&](const types::RectPt& p) { return se_pisan(otra, p); })) continue;
    for (const types::RectPt& linea : tinta)
      if (linea.x1 > linea.x0 && se_pisan(linea, otra)) return false;
  }
  return true;
}

// Whether the block is one line of the page, though it may come in pieces side by side (a list
// item's label and its text, words placed one by one).
bool de_una_linea(const BloqueTexto& b) {
  return !b.lineas.empty() && std::ranges::all_of(b.lineas, [&](const LineaBloque& l) {
    return std::fabs(l.base - b.lineas.front().base) < 0.5f * b.tamano;
  });
}

}  // namespace

float ancho_corte(const CambioBloque& c, float ancho) {
  const BloqueTexto& b = c.bloque.bloque;
  if (!de_una_linea(b)) return ancho + 1;
  // A centred line grows both ways from its middle, as far as the nearer limit lets it.
  if (c.edicion != nullptr && c.edicion->estilo.alineacion == Alineacion::Centro) {
    const float medio = (b.rect.x0 + b.rect.x1) / 2;
    return std::fmax(ancho + 1, 2 * std::fmin(c.limite_derecho - medio, medio - c.limite_izquierdo));
  }
  return std::fmax(ancho + 1, c.limite_derecho - b.rect.x0);
}

std::expected<float, EngineError> escala_que_cabe(const CambioBloque& c, float base, float interlineado, float tamano,
                                                  const std::function<std::vector<types::RectPt>(float)>& lineas) {
  const std::size_t antes = c.bloque.bloque.lineas.size();
  const auto entra = [&](float f) {
    const auto tinta = lineas(f);
    if (tinta.size() > antes && !cabe(tinta.size(), base, interlineado * f, tamano * f, c.limite_inferior))
      return false;
    return libre(c, tinta);
  };
  if (entra(1.0f)) return 1.0f;
  for (int paso = 1; paso <= 8; ++paso) {
    // Each try lays out the whole block again.
    if (mupdf::hilo_cortado()) return std::unexpected(interrumpida());
    const float f = 1.0f - 0.05f * static_cast<float>(paso);
    if (entra(f)) return f;
  }
  return std::unexpected(EngineError(EngineError::Caso::TextoNoCabe));
}

std::vector<types::RectPt> tinta_de(const BloqueTexto& b) {
  std::vector<types::RectPt> tinta;
  for (const LineaBloque& l : b.lineas)
    tinta.push_back(tinta_de_linea(l.rect.x0, l.rect.x1 - l.rect.x0, l.base, b.tamano));
  return tinta;
}

std::vector<types::RectPt> tinta_de(const TrabajoTramos& t) {
  std::vector<types::RectPt> tinta;
  const auto renglones = cortar(t);
  const auto bases = bases_de(t, renglones);
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    const Renglon& r = renglones[n];
    const Ajuste a = ajuste_de(t, r);
    const float x = a.x, ancho = a.ancho;
    const float y = bases[n];
    types::RectPt caja{x, y, x, y};
    for (std::size_t i = r.desde; i < r.hasta; ++i) {
      const LetraTramo& l = t.letras[i];
      const auto suya = tinta_de_linea(x, r.desde < r.hasta ? ancho : 0, y - l.subida, l.tamano);
      caja = i == r.desde ? suya
                          : types::RectPt{std::fmin(caja.x0, suya.x0), std::fmin(caja.y0, suya.y0),
                                          std::fmax(caja.x1, suya.x1), std::fmax(caja.y1, suya.y1)};
    }
    tinta.push_back(caja);
  }
  return tinta;
}

std::expected<void, EngineError> reducir_hasta_que_quepa(TrabajoTramos& t, const CambioBloque& c,
                                                         InformeEdicion& informe) {
  // What a shrink scales, as laid out at full size: of a block of a million letters, a copy of
  // these alone rather than of every letter.
  struct Original {
    float tamano, subida;
    std::optional<float> hueco;
  };
  std::vector<Original> originales;
  originales.reserve(t.letras.size());
  for (const LetraTramo& l : t.letras) originales.push_back({l.tamano, l.subida, l.lugar.hueco});
  // The letters of the lines that hold one page line's untouched words, as laid out at full size:
  // a shrink leaves them as they are.
  std::vector<bool> fijas(t.letras.size(), false);
  for (const Renglon& r : cortar(t))
    if (como_en_la_pagina(t, r)) std::fill(fijas.begin() + r.desde, fijas.begin() + r.hasta, true);
  const float interlineado = t.interlineado;
  const auto a_escala = [&](float f) {
    for (std::size_t i = 0; i < t.letras.size(); ++i) {
      if (fijas[i]) continue;
      t.letras[i].tamano = originales[i].tamano * f;
      t.letras[i].subida = originales[i].subida * f;
      if (originales[i].hueco) t.letras[i].lugar.hueco = *originales[i].hueco * f;
    }
    t.interlineado = interlineado * f;
  };
  const auto escala = [&] {
    return escala_que_cabe(c, t.base, interlineado, c.bloque.bloque.tamano, [&](float x) {
      a_escala(x);
      return tinta_de(t);
    });
  };
  auto f = escala();
  // A ragged block of several lines that would be set smaller first takes the room its column
  // leaves to its right, at the size that lets it keep the most.
  const BloqueTexto& b = c.bloque.bloque;
  const float columna = c.limite_columna - b.rect.x0;
  const bool no_cabe = !f && f.error().caso() == EngineError::Caso::TextoNoCabe;
  if ((no_cabe || (f && *f < 1)) && t.alineacion == Alineacion::Izquierda && !de_una_linea(b) &&
      columna > t.ancho_corte) {
    const float corte = std::exchange(t.ancho_corte, columna);
    if (auto ancha = escala(); ancha && (!f || *ancha > *f)) f = std::move(ancha);
    else t.ancho_corte = corte;
  }
  if (!f) return fallo(f);
  a_escala(*f);
  if (*f < 1) informe.reducidos.push_back({c.edicion->pagina, c.edicion->indice, *f});
  return {};
}

}  // namespace kiv_pdf_core::editar::aplicar
