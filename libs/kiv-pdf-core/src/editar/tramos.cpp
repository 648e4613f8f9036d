#include "editar/tramos.hpp"

#include "editar/eleccion_fuente.hpp"
#include "editar/palabras_viejas.hpp"
#include "editar/renglones.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kiv_pdf_core::editar::aplicar {

namespace {

// The user changed the words only: the block keeps its own runs.
bool mismo_estilo(const EstiloTexto& e, const BloqueTexto& b) {
  return e.familia == Familia::Original && e.negrita == b.negrita && e.cursiva == b.cursiva &&
         std::fabs(e.tamano - b.tamano) < 0.05f && e.color == b.color;
}

// A kept letter with the accents the page drew over it, in the page's order, each at its own
// place and rise: the pen is moved before and after each glyph so that after the last one it
// stands where the letter alone would have left it.
void poner_acentos(const CaracterLeido& vieja, const AcentosDe* suyos, LetraTramo letra, Fuentes& fuentes,
                   std::vector<LetraTramo>& letras) {
  if (suyos == nullptr || !letra.glifo || !letra.glifo->codigo || letra.tamano == 0) {
    letras.push_back(std::move(letra));
    return;
  }
  const float inicio = vieja.caja.x0;
  const float fin = vieja.caja.x0 + (letra.glifo->codigo->ancho + letra.glifo->empuje) / 1000 * letra.tamano;
  std::vector<std::pair<LetraTramo, float>> glifos;  // each with where it starts
  for (std::size_t i = 0; i <= suyos->glifos.size(); ++i) {
    if (i == suyos->antes) glifos.emplace_back(letra, vieja.caja.x0);
    if (i == suyos->glifos.size()) break;
    const CaracterLeido& a = suyos->glifos[i];
    LetraTramo g = letra;
    g.c = a.c;
    g.glifo = GlifoGuardado{a.codigo};
    g.lugar = {};
    g.tamano = a.tamano != 0 ? tamano_avance(a) : letra.tamano;
    g.alto = a.tamano != 0 ? alto_de(a) : letra.alto;
    g.subida = letra.subida + (vieja.base - a.base);
    g.color = a.color;
    g.fuente = fuentes.de_codigo(*a.codigo);
    glifos.emplace_back(std::move(g), a.caja.x0);
  }
  float pluma = inicio;
  for (std::size_t i = 0; i < glifos.size(); ++i) {
    auto& [g, x] = glifos[i];
    const float hasta = i + 1 < glifos.size() ? glifos[i + 1].second : fin;
    const float antes = (x - pluma) / g.tamano * 1000;
    const float empuje = (hasta - x) / g.tamano * 1000 - g.glifo->codigo->ancho;
    g.glifo->previo = i == 0 && std::isfinite(antes) ? antes : 0;
    g.glifo->empuje = std::isfinite(empuje) ? empuje : 0;
    if (i > 0) g.lugar = {};
    pluma = hasta;
    letras.push_back(std::move(g));
  }
}

// A small letter of the scripts a page hyphenates in: the word the hyphen split goes on with it.
bool minuscula(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) || (c >= 0x3AC && c <= 0x3CE) ||
         (c >= 0x430 && c <= 0x45F);
}

bool guion(char32_t c) { return c == U'-' || c == 0x2010 || c == 0xAD; }

// The words the page hyphenated at a line's end whose halves the user left side by side (`renglones`:
// the page's line of each old word): the blank between them, and the hyphen but before a capital,
// are written only where the layout breaks the line there.
void marcar_partidas(TrabajoTramos& t, std::span<const std::size_t> renglones) {
  auto& ls = t.letras;
  for (std::size_t m = 2; m < ls.size(); ++m) {
    const LetraTramo &fin = ls[m - 2], &blanco = ls[m - 1], &inicio = ls[m];
    if (blanco.c != U' ' || !guion(fin.c) || !fin.lugar.vieja || !inicio.lugar.vieja) continue;
    const std::size_t w = *fin.lugar.vieja;
    if (*inicio.lugar.vieja != w + 1 || w + 1 >= renglones.size() || renglones[w] == renglones[w + 1]) continue;
    // The hyphen ends a word of more than itself: a dash standing alone is no split.
    if (m < 3 || ls[m - 3].c == U' ' || ls[m - 3].c == U'\n' || ls[m - 3].lugar.vieja != w) continue;
    ls[m - 1].partida_blanco = true;
    ls[m - 2].partida_guion = fin.c == 0xAD || minuscula(inicio.c);
  }
}

}  // namespace

EngineError interrumpida() { return EngineError(EngineError::Caso::Internal, "edición interrumpida"); }

std::expected<std::optional<TrabajoTramos>, EngineError> trabajo_tramos(pdf_obj* pagina, const CambioBloque& c,
                                                                        const std::string& texto, bool deletrea,
                                                                        InformeEdicion& informe) {
  const BloqueTexto& b = c.bloque.bloque;
  const EstiloTexto& estilo = c.edicion->estilo;
  if (!mismo_estilo(estilo, b)) return std::nullopt;
  std::vector<std::string> textos_viejos;
  std::vector<std::size_t> lineas_viejas;
  const auto viejas = palabras_viejas(c, textos_viejos, lineas_viejas);
  // The old words as the page's text reads them, small capitals as small letters, which is how
  // the block was offered.
  const auto mayores = mayores_de(c, deletrea);
  if (!mayores.empty())
    for (std::size_t w = 0; w < viejas.size(); ++w) {
      textos_viejos[w].clear();
      for (const Vieja& v : viejas[w])
        utf8::agregar(textos_viejos[w], pequena_de(*v.letra, mayores).value_or(v.letra->c));
    }
  const auto renglones = renglones_viejos(viejas, lineas_viejas, c);
  const auto saltos = saltos_viejos(viejas, renglones);
  const auto espaciado = espaciados(c, viejas, lineas_viejas, renglones);
  // Where the page began each line, on the old word that begins it.
  std::vector<std::optional<float>> inicios(viejas.size());
  for (std::size_t w = 0; w < viejas.size(); ++w)
    if (w == 0 || renglones[w] != renglones[w - 1]) inicios[w] = viejas[w].front().letra->caja.x0;
  // The room between two old words of one line, from the end of the first one's last glyph.
  const auto hueco = [&](std::size_t a, std::size_t b) -> std::optional<float> {
    if (b != a + 1 || renglones.at(a) != renglones.at(b)) return std::nullopt;
    const CaracterLeido* fin = nullptr;
    for (const Vieja& v : viejas.at(a))
      if (!v.letra->ligada) fin = v.letra;
    const CaracterLeido& inicio = *viejas.at(b).front().letra;
    if (fin == nullptr || !fin->codigo || !inicio.codigo) return std::nullopt;
    const float t = tamano_avance(*fin);
    const float h = inicio.caja.x0 - (fin->caja.x0 + (fin->codigo->ancho + fin->empuje) / 1000 * t);
    if (!std::isfinite(h) || h < 0 || h > 3 * std::fabs(t)) return std::nullopt;
    return h;
  };
  std::optional<std::size_t> blancos;  // the first blank written since the last word
  // The blank the page's text has right after an old word (drawn, or MuPDF's reading of a gap).
  const auto espacio_tras = [&](std::size_t w) -> const CaracterLeido* {
    const auto& linea = c.letras.at(lineas_viejas.at(w));
    const CaracterLeido* siguiente = viejas.at(w).back().letra + 1;
    if (siguiente < linea.data() || siguiente >= linea.data() + linea.size() || siguiente->c != U' ') return nullptr;
    return siguiente;
  };

  const Dibujadas dibujadas(c.letras);
  TrabajoTramos t;
  t.renglones_viejos = renglones;
  Fuentes fuentes(pagina, t);
  // The last letter typed with its line's spacing: the word's last one gets none, the room after
  // the word is the page's.
  std::optional<std::size_t> espaciada;
  const auto sin_espaciado_final = [&] {
    if (espaciada && *espaciada + 1 == t.letras.size()) t.letras.back().lugar.espaciado = 0;
    espaciada.reset();
  };
  auto propia = fuentes.de_nombre(c.bloque.nombre_fuente);
  if (!propia) return fallo(propia);
  LetraTramo anterior{.c = U' ', .fuente = *propia, .tamano = b.tamano, .color = b.color};
  bool sustituida = false;

  const auto nuevas = palabras_de(texto);
  const auto origenes = emparejar_palabras(textos_viejos, nuevas);
  t.colgante = colgante(inicios, renglones, viejas, textos_viejos, origenes);
  const bool por_la_izquierda =
      estilo.alineacion == Alineacion::Izquierda || estilo.alineacion == Alineacion::Justificada;
  std::size_t k = 0;  // the word being written
  std::size_t j = 0;  // its character
  // Each character typed is one letter of the work, or a blank between them: a block of a million
  // letters is laid out in one block of memory, never copied as it grows.
  const std::vector<char32_t> escritos = utf8::escalares(texto);
  t.letras.reserve(escritos.size());
  for (char32_t ch : escritos) {
    if (mupdf::hilo_cortado()) return std::unexpected(interrumpida());
    if (utf8::es_blanco(ch)) {
      sin_espaciado_final();
      if (j > 0) ++k, j = 0;
      LetraTramo blanco = anterior;
      blanco.c = ch == U'\n' ? U'\n' : U' ';
      blanco.glifo.reset();
      blanco.lugar = {};
      blanco.versalita = false;
      if (!blancos) blancos = t.letras.size();
      // After a glyph of a font without a space (a Type 3 font's), the block's own font spaces.
      if (!fuentes.escribe(blanco.fuente, U' ') && fuentes.escribe(*propia, U' ')) blanco.fuente = *propia;
      t.letras.push_back(blanco);
      continue;
    }
    // Two words in the places of two words that stood side by side keep the room between them,
    // changed or not: the page's spacing, which its fonts' space may not give (TeX's fonts have
    // none to write).
    if (j == 0 && blancos && k > 0 && k < origenes.size() && origenes[k].palabra && origenes[k - 1].palabra &&
        *blancos < t.letras.size() && t.letras[*blancos].c == U' ')
      if (const auto h = hueco(*origenes[k - 1].palabra, *origenes[k].palabra)) {
        LetraTramo& blanco = t.letras[*blancos];
        blanco.lugar.hueco = *h;
        for (std::size_t b = *blancos + 1; b < t.letras.size(); ++b) t.letras[b].lugar.hueco = 0.0f;
        if (const CaracterLeido* e = espacio_tras(*origenes[k - 1].palabra))
          if (const auto f = fuentes.reusable(e->nombre); f && fuentes.escribe(*f, U' ')) {
            blanco.fuente = *f, blanco.tamano = tamano_avance(*e), blanco.alto = alto_de(*e);
            blanco.lugar.blanco_de_pagina = true;
          }
      }
    blancos.reset();
    LetraTramo l = anterior;
    l.c = ch;
    l.glifo.reset();
    l.lugar = {};
    if (k < origenes.size() && origenes[k].igual) l.lugar.vieja = origenes[k].palabra;
    l.versalita = false;
    // The page began a line with this word's place, after the word before it.
    if (j == 0 && k > 0 && k < origenes.size() && origenes[k].palabra && origenes[k - 1].palabra &&
        *origenes[k].palabra == *origenes[k - 1].palabra + 1) {
      l.lugar.salto = saltos.at(*origenes[k].palabra);
      l.lugar.inicio = inicios.at(*origenes[k].palabra);
      if (l.lugar.inicio) l.lugar.renglon = renglones.at(*origenes[k].palabra);
    }
    // The block's first line starts where the page started it (a first-line indent), whatever word
    // now begins it; a centred or right-aligned line is kept in place only with its own words.
    if (j == 0 && k == 0 && !inicios.empty() && (por_la_izquierda || (!origenes.empty() && origenes[0].palabra == 0)))
      l.lugar.inicio = inicios.front(), l.lugar.renglon = 0;
    std::string nombre = c.bloque.nombre_fuente;
    const CaracterLeido* modelo = nullptr;  // the old letter at this one's place
    if (k < origenes.size() && origenes[k].palabra) {
      const auto& palabra = viejas.at(*origenes[k].palabra);
      const Vieja& v = palabra.at(origenes[k].igual ? j : std::min(j, palabra.size() - 1));
      modelo = v.letra;
      nombre = v.letra->nombre;
      l.tamano = tamano_avance(*v.letra);
      l.alto = alto_de(*v.letra);
      l.subida = v.subida;
      l.color = v.letra->color;
      // A word the user left as it was draws its glyphs again by their own codes.
      const AcentosDe* suyos =
          v.letra->acentuada ? acentos_de(c.lectura->lineas.at(v.letra->linea), *v.letra) : nullptr;
      const bool acentos = suyos == nullptr || std::ranges::all_of(suyos->glifos, [](const CaracterLeido& a) {
                             return a.codigo.has_value();
                           });
      if (origenes[k].igual && (v.letra->codigo || (v.letra->ligada && suyos == nullptr)) && acentos) {
        GlifoGuardado g{v.letra->codigo, v.letra->empuje};
        l.versalita = !mayores.empty() && pequena_de(*v.letra, mayores);
        g.espejo = g.codigo && v.letra->espejo;
        if (g.codigo) g.empuje += interletra(palabra, j);
        l.fuente = g.codigo ? fuentes.de_codigo(*g.codigo) : anterior.fuente;
        l.glifo = g;
        anterior = l;
        poner_acentos(*v.letra, suyos, l, fuentes, t.letras);
        ++j;
        continue;
      }
    }
    // The font that drew the old letter, found by its code: a Type 3 font has no name to be found
    // by. A letter of a ligature has no code of its own; the nearest one of its word that has
    // one tells the font.
    if (modelo != nullptr && !modelo->codigo) {
      const auto& palabra = viejas.at(*origenes[k].palabra);
      const auto en = static_cast<std::ptrdiff_t>(std::min(j, palabra.size() - 1));
      for (std::ptrdiff_t d = 1; d < static_cast<std::ptrdiff_t>(palabra.size()) && !modelo->codigo; ++d)
        for (const std::ptrdiff_t m : {en - d, en + d})
          if (m >= 0 && m < static_cast<std::ptrdiff_t>(palabra.size()) && palabra[m].letra->codigo) {
            modelo = palabra[m].letra;
            break;
          }
    }
    // A small letter typed where the page drew a small capital is drawn as the page draws them.
    if (modelo != nullptr && !mayores.empty() && pequena_de(*modelo, mayores))
      if (const auto mayuscula = mayuscula_de(ch)) ch = *mayuscula, l.c = ch, l.versalita = true;
    if (auto elegida = elegir_fuente(fuentes, dibujadas, nombre, modelo, *propia, ch, l, sustituida); !elegida)
      return fallo(elegida);
    if (!l.glifo && k < origenes.size() && origenes[k].palabra)
      if (const float e = espaciado.at(renglones.at(*origenes[k].palabra)); e != 0)
        l.lugar.espaciado = e, espaciada = t.letras.size();
    t.letras.push_back(l);
    anterior = l;
    ++j;
  }
  sin_espaciado_final();
  if (sustituida) ++informe.sustituidas;
  marcar_partidas(t, renglones);
  t.interlineado = interlineado_de(estilo.interlineado, tamano_de(estilo.tamano));
  t.alineacion = estilo.alineacion;
  t.alineacion_pagina = b.alineacion;
  t.x = b.rect.x0;
  t.ancho = b.rect.x1 - b.rect.x0;
  t.ancho_corte = ancho_corte(c, t.ancho);
  t.base = b.lineas.empty() ? b.rect.y1 : b.lineas.front().base;
  t.bases_viejas.assign(viejas.empty() ? 0 : renglones.back() + 1, NAN);
  for (std::size_t w = viejas.size(); w-- > 0;) t.bases_viejas[renglones[w]] = b.lineas.at(lineas_viejas[w]).base;
  t.pasos_de_pagina = !estilo.interlineado || std::fabs(*estilo.interlineado - b.interlineado) < 0.05f;
  if (auto cabida = reducir_hasta_que_quepa(t, c, informe); !cabida) return fallo(cabida);
  return std::optional(std::move(t));
}

}  // namespace kiv_pdf_core::editar::aplicar
