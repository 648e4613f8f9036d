#include "editar/bloques.hpp"

#include "editar/bloques_parrafos.hpp"
#include "editar/dibujo.hpp"
#include "editar/etiquetas.hpp"
#include "editar/fuente_original/fuente_original.hpp"
#include "editar/glifos.hpp"
#include "editar/pagina.hpp"
#include "editar/tinta.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::editar {

namespace {

using types::RectPt;

struct ClaveEstilo {
  std::string_view nombre;
  std::int32_t decimas = 0;
  types::Color color{};
  const fz_font* tipo3 = nullptr;  // Type 3 fonts share one name
  friend bool operator==(const ClaveEstilo&, const ClaveEstilo&) = default;
};

struct Estilo {
  ClaveEstilo clave;
  std::uint64_t cuenta = 0;
  const CaracterLeido* primero = nullptr;
};

struct DatosFuente {
  std::string fuente;
  std::optional<std::string> disponibles;
};

std::int32_t decimas(float tamano) {
  const double v = std::round(double(tamano) * 10);  // half away from zero
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, double(std::numeric_limits<std::int32_t>::min()),
                                              double(std::numeric_limits<std::int32_t>::max())));
}

// MuPDF shows one string within one operator, where its cut does not reach, and a line of
// millions of characters then takes seconds to read and group: the cut is looked at along the
// way, so the read ends soon after it.
bool cortada(const mupdf::Corte* corte) { return corte != nullptr && corte->cortado(); }

EngineError interrumpida() { return EngineError(EngineError::Caso::Internal, "lectura interrumpida"); }

bool con_dingbats(const fz_stext_page* texto) {
  for (const fz_stext_block* b = texto->first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next)
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next)
        if (es_dingbats(ch->font)) return true;
  }
  return false;
}

bool con_tipo3(const fz_stext_page* texto) {
  for (const fz_stext_block* b = texto->first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next)
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next)
        if (ch->font != nullptr && ch->font->t3procs != nullptr) return true;
  }
  return false;
}

// The block's font as the page's resources hold it: by name, or, for a Type 3 font (which has
// none, MuPDF names them all alike), by the font the page drew it with.
DatosFuente datos_fuente(pdf_obj* pagina, const CaracterLeido& modelo, const GlifosPagina* glifos) {
  const std::string& nombre_fuente = modelo.nombre;
  std::optional<fuente_original::FuenteHallada> hallada;
  if (modelo.cara != nullptr && modelo.cara->t3procs != nullptr) {
    if (pdf_obj* referencia = glifos != nullptr ? glifos->referencia_de(modelo.cara) : nullptr)
      hallada = fuente_original::FuenteHallada{nombre_fuente, mupdf::tolerante::resuelto(referencia), referencia};
  } else {
    hallada = fuente_original::buscar_fuentes(pagina, nombre_fuente);
  }
  if (!hallada) return {fuente_original::quitar_prefijo(nombre_fuente), std::nullopt};
  DatosFuente datos{fuente_original::quitar_prefijo(hallada->nombre), std::nullopt};
  const auto leida = fuente_original::leer_para_reescribir(hallada->fuente);
  if (!leida) return datos;
  std::set<char32_t> letras{U' '};
  for (const auto& [c, codigo] : leida->codigos) letras.insert(c);
  // A letter another subset of the same face draws is written with that subset.
  const bool tipo3 = modelo.cara != nullptr && modelo.cara->t3procs != nullptr;
  if (!tipo3)
    for (const auto& otra : fuente_original::fuentes_de_la_cara(pagina, hallada->nombre))
      if (otra.fuente != hallada->fuente)
        if (const auto suya = fuente_original::leer_para_reescribir(otra.fuente))
          for (const auto& [c, codigo] : suya->codigos) letras.insert(c);
  std::string disponibles;
  for (const char32_t c : letras) utf8::agregar(disponibles, c);
  datos.disponibles = std::move(disponibles);
  return datos;
}

// The separator between line P and the next line N of a block: a space where the text wraps,
// a line feed where P ends short although N's first word would have fitted after it.
const char* separador(const LineaLeida& p, const LineaLeida& n, const RectPt& bloque, float tamano) {
  if (std::fabs(n.base - p.base) < 0.5f * tamano) return " ";
  float fin = n.rect.x0;
  for (const auto& c : n.caracteres) {
    if (utf8::es_blanco(c.c)) break;
    fin = std::fmax(fin, c.rect.x1);
  }
  const float palabra = fin - n.rect.x0;
  const float sitio = bloque.x1 - p.rect.x1;
  return palabra + 0.25f * tamano > sitio ? " " : "\n";
}

// From lines that follow each other: a blank line of MuPDF's block between two lines would count
// as one gap of twice the spacing.
float interlineado(const std::vector<LineaLeida>& lineas, float tamano) {
  std::vector<float> saltos;
  for (std::size_t i = 1; i < lineas.size(); ++i) {
    const auto& p = lineas[i - 1];
    const auto& n = lineas[i];
    if (n.bloque == p.bloque && n.vacias > 0) continue;
    const float d = lineas[i].base - lineas[i - 1].base;
    if (d > 0.5f * tamano) saltos.push_back(d);
  }
  if (saltos.empty()) return 1.2f * tamano;
  std::ranges::sort(saltos);
  return saltos[saltos.size() / 2];
}

template <class Medida>
float dispersion_de(std::span<const LineaLeida> lineas, Medida medida) {
  std::vector<float> valores;
  for (const auto& l : lineas) valores.push_back(medida(l.rect));
  return dispersion(valores);
}

Alineacion alineacion(const std::vector<LineaLeida>& segmentos, float tamano) {
  // A loose line comes in segments cut at its wide spaces: each line of the block counts whole.
  std::vector<LineaLeida> lineas;
  for (const auto& s : segmentos) {
    if (!lineas.empty() && std::fabs(s.base - lineas.back().base) < 0.5f * tamano) {
      lineas.back().rect = unir(lineas.back().rect, s.rect);
      continue;
    }
    lineas.push_back({{}, {}, s.rect, s.base});
  }
  if (lineas.size() == 1) return Alineacion::Izquierda;
  const float tol = std::fmax(0.5f * tamano, 2.0f);
  const std::span<const LineaLeida> todas(lineas);
  const auto izq = [](const RectPt& r) { return r.x0; };
  const auto der = [](const RectPt& r) { return r.x1; };
  const auto centro = [](const RectPt& r) { return (r.x0 + r.x1) / 2; };
  // Centred lines of nearly one width have nearly one left edge too: their middles agreeing far
  // more closely than their edges tell them from a justified paragraph's, whose edges agree.
  if (centrado_fino(dispersion_de(todas, centro), dispersion_de(todas, izq), tamano)) return Alineacion::Centro;
  const bool justificada = dispersion_de(todas.first(todas.size() - 1), der) <= tol && lineas.size() != 2;
  if (dispersion_de(todas, izq) <= tol) return justificada ? Alineacion::Justificada : Alineacion::Izquierda;
  // A first line indented (as far as a paragraph's lines may be) over lines that share their left
  // edge: justified when every line but the last reaches the right edge, though the last may too.
  const auto despues = todas.subspan(1);
  float margen = despues.front().rect.x0;
  for (const auto& l : despues) margen = std::fmin(margen, l.rect.x0);
  const float sangria = todas.front().rect.x0 - margen;
  if (justificada && dispersion_de(despues, izq) <= tol && sangria > tol && sangria <= 4 * tamano)
    return Alineacion::Justificada;
  if (dispersion_de(todas, der) <= tol) return Alineacion::Derecha;
  if (dispersion_de(todas, centro) <= tol) return Alineacion::Centro;
  return Alineacion::Izquierda;
}

BloqueLeido armar_bloque(std::vector<LineaLeida>& lineas, std::uint32_t pagina, std::uint32_t indice,
                         pdf_obj* pagina_pdf, const PaginaDibujada* imagen, const GlifosPagina* glifos, bool deletrea,
                         std::unordered_map<std::string, DatosFuente>& fuentes) {
  BloqueLeido leido;
  BloqueTexto& b = leido.bloque;
  b.pagina = pagina;
  b.indice = indice;
  b.rect = lineas.front().rect;
  for (const auto& l : lineas) b.rect = unir(b.rect, l.rect);
  std::vector<Estilo> estilos;
  for (const auto& l : lineas) {
    for (const auto& c : l.caracteres) {
      if (utf8::es_blanco(c.c)) continue;
      ClaveEstilo clave{c.nombre, decimas(c.tamano), c.color,
                        c.cara != nullptr && c.cara->t3procs != nullptr ? c.cara : nullptr};
      auto e = std::ranges::find(estilos, clave, &Estilo::clave);
      if (e == estilos.end()) e = estilos.insert(estilos.end(), Estilo{std::move(clave), 0, &c});
      ++e->cuenta;
    }
  }
  const Estilo* dominante = &estilos.front();
  for (const auto& e : estilos)
    if (e.cuenta > dominante->cuenta) dominante = &e;
  const CaracterLeido& modelo = *dominante->primero;
  leido.nombre_fuente = modelo.nombre;
  b.tamano = static_cast<float>(std::round(double(modelo.tamano) * 10) / 10);
  b.color = modelo.color;
  // Type 3 fonts share one name: each is told by the font it was drawn with.
  std::string clave = leido.nombre_fuente;
  if (modelo.cara != nullptr && modelo.cara->t3procs != nullptr)
    clave += '\0' + std::to_string(reinterpret_cast<std::uintptr_t>(modelo.cara));
  auto cache = fuentes.find(clave);
  if (cache == fuentes.end()) cache = fuentes.emplace(clave, datos_fuente(pagina_pdf, modelo, glifos)).first;
  b.fuente = cache->second.fuente;
  b.disponibles = cache->second.disponibles;
  const auto clase = fuente_original::clasificar_nombre(b.fuente);
  b.familia = clase.familia;
  b.negrita = clase.negrita || modelo.negrita;
  b.cursiva = clase.cursiva || modelo.cursiva;
  // A page that spells its glyphs out reads its small capitals as small letters: so is the
  // block offered, as its text reads.
  std::unordered_map<std::string_view, float> mayores;
  if (deletrea)
    for (const auto& l : lineas)
      for (const auto& c : l.caracteres)
        if (minuscula_de(c.c)) mayores[c.nombre] = std::fmax(mayores[c.nombre], c.tamano);
  const auto leida = [&](const LineaLeida& l) {
    if (mayores.empty()) return l.texto;
    std::string texto;
    for (const auto& c : l.caracteres) {
      const auto mayor = mayores.find(c.nombre);
      utf8::agregar(texto, mayor == mayores.end() ? c.c : versalita(c.c, c.tamano, mayor->second).value_or(c.c));
    }
    return texto;
  };
  b.texto = leida(lineas.front());
  for (std::size_t i = 1; i < lineas.size(); ++i) {
    b.texto += separador(lineas[i - 1], lineas[i], b.rect, b.tamano);
    b.texto += leida(lineas[i]);
  }
  b.interlineado = interlineado(lineas, b.tamano);
  b.alineacion = alineacion(lineas, b.tamano);
  if (imagen != nullptr) b.fondo = color_dominante(imagen->imagen.get(), b.rect, imagen->escala);
  for (auto& l : lineas) {
    leido.lugares.push_back(
        {l.caracteres.front().linea, l.caracteres.front().posicion, l.caracteres.back().posicion + 1});
    b.lineas.push_back({l.rect, l.base, std::move(l.texto)});
  }
  return leido;
}

}  // namespace

std::optional<char32_t> minuscula_de(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return std::nullopt;
}

std::optional<char32_t> versalita(char32_t c, float tamano, float mayor) {
  const auto m = minuscula_de(c);
  if (!m || !(tamano < 0.9f * mayor)) return std::nullopt;
  return m;
}

float dispersion(std::span<const float> valores) {
  float menor = NAN, mayor = NAN;
  for (float v : valores) {
    if (std::isnan(v)) continue;
    menor = std::isnan(menor) ? v : std::fmin(menor, v);
    mayor = std::isnan(mayor) ? v : std::fmax(mayor, v);
  }
  return mayor - menor;
}

namespace {

// Whether a line besides the lone line `b`'s own starts where `b` starts (`comienzos`: every line's
// start, sorted): then `b` is aligned with it at the left (the second item of a numbered list),
// however near the middle its end brings its centre.
bool alineada_con_otra(std::span<const float> comienzos, const BloqueTexto& b) {
  const auto desde = std::ranges::lower_bound(comienzos, b.rect.x0 - 0.5f);
  const auto hasta = std::ranges::upper_bound(comienzos, b.rect.x0 + 0.5f);
  return hasta - desde > 1;
}

// A line standing alone, well inside the page's text margins (the leftmost text's margin, as wide on
// the right) and midway between them, is centred there, as a title is: one line cannot tell its
// alignment by its own edges.
void centrar_solas(std::vector<BloqueLeido>& bloques, const fz_rect& pagina) {
  if (bloques.empty()) return;
  float izquierda = bloques.front().bloque.rect.x0;
  for (const auto& b : bloques) izquierda = std::fmin(izquierda, b.bloque.rect.x0);
  const float derecha = pagina.x1 - (izquierda - pagina.x0);
  if (!(derecha > izquierda)) return;
  const float medio = (izquierda + derecha) / 2;
  std::vector<float> comienzos;
  for (const auto& b : bloques)
    for (const auto& l : b.bloque.lineas)
      if (!std::isnan(l.rect.x0)) comienzos.push_back(l.rect.x0);
  std::ranges::sort(comienzos);
  for (auto& leido : bloques) {
    BloqueTexto& b = leido.bloque;
    const float tol = std::fmax(0.5f * b.tamano, 2.0f);
    if (b.lineas.size() != 1 || b.rect.x0 < izquierda + 2 * tol || b.rect.x1 > derecha - 2 * tol) continue;
    if (std::fabs((b.rect.x0 + b.rect.x1) / 2 - medio) <= tol && !alineada_con_otra(comienzos, b))
      b.alineacion = Alineacion::Centro;
  }
}

// The blocks with the reading their lines' characters are in, so a read of millions of letters
// holds them once.
std::expected<BloquesConLectura, EngineError> leer(const PaginaConTexto& leida, std::uint32_t pagina,
                                                   mupdf::Corte* corte, Fondo fondo, const GlifosPagina* glifos) {
  auto tinta = tinta_de_pagina(leida.pagina.get(), corte);
  if (!tinta) return std::unexpected(std::move(tinta.error()));
  auto lectura = leer_pagina(leida.texto.get(), glifos, corte, &*tinta);
  if (!lectura) return std::unexpected(interrumpida());
  BloquesConLectura salida{std::move(*lectura), {}};
  // A MuPDF block with a line that cannot be offered is not offered at all, and no block may
  // reach over any of its lines: a rewrite erases its block's whole rectangle, so that must never
  // hold text the editor did not show.
  std::vector<LineaLeida> lineas;
  std::vector<LineaLeida> ocultas;                          // drawn unseen: listed, never offered
  std::vector<const std::vector<std::size_t>*> bloques_de;  // of each line read, every MuPDF block it spans
  std::vector<bool> ilegible;                               // by MuPDF's block
  std::size_t vacias = 0;
  std::size_t bloque_vacias = 0;
  for (const LineaDePagina& l : salida.lectura.lineas) {
    if (ilegible.size() <= l.bloques.back()) ilegible.resize(l.bloques.back() + 1, false);
    if (l.ilegible)
      for (std::size_t b : l.bloques) ilegible[b] = true;
    if (bloque_vacias != l.bloque) vacias = 0, bloque_vacias = l.bloque;
    if (l.ilegible) continue;
    LineaLeida linea;
    if (!armar_linea(l.caracteres, linea)) {
      ++vacias;
      continue;
    }
    linea.bloque = l.bloque;
    linea.vacias = std::exchange(vacias, 0);
    if (l.oculta) {
      ocultas.push_back(std::move(linea));
      continue;
    }
    lineas.push_back(std::move(linea));
    bloques_de.push_back(&l.bloques);
  }
  std::vector<types::RectPt> ilegibles;
  std::size_t numero = 0;
  for (const fz_stext_block* bloque = leida.texto->first_block; bloque != nullptr; bloque = bloque->next, ++numero) {
    if (bloque->type != FZ_STEXT_BLOCK_TEXT || numero >= ilegible.size() || !ilegible[numero]) continue;
    for (const fz_stext_line* l = bloque->u.t.first_line; l != nullptr; l = l->next) {
      if (std::fabs(l->dir.y) <= 0.01f) {
        ilegibles.push_back({l->bbox.x0, l->bbox.y0, l->bbox.x1, l->bbox.y1});
        continue;
      }
      // A line that is not level counts from its baseline up: MuPDF's box runs the font's
      // descent below it too, and a vertical line in the margin would reach into the paragraphs
      // beside it with room where its capitals draw nothing.
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next) {
        const fz_quad& q = ch->quad;
        const fz_point fin{ch->origin.x + q.lr.x - q.ll.x, ch->origin.y + q.lr.y - q.ll.y};
        const fz_rect r = fz_rect_from_quad({q.ul, q.ur, ch->origin, fin});
        ilegibles.push_back({r.x0, r.y0, r.x1, r.y1});
      }
    }
  }
  if (!ilegibles.empty()) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
      if (std::ranges::any_of(*bloques_de[i], [&](std::size_t b) { return ilegible[b]; })) continue;
      if (w != i) lineas[w] = std::move(lineas[i]);
      ++w;
    }
    lineas.resize(w);
  }
  // Nor may an offered paragraph reach over text drawn unseen, which its rewrite would erase.
  std::vector<types::RectPt> ajenas = ilegibles;
  for (const auto& l : ocultas) ajenas.push_back(l.rect);
  auto bloques = agrupar_parrafos(std::move(lineas), ajenas, corte);
  if (cortada(corte)) return std::unexpected(interrumpida());
  auto retenidos = agrupar_parrafos(std::move(ocultas), ilegibles, corte);
  if (cortada(corte)) return std::unexpected(interrumpida());
  if (bloques.empty() && retenidos.empty()) return salida;
  std::optional<PaginaDibujada> imagen;
  if (fondo == Fondo::Leer && !bloques.empty()) {
    auto dibujada = dibujar_para_leer(leida.pagina.get(), corte);
    if (!dibujada) return std::unexpected(std::move(dibujada.error()));
    imagen.emplace(std::move(*dibujada));
  }
  pdf_obj* pagina_pdf = reinterpret_cast<pdf_page*>(leida.pagina.get())->obj;
  // Content that cannot be read spells nothing out, as far as the offer goes.
  const bool deletrea = etiquetas::deletrea(pagina_pdf).value_or(false);
  std::unordered_map<std::string, DatosFuente> fuentes;
  for (std::size_t i = 0; i < bloques.size(); ++i) {
    if (cortada(corte)) return std::unexpected(interrumpida());
    salida.bloques.push_back(armar_bloque(bloques[i], pagina, static_cast<std::uint32_t>(i), pagina_pdf,
                                          imagen ? &*imagen : nullptr, glifos, deletrea, fuentes));
  }
  centrar_solas(salida.bloques, leida.texto->mediabox);
  // After the offered ones, so that their indices do not depend on text nobody sees.
  for (auto& r : retenidos) {
    if (cortada(corte)) return std::unexpected(interrumpida());
    const auto indice = static_cast<std::uint32_t>(salida.bloques.size());
    salida.bloques.push_back(armar_bloque(r, pagina, indice, pagina_pdf, nullptr, glifos, deletrea, fuentes));
    salida.bloques.back().bloque.retenido = Retenido::Invisible;
  }
  return salida;
}

}  // namespace

std::expected<BloquesConLectura, EngineError> leer_bloques_con_lectura(const PaginaConTexto& leida,
                                                                       std::uint32_t pagina, mupdf::Corte* corte,
                                                                       Fondo fondo, const GlifosPagina* glifos) {
  return leer(leida, pagina, corte, fondo, glifos);
}

std::expected<std::vector<BloqueLeido>, EngineError> leer_bloques(const doc::PdfAbierto& documento,
                                                                  std::uint32_t pagina, mupdf::Corte* corte,
                                                                  Fondo fondo) {
  auto leida = texto_de_pagina(documento, pagina, corte);
  if (!leida) return std::unexpected(std::move(leida.error()));
  return leer_bloques(*leida, pagina, corte, fondo);
}

std::expected<std::vector<BloqueLeido>, EngineError> leer_bloques(const PaginaConTexto& leida, std::uint32_t pagina,
                                                                  mupdf::Corte* corte, Fondo fondo) {
  // The glyph names of a ZapfDingbats face tell its characters, and the glyphs of a Type 3 font
  // the font dictionary it is; only a page that has one pays for reading its glyphs.
  std::optional<GlifosPagina> glifos;
  if (con_dingbats(leida.texto.get()) || con_tipo3(leida.texto.get())) {
    fz_page* pag = leida.pagina.get();
    auto g =
        glifos_de_pagina(pdf_document_from_fz_document(mupdf::contexto(), pag->doc), pag, leida.texto.get(), corte);
    if (!g) return std::unexpected(std::move(g.error()));
    glifos.emplace(std::move(*g));
  }
  auto con_lectura = leer(leida, pagina, corte, fondo, glifos ? &*glifos : nullptr);
  if (!con_lectura) return std::unexpected(std::move(con_lectura.error()));
  return std::move(con_lectura->bloques);
}

std::vector<std::span<const CaracterLeido>> caracteres_de(const LecturaPagina& lectura, const BloqueLeido& bloque) {
  std::vector<std::span<const CaracterLeido>> lineas;
  lineas.reserve(bloque.lugares.size());
  for (const LugarLinea& l : bloque.lugares)
    lineas.push_back(std::span(lectura.lineas.at(l.linea).caracteres).subspan(l.desde, l.hasta - l.desde));
  return lineas;
}

std::expected<std::vector<BloqueTexto>, EngineError> bloques_texto(const doc::PdfAbierto& documento,
                                                                   std::uint32_t pagina, mupdf::Corte* corte) {
  auto leidos = leer_bloques(documento, pagina, corte);
  if (!leidos) return std::unexpected(std::move(leidos.error()));
  std::vector<BloqueTexto> bloques;
  bloques.reserve(leidos->size());
  for (auto& l : *leidos) bloques.push_back(std::move(l.bloque));
  return bloques;
}

}  // namespace kiv_pdf_core::editar
