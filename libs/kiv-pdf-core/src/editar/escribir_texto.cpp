/*
 * Lays out a text in lines and writes it as one PDF text object. medida_de fixes the width and
 * code of a space, cortar_lineas breaks paragraphs with that measure, and colocar gives each line
 * its start and the extra width of its gaps. tinta_de and escribir_texto run the same steps, so
 * the rectangles of the first match the lines drawn by the second; a change to one layout must be
 * made in both.
 */
#include "editar/escribir_texto.hpp"

#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using contenido::cadena_hex;
using contenido::numero_pdf;

// Empty pieces are kept: n separators give n + 1 pieces, and an empty text gives one. The pieces
// are views into the text, which must outlive them.
std::vector<std::string_view> partir(std::string_view texto, char separador) {
  std::vector<std::string_view> piezas;
  for (std::size_t inicio = 0;;) {
    const std::size_t fin = texto.find(separador, inicio);
    if (fin == std::string_view::npos) {
      piezas.push_back(texto.substr(inicio));
      return piezas;
    }
    piezas.push_back(texto.substr(inicio, fin - inicio));
    inicio = fin + 1;
  }
}

bool tiene_palabra(const LineaTexto& l) {
  return std::ranges::any_of(l.palabras, [](const std::string& p) { return !p.empty(); });
}

// An empty word stands for an extra space, so each one removed takes a space off the width. The
// reset to 0 is needed because the first word of a line was never charged a space.
void quitar_vacias_finales(LineaTexto& l, float e) {
  while (!l.palabras.empty() && l.palabras.back().empty()) {
    l.palabras.pop_back();
    l.ancho -= e;
  }
  if (l.palabras.empty()) l.ancho = 0;
}

// A piece wider than the line on its own, cut between characters: every full chunk is a line,
// the last one starts the current line.
void romper_pieza(const Medida& m, std::string_view pieza, float w, std::vector<LineaTexto>& lineas,
                  LineaTexto& actual) {
  std::string trozo;
  for (std::size_t i = 0; i < pieza.size();) {
    const std::size_t largo = utf8::decodificar(pieza.substr(i)).largo;
    const std::string_view caracter = pieza.substr(i, largo);
    i += largo;
    const std::string con = trozo + std::string(caracter);
    // The first character of a chunk is taken even when wider than the line, so each line advances
    // and none comes out empty.
    if (trozo.empty() || ancho_de_texto(m, con) <= w) {
      trozo = con;
      continue;
    }
    lineas.push_back({{trozo}, ancho_de_texto(m, trozo), false});
    trozo = std::string(caracter);
  }
  actual = {{trozo}, ancho_de_texto(m, trozo), false};
}

void cortar_parrafo(const Medida& m, std::string_view parrafo, float w, std::vector<LineaTexto>& lineas) {
  const float e = m.espacio;
  LineaTexto actual;
  bool tras_corte = false;
  for (std::string_view pieza : partir(parrafo, ' ')) {
    if (pieza.empty()) {
      // Spaces that fall right after a line cut are dropped, while those at the start of the
      // paragraph stay as indentation.
      if (actual.palabras.empty() && tras_corte) continue;
      // "a  b" splits into "a", "" and "b": the empty piece adds one space and "b" adds another,
      // which gives the two spaces typed.
      actual.ancho = actual.palabras.empty() ? 0 : actual.ancho + e;
      actual.palabras.emplace_back();
      continue;
    }
    const float ancho = ancho_de_texto(m, pieza);
    const float candidato = actual.palabras.empty() ? ancho : (e + actual.ancho) + ancho;
    if (candidato <= w) {
      actual.palabras.emplace_back(pieza);
      actual.ancho = candidato;
    } else if (tiene_palabra(actual)) {
      quitar_vacias_finales(actual, e);
      lineas.push_back(std::move(actual));
      actual = {};
      tras_corte = true;
      if (ancho <= w) actual = {{std::string(pieza)}, ancho, false};
      else romper_pieza(m, pieza, w, lineas, actual);
    } else {
      // Only blanks precede a piece that does not fit after them. They are dropped, and
      // romper_pieza keeps the piece whole if it fits alone.
      if (!actual.palabras.empty()) tras_corte = true;
      actual = {};
      romper_pieza(m, pieza, w, lineas, actual);
    }
  }
  quitar_vacias_finales(actual, e);
  // Even an empty paragraph adds a line, so blank lines keep their height. The mark stops colocar
  // from stretching a paragraph's last line.
  actual.fin_parrafo = true;
  lineas.push_back(std::move(actual));
}

std::string codificar(const TrabajoTexto& t, const std::string& palabra, bool& sin_letra) {
  if (const auto* propia = std::get_if<FuentePropia>(&t.fuente)) return propia->fuente.codificar(palabra).value_or("");
  return codificar_winansi(palabra, sin_letra);
}

}  // namespace

Medida medida_de(const TrabajoTexto& t) {
  if (const auto* propia = std::get_if<FuentePropia>(&t.fuente)) {
    // Font widths are in thousandths of the size: a space of 250 at size 12 is 3 points. Without a
    // known width a quarter of the size is used and no code is given, so the gap is written as a
    // move.
    if (const auto w = propia->fuente.ancho_espacio())
      return {&t.fuente, t.tamano, *w / 1000 * t.tamano, propia->fuente.codificar(" ")};
    return {&t.fuente, t.tamano, 0.25f * t.tamano, std::nullopt};
  }
  const auto& sustituta = std::get<FuenteSustituta>(t.fuente);
  return {&t.fuente, t.tamano, contenido::ancho_texto_fuente(sustituta.fuente.get(), " ", t.tamano), std::string(" ")};
}

std::string partir_lineas(std::string_view texto) {
  std::string salida;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\r') {
      salida += '\n';
      // A "\r\n" pair becomes a single line break, as does a lone "\r".
      if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
    } else {
      salida += c == '\t' ? ' ' : c;
    }
  }
  return salida;
}

// Spaces are counted apart at m.espacio, so the measure agrees with the gaps escribir_texto writes
// even when the font has no space of its own.
float ancho_de_texto(const Medida& m, std::string_view texto) {
  std::string resto;
  std::size_t espacios = 0;
  for (char c : texto) {
    if (c == ' ') ++espacios;
    else resto += c;
  }
  float ancho = 0;
  if (const auto* propia = std::get_if<FuentePropia>(m.fuente)) ancho = propia->fuente.ancho_texto(resto, m.tamano);
  else ancho = contenido::ancho_texto_fuente(std::get<FuenteSustituta>(*m.fuente).fuente.get(), resto, m.tamano);
  return m.espacio * static_cast<float>(espacios) + ancho;
}

std::vector<LineaTexto> cortar_lineas(const Medida& m, std::string_view texto, float ancho_corte) {
  // The floor of 1 point covers a zero, negative or NaN width, and the 0.01 absorbs rounding, so a
  // line measured exactly as wide as its column is not broken.
  const float w = std::fmax(ancho_corte, 1.0f) + 0.01f;
  std::vector<LineaTexto> lineas;
  for (std::string_view parrafo : partir(texto, '\n')) cortar_parrafo(m, parrafo, w, lineas);
  return lineas;
}

std::string codificar_winansi(std::string_view palabra, bool& sin_letra) {
  std::string bytes;
  for (char32_t c : utf8::escalares(palabra)) {
    const auto b = contenido::byte_winansi(c);
    // A character outside WinAnsi is written as "?" and raises the flag, which is never cleared
    // here, so one flag can serve many words.
    if (!b) sin_letra = true;
    bytes += static_cast<char>(b.value_or('?'));
  }
  return bytes;
}

std::string texto_color(const types::Color& c) {
  return numero_pdf(c[0] / 255.0f) + " " + numero_pdf(c[1] / 255.0f) + " " + numero_pdf(c[2] / 255.0f);
}

Colocacion colocar(Alineacion alineacion, float x, float ancho, float ancho_linea, std::size_t huecos,
                   bool fin_parrafo) {
  // Clamped at 0, so a right-aligned line wider than its block starts at x instead of to its left.
  const float libre = std::fmax(ancho - ancho_linea, 0.0f);
  // A justified line a little wider than its column (kept as the page broke it) has its spaces
  // shrunk, as its typesetter did.
  if (alineacion == Alineacion::Justificada && huecos > 0 && !fin_parrafo && ancho_linea > ancho)
    return {x, (ancho - ancho_linea) / static_cast<float>(huecos)};
  switch (alineacion) {
    case Alineacion::Izquierda:
      break;
    case Alineacion::Centro:
      // A line wider than its block stays centred on it.
      return {x + (ancho - ancho_linea) * 0.5f, 0};
    case Alineacion::Derecha:
      return {x + libre, 0};
    case Alineacion::Justificada:
      if (huecos > 0 && !fin_parrafo) return {x, libre / static_cast<float>(huecos)};
      break;
  }
  return {x, 0};
}

// The y axis grows downward: at size 10 on a base of 100 the rectangle runs from 93 to 102.
types::RectPt tinta_de_linea(float x, float ancho, float base, float tamano) {
  return {x, base - 0.7f * tamano, x + std::fmax(ancho, 0.0f), base + 0.2f * tamano};
}

std::vector<types::RectPt> tinta_de(const TrabajoTexto& t) {
  std::vector<types::RectPt> tinta;
  const auto lineas = cortar_lineas(medida_de(t), t.texto, t.ancho_corte);
  for (std::size_t n = 0; n < lineas.size(); ++n) {
    const LineaTexto& l = lineas[n];
    const std::size_t huecos = l.palabras.empty() ? 0 : l.palabras.size() - 1;
    const auto [x, extra] = colocar(t.alineacion, t.x, t.ancho, l.ancho, huecos, l.fin_parrafo);
    const float ancho = l.palabras.empty() ? 0 : l.ancho + extra * static_cast<float>(huecos);
    tinta.push_back(tinta_de_linea(x, ancho, static_cast<float>(n) * t.interlineado + t.base, t.tamano));
  }
  return tinta;
}

std::string escribir_texto(const TrabajoTexto& t, std::string_view nombre_recurso, bool& sin_letra) {
  const Medida m = medida_de(t);
  std::string salida =
      "BT /" + std::string(nombre_recurso) + " " + numero_pdf(t.tamano) + " Tf " + texto_color(t.color) + " rg\n";
  const auto lineas = cortar_lineas(m, t.texto, t.ancho_corte);
  for (std::size_t n = 0; n < lineas.size(); ++n) {
    const LineaTexto& l = lineas[n];
    // An empty line writes nothing, but n still counts it, so the lines below keep their place.
    // Past this check, size() - 1 cannot wrap around.
    if (l.palabras.empty()) continue;
    const auto [x, extra] = colocar(t.alineacion, t.x, t.ancho, l.ancho, l.palabras.size() - 1, l.fin_parrafo);
    const float y = static_cast<float>(n) * t.interlineado + t.base;
    std::vector<std::string> items;
    std::string tramo;
    for (std::size_t i = 0; i < l.palabras.size(); ++i) {
      tramo += codificar(t, l.palabras[i], sin_letra);
      if (i + 1 == l.palabras.size()) break;
      float ajuste = extra;
      // A space with a code is shown as a character and only the extra is moved; without one the
      // whole gap is a move.
      if (m.codigo_espacio) tramo += *m.codigo_espacio;
      else ajuste = m.espacio + extra;
      if (ajuste != 0) {
        items.push_back(cadena_hex(tramo));
        tramo.clear();
        // TJ subtracts its numbers, in thousandths of the size, so widening a gap by 3 points at
        // size 12 is written as -250. The size must not be 0.
        items.push_back(numero_pdf(ajuste / t.tamano * -1000));
      }
    }
    if (!tramo.empty()) items.push_back(cadena_hex(tramo));
    std::string arreglo;
    for (const auto& item : items) arreglo += (arreglo.empty() ? "" : " ") + item;
    // The -1 turns the glyphs upright in a space whose y axis points down.
    salida += "1 0 0 -1 " + numero_pdf(x) + " " + numero_pdf(y) + " Tm [" + arreglo + "] TJ\n";
  }
  return salida + "ET\n";
}

float tamano_de(float tamano) { return std::isfinite(tamano) ? std::clamp(tamano, 1.0f, 1000.0f) : 12.0f; }

// A missing, non-finite or non-positive value gives 1.2 times the size, 12 points for size 10.
float interlineado_de(std::optional<float> interlineado, float tamano) {
  if (interlineado && std::isfinite(*interlineado) && *interlineado > 0) return std::fmin(*interlineado, 10000.0f);
  return 1.2f * tamano;
}

}  // namespace kiv_pdf_core::editar::aplicar
