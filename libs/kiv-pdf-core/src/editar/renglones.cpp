#include "editar/renglones.hpp"

#include "contenido/texto.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace kiv_pdf_core::editar::aplicar {

std::string en_utf8(char32_t c) {
  std::string s;
  utf8::agregar(s, c);
  return s;
}

namespace {

float ancho_letra(const FuenteTrabajo& f, char32_t c, float tamano) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->fuente.ancho_texto(en_utf8(c), tamano);
  return contenido::ancho_texto_fuente(std::get<FuenteSustituta>(f).fuente.get(), en_utf8(c), tamano);
}

}  // namespace

std::optional<std::string> codigo_letra(const FuenteTrabajo& f, char32_t c, bool& sin_letra) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->fuente.codificar(en_utf8(c));
  return codificar_winansi(en_utf8(c), sin_letra);
}

float ancho_espacio(const FuenteTrabajo& f, float tamano) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) {
    const auto w = propia->fuente.ancho_espacio();
    return w ? *w / 1000 * tamano : 0.25f * tamano;
  }
  return contenido::ancho_texto_fuente(std::get<FuenteSustituta>(f).fuente.get(), " ", tamano);
}

float ancho(const TrabajoTramos& t, const LetraTramo& l) {
  if (l.partida_blanco) return 0;
  if (l.lugar.hueco) return *l.lugar.hueco;
  if (l.glifo && l.glifo->ligada()) return 0;
  if (l.glifo) return (l.glifo->previo + l.glifo->codigo->ancho + l.glifo->empuje) / 1000 * l.tamano;
  const FuenteTrabajo& f = t.fuentes.at(l.fuente);
  return l.c == U' ' ? ancho_espacio(f, l.tamano) : ancho_letra(f, l.c, l.tamano) + l.lugar.espaciado / 1000 * l.tamano;
}

float holgura(const TrabajoTramos& t, const LetraTramo& l, bool toda) {
  if (l.c != U' ' || !l.lugar.hueco) return 0;
  const float espacio = ancho_espacio(t.fuentes.at(l.fuente), l.tamano);
  // A justified block's gaps are the font's space and the stretch that filled their line: set
  // on another line, all of the stretch may go.
  if (toda && t.alineacion == Alineacion::Justificada) return std::fmax(0.0f, *l.lugar.hueco - espacio);
  return std::fmax(0.0f, std::fmin(*l.lugar.hueco / 3, *l.lugar.hueco - espacio));
}

namespace {

// How far right of the block's edge a line the page began at `inicio` starts.
float sangria(const TrabajoTramos& t, std::optional<float> inicio) {
  if (!inicio || !std::isfinite(*inicio) ||
      (t.alineacion != Alineacion::Izquierda && t.alineacion != Alineacion::Justificada))
    return 0;
  return std::clamp(*inicio - t.x, 0.0f, std::fmax(t.ancho, 0.0f));
}

}  // namespace

std::vector<Renglon> cortar(const TrabajoTramos& t) {
  const float w = std::fmax(t.ancho_corte, 1.0f) + 0.01f;
  std::vector<Renglon> renglones;
  const auto& ls = t.letras;
  std::size_t i = 0;
  Renglon actual{0, 0, 0, false};
  bool vacio = true;
  bool propia = true;  // the line being filled began where a line of the page began
  float espacios = 0;  // blanks waiting between the line and its next word
  float cede = 0;      // what those blanks may give up
  float cedible = 0;   // what the blanks within the line may give up
  float guion = 0;     // the hyphen the line drops if the next word joins it
  while (i < ls.size()) {
    if (ls[i].c == U'\n') {
      actual.fin_parrafo = true;
      renglones.push_back(actual);
      ++i;
      actual = {i, i, 0, false};
      vacio = true, espacios = 0, cede = 0, cedible = 0, guion = 0, propia = true;
      continue;
    }
    if (ls[i].c == U' ') {
      // A line the page began keeps as much as the page put on it, near enough: its words are
      // not pulled up from the next line by the whole of its stretch.
      if (!vacio) espacios += ancho(t, ls[i]), cede += holgura(t, ls[i], !propia);
      // Within a hyphenated word its hyphen goes, unless the line breaks there.
      if (!vacio && ls[i].partida_blanco && i > 0 && ls[i - 1].partida_guion) guion = ancho(t, ls[i - 1]);
      ++i;
      continue;
    }
    std::size_t fin = i;
    float palabra = 0;
    while (fin < ls.size() && ls[fin].c != U' ' && ls[fin].c != U'\n') palabra += ancho(t, ls[fin++]);
    const float cabe_mas = propia || t.alineacion == Alineacion::Justificada ? cedible + cede : 0;
    if (vacio) {
      actual = {i, fin, palabra, false, propia ? ls[i].lugar.inicio : std::nullopt};
      vacio = false;
    } else if (ls[i].lugar.salto && propia && actual.ancho >= 0.9f * *ls[i].lugar.salto) {
      renglones.push_back(actual);
      actual = {i, fin, palabra, false, ls[i].lugar.inicio};
      cedible = 0;
    } else if (actual.ancho - guion + espacios + palabra <= w - sangria(t, actual.inicio) + cabe_mas) {
      actual.hasta = fin;
      actual.ancho += espacios + palabra - guion;
      cedible += cede;
    } else {
      renglones.push_back(actual);
      propia = ls[i].lugar.salto.has_value();
      actual = {i, fin, palabra, false, propia ? ls[i].lugar.inicio : t.colgante};
      cedible = 0;
    }
    espacios = 0, cede = 0, guion = 0;
    i = fin;
  }
  actual.fin_parrafo = true;
  renglones.push_back(actual);
  return renglones;
}

bool como_en_la_pagina(const TrabajoTramos& t, const Renglon& r) {
  std::optional<std::size_t> primera, ultima;
  for (std::size_t i = r.desde; i < r.hasta; ++i) {
    const LetraTramo& l = t.letras[i];
    if (l.c == U' ') continue;
    if (!l.lugar.vieja) return false;
    if (ultima && *l.lugar.vieja != *ultima && *l.lugar.vieja != *ultima + 1) return false;
    if (!primera) primera = l.lugar.vieja;
    ultima = l.lugar.vieja;
  }
  const auto& de = t.renglones_viejos;
  if (!primera || *ultima >= de.size()) return false;
  const std::size_t linea = de[*primera];
  return de[*ultima] == linea && (*primera == 0 || de[*primera - 1] != linea) &&
         (*ultima + 1 == de.size() || de[*ultima + 1] != linea);
}

bool oculta(const TrabajoTramos& t, const Renglon& r, std::size_t i) {
  const LetraTramo& l = t.letras[i];
  return l.partida_blanco || (l.partida_guion && i + 1 < r.hasta);
}

namespace {

// Where the line starts and what each of its blanks gains: as its alignment sets it, or, for a
// centred, right-aligned or justified line the page set just so, where the page began it with its
// own gaps (the widths this side measures may differ from the page's by a hair, which would move
// every such line, and a justified line the page ended short of the block's edge would stretch).
bool como_la_puso(const TrabajoTramos& t, const Renglon& r) {
  const bool por_su_eje = t.alineacion != Alineacion::Izquierda && t.alineacion == t.alineacion_pagina;
  return por_su_eje && r.inicio && std::isfinite(*r.inicio) && como_en_la_pagina(t, r);
}

Colocacion colocacion(const TrabajoTramos& t, const Renglon& r, std::size_t espacios) {
  if (como_la_puso(t, r)) return {*r.inicio, 0};
  const float dentro = sangria(t, r.inicio);
  return colocar(t.alineacion, t.x + dentro, t.ancho - dentro, r.ancho, espacios, r.fin_parrafo);
}

}  // namespace

Ajuste ajuste_de(const TrabajoTramos& t, const Renglon& r) {
  std::size_t espacios = 0;
  Ajuste a;
  for (std::size_t i = r.desde; i < r.hasta; ++i)
    if (t.letras[i].c == U' ' && !t.letras[i].partida_blanco) ++espacios, a.holgura += holgura(t, t.letras[i]);
  // A justified line set anew starts every gap from the font's space, so that kept gaps carry
  // no stretch of the line they came from and all of its gaps stretch alike. The paragraph's last
  // line stretches nothing: its kept gaps stay as the page set them (a sentence deleted after
  // them leaves them where they were).
  if (t.alineacion == Alineacion::Justificada && !r.fin_parrafo && espacios > 0 && a.holgura > 0 &&
      !como_la_puso(t, r)) {
    const float dentro = sangria(t, r.inicio);
    const float natural = r.ancho - a.holgura;
    const auto [x, extra] = colocar(t.alineacion, t.x + dentro, t.ancho - dentro, natural, espacios, r.fin_parrafo);
    if (extra >= 0) {
      a.x = x;
      a.extra = extra;
      a.encoger = a.holgura;
      a.ancho = natural + extra * static_cast<float>(espacios);
      return a;
    }
  }
  const auto [x, extra] = colocacion(t, r, espacios);
  // The room a one-line block may grow into is a point short of its cut width.
  const float cabe = std::fmax(t.ancho, t.ancho_corte - 1) - sangria(t, r.inicio);
  float sobra = espacios > 0 && r.ancho > cabe ? r.ancho - cabe : 0;
  if (extra < 0) sobra = std::fmax(sobra, -extra * static_cast<float>(espacios));
  a.x = x;
  a.extra = std::fmax(extra, 0.0f);
  a.encoger = std::fmin(sobra, a.holgura);
  a.ancho = r.ancho + a.extra * static_cast<float>(espacios) - a.encoger;
  return a;
}

namespace {

// The largest size of the line's letters.
float mayor(const TrabajoTramos& t, const Renglon& r) {
  float m = 0;
  for (std::size_t i = r.desde; i < r.hasta; ++i) m = std::fmax(m, t.letras[i].tamano);
  return m;
}

}  // namespace

std::vector<float> bases_de(const TrabajoTramos& t, const std::vector<Renglon>& renglones) {
  std::vector<float> bases;
  const auto& de = t.bases_viejas;
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    if (n == 0) {
      bases.push_back(t.base);
      continue;
    }
    const Renglon& r = renglones[n];
    float paso = t.interlineado;
    const auto p = r.inicio && r.desde < t.letras.size() ? t.letras[r.desde].lugar.renglon : std::nullopt;
    // A shrink leaves the page's steps as they were, so the lines after a smaller one stay put.
    if (t.pasos_de_pagina && p && *p > 0 && *p < de.size()) {
      const float suyo = de[*p] - de[*p - 1];
      if (std::isfinite(suyo) && suyo > 0) paso = suyo;
    } else {
      // A line of its own keeps its ink off the line before, however tight the block's leading.
      paso = std::fmax(paso, 0.2f * mayor(t, renglones[n - 1]) + 0.7f * mayor(t, r));
    }
    bases.push_back(bases.back() + paso);
  }
  return bases;
}

std::size_t renglones_de(const TrabajoTramos& t) { return cortar(t).size(); }

}  // namespace kiv_pdf_core::editar::aplicar
