#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "editar/renglones.hpp"
#include "editar/tramos.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <map>
#include <optional>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using contenido::cadena_hex;
using contenido::numero_pdf;

struct Corrida {
  std::size_t fuente;
  float tamano, alto, subida;
  types::Color color;
  bool operator==(const Corrida&) const = default;
};

// The largest size each font draws a capital at in the job (a changed word's capitals count: the
// word may be the only one the page set in full capitals).
std::map<std::size_t, float> mayores_de(const TrabajoTramos& t) {
  std::map<std::size_t, float> mayores;
  for (const LetraTramo& l : t.letras)
    if (minuscula_de(l.c)) mayores[l.fuente] = std::fmax(mayores[l.fuente], l.tamano);
  return mayores;
}

// A small capital, as a browser sets one: a capital glyph drawn at under nine tenths of the size
// its font draws the job's other capitals at. It reads as its small letter.
std::optional<char32_t> versalita(const LetraTramo& l, const std::map<std::size_t, float>& mayores) {
  const auto mayor = mayores.find(l.fuente);
  if (mayor == mayores.end()) return std::nullopt;
  return editar::versalita(l.c, l.tamano, mayor->second);
}

}  // namespace

std::string escribir_tramos(const TrabajoTramos& t, std::span<const std::string> nombres, bool& sin_letra) {
  std::string salida = "BT\n";
  std::map<std::size_t, float> mayores;
  if (t.deletrear) mayores = mayores_de(t);
  const auto renglones = cortar(t);
  const auto bases = bases_de(t, renglones);
  std::optional<Corrida> vigente;
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    const Renglon& r = renglones[n];
    if (r.desde >= r.hasta) continue;
    const Ajuste a = ajuste_de(t, r);
    const float x = a.x;
    const float y = bases[n];
    // A font the page scales across only is drawn so by the text matrix, as tall as it was.
    float alto = t.letras[r.desde].alto;
    const auto matriz = [&](float desde) {
      return "1 0 0 " + numero_pdf(-alto) + " " + numero_pdf(desde) + " " + numero_pdf(y) + " Tm\n";
    };
    salida += matriz(x);
    float pluma = x;  // where the next glyph starts, for a mirrored one's own matrix
    std::string arreglo, tramo;
    const auto cerrar_tramo = [&] {
      if (!tramo.empty()) arreglo += (arreglo.empty() ? "" : " ") + cadena_hex(tramo);
      tramo.clear();
    };
    const auto cerrar = [&] {
      cerrar_tramo();
      if (!arreglo.empty()) salida += "[" + arreglo + "] TJ\n";
      arreglo.clear();
    };
    bool en_span = false;
    for (std::size_t i = r.desde; i < r.hasta; ++i) {
      if (oculta(t, r, i)) continue;
      const LetraTramo& l = t.letras[i];
      const Corrida c{l.fuente, l.tamano, l.alto, l.subida, l.color};
      if (!vigente || !(*vigente == c)) {
        cerrar();
        if (l.alto != alto) alto = l.alto, salida += matriz(pluma);
        if (!vigente || vigente->fuente != c.fuente || vigente->tamano != c.tamano)
          salida += "/" + nombres[c.fuente] + " " + numero_pdf(c.tamano) + " Tf ";
        if (!vigente || vigente->subida != c.subida || vigente->alto != c.alto)
          salida += numero_pdf(c.subida / c.alto) + " Ts ";
        if (!vigente || vigente->color != c.color) salida += texto_color(c.color) + " rg";
        salida += "\n";
        vigente = c;
      }
      const FuenteTrabajo& f = t.fuentes.at(l.fuente);
      const GlifoGuardado* g = l.glifo ? &*l.glifo : nullptr;
      float ajuste = 0;
      const float extra = l.c == U' ' ? a.gana(t, l) : 0;
      if (l.c == U' ' && l.lugar.hueco) {
        ajuste = *l.lugar.hueco + extra;
        // The page's room, with a real space in it between two words of one font that writes one, or
        // in the font the page drew its space in: the text layer then reads the gap as a space
        // whatever its width.
        bool nada = false;
        const auto* propia = std::get_if<FuentePropia>(&f);
        const bool entre_iguales = l.lugar.blanco_de_pagina || (i + 1 < r.hasta && t.letras[i + 1].fuente == l.fuente);
        const auto codigo = *l.lugar.hueco > 0 && entre_iguales && (propia == nullptr || propia->fuente.ancho_espacio())
                                ? codigo_letra(f, U' ', nada)
                                : std::nullopt;
        if (codigo && !nada) {
          tramo += *codigo;
          ajuste -= ancho_espacio(f, l.tamano);
        }
      } else if (l.c == U' ') {
        bool nada = false;
        const auto* propia = std::get_if<FuentePropia>(&f);
        const auto codigo =
            propia != nullptr && !propia->fuente.ancho_espacio() ? std::nullopt : codigo_letra(f, U' ', nada);
        if (codigo && !nada) tramo += *codigo;
        else ajuste = ancho_espacio(f, l.tamano);
        ajuste += extra;
      } else if (g != nullptr && g->ligada()) {
      } else if (g != nullptr && g->espejo) {
        // Drawn leftwards from its origin at its right edge, then the line goes on upright.
        cerrar();
        const std::string derecha = numero_pdf(pluma + g->codigo->ancho / 1000 * l.tamano);
        std::string codigo;
        if (g->codigo->tipo == fuente_original::TipoFuente::Cid)
          codigo += static_cast<char>((g->codigo->codigo >> 8) & 0xFF);
        codigo += static_cast<char>(g->codigo->codigo & 0xFF);
        salida +=
            "-1 0 0 " + numero_pdf(-alto) + " " + derecha + " " + numero_pdf(y) + " Tm " + cadena_hex(codigo) + " Tj\n";
        salida += matriz(pluma + ancho(t, l));
      } else if (g != nullptr) {
        std::string letras;
        for (std::size_t k = i + 1; t.deletrear && k < r.hasta && t.letras[k].glifo && t.letras[k].glifo->ligada(); ++k)
          utf8::agregar(letras, t.letras[k].c);
        const auto pequena = l.versalita   ? std::optional<char32_t>(minuscula_de(l.c).value_or(l.c))
                             : t.deletrear ? versalita(l, mayores)
                                           : std::nullopt;
        if (!letras.empty() || pequena) {
          cerrar();
          salida += "/Span <</ActualText " + contenido::texto_pdf(en_utf8(pequena.value_or(l.c)) + letras) + ">> BDC\n";
          en_span = true;
        }
        if (g->previo != 0) {
          cerrar_tramo();
          arreglo += (arreglo.empty() ? "" : " ") + numero_pdf(-g->previo);
        }
        if (g->codigo->tipo == fuente_original::TipoFuente::Cid)
          tramo += static_cast<char>((g->codigo->codigo >> 8) & 0xFF);
        tramo += static_cast<char>(g->codigo->codigo & 0xFF);
        ajuste = g->empuje / 1000 * l.tamano;
      } else if (auto codigo = codigo_letra(f, l.c, sin_letra)) {
        if (l.versalita) {
          cerrar();
          salida +=
              "/Span <</ActualText " + contenido::texto_pdf(en_utf8(minuscula_de(l.c).value_or(l.c))) + ">> BDC\n";
          en_span = true;
        }
        tramo += *codigo;
        ajuste = l.lugar.espaciado / 1000 * l.tamano;
      }
      if (ajuste != 0) {
        cerrar_tramo();
        arreglo += (arreglo.empty() ? "" : " ") + numero_pdf(ajuste / l.tamano * -1000);
      }
      if (en_span) {
        cerrar();
        salida += "EMC\n";
        en_span = false;
      }
      pluma += ancho(t, l) + (l.c == U' ' ? extra : 0);
    }
    cerrar();
  }
  return salida + "ET\n";
}

}  // namespace kiv_pdf_core::editar::aplicar
