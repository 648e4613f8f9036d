#include "editar/bloques.hpp"

#include "editar/acentos.hpp"
#include "editar/bloques_lineas.hpp"
#include "editar/glifos.hpp"
#include "editar/lineas_mupdf.hpp"

#include "editar/pagina.hpp"
#include "mupdf/de_mupdf.hpp"
#include "types/cajas.hpp"
#include "editar/seleccion.hpp"
#include "editar/fuente_original/fuente_original.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::editar {

namespace {

using types::RectPt;

struct ClaveEstilo {
  std::string nombre;
  std::int32_t decimas = 0;
  types::Color color{};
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

// Horizontal text only: a tilted glyph makes its line unreadable.
bool horizontal(const fz_quad& q) {
  const float w = q.ur.x - q.ul.x;
  return w > 0 && std::fabs(q.ur.y - q.ul.y) <= 0.1f * w;
}

// A letter of a script written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko and their
// neighbours, their presentation forms, and the historic scripts of those planes): MuPDF reads
// such text in the order it is drawn, which is not the order it is read in, and a rewrite of it
// would save it reversed.
bool de_derecha_a_izquierda(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// MuPDF gives the trailing letters of a ligature (fi, ffl…) a quad of no width at the end of the
// glyph: such a letter belongs to its line when it sits level on the baseline of the letter
// before it.
bool ligada(const fz_stext_char& ch, std::optional<float> base_anterior) {
  if (!base_anterior) return false;
  const float alto = std::fmax(std::fabs(ch.size), 1.0f);
  return ch.quad.ur.x - ch.quad.ul.x == 0 && std::fabs(ch.quad.ur.y - ch.quad.ul.y) <= 0.01f * alto &&
         std::fabs(ch.origin.y - *base_anterior) <= 0.1f * alto;
}

// A Type 3 glyph that MuPDF measures with no advance (its font's widths say nothing; the page
// moves the pen itself): its box runs to where the next character starts, or is as wide as the
// glyph before it at the end of its line.
std::optional<fz_quad> con_avance(const fz_stext_char& ch, float avance_anterior) {
  if (ch.font == nullptr || ch.font->t3procs == nullptr) return std::nullopt;
  const fz_quad& q = ch.quad;
  if (q.ur.x != q.ul.x || q.ur.y != q.ul.y || q.lr.x != q.ll.x) return std::nullopt;
  const float t = std::fabs(ch.size);
  float avance = avance_anterior > 0 ? avance_anterior : 0.5f * t;
  for (const fz_stext_char* n = ch.next; n != nullptr; n = n->next) {
    if (!(n->origin.x > ch.origin.x + 0.01f)) continue;
    const float d = n->origin.x - ch.origin.x;
    if (std::fabs(n->origin.y - ch.origin.y) <= 0.1f * t && d <= 2 * t) avance = d;
    break;
  }
  if (!(avance > 0)) return std::nullopt;
  fz_quad ancho = q;
  ancho.ur.x += avance;
  ancho.lr.x += avance;
  return ancho;
}

// An accent drawn over its letter reads as the accented character, with the letter's place and
// style.
void unir_acentos(std::vector<CaracterLeido>& cs, const mupdf::Corte* corte) {
  std::vector<char32_t> letras;
  std::vector<RectPt> cajas;
  for (const auto& c : cs) letras.push_back(c.c), cajas.push_back(c.rect);
  const auto juntas = componer_acentos(letras, cajas, corte);
  std::size_t w = 0;
  for (std::size_t r = 0; r < cs.size(); ++r) {
    if (juntas.de[r] != r) continue;
    if (w != r) cs[w] = std::move(cs[r]);
    cs[w].c = juntas.c[r];
    cs[w].rect = juntas.cajas[r];
    ++w;
  }
  cs.resize(w);
}

// One line of MuPDF's: read, unreadable (it shows text that cannot be offered), blank, or left
// half read by the cut.
struct Lectura {
  enum class Estado { Leida, Ilegible, Vacia, Cortada } estado;
  LineaLeida linea{};
};

Lectura leer_linea(const LineaMupdf& l, const GlifosPagina* glifos, const mupdf::Corte* corte) {
  fz_context* ctx = mupdf::contexto();
  std::vector<CaracterLeido> cs;
  std::optional<float> anterior;  // the baseline of the character before, unless it is blank
  float avance = 0;                // the advance given to the last Type 3 glyph without one
  for (const fz_stext_line* parte : l.partes) {
    for (const fz_stext_char* ch = parte->first_char; ch != nullptr; ch = ch->next) {
      if (cortada(corte)) return {Lectura::Estado::Cortada};
      if (!utf8::es_escalar(ch->c)) continue;
      const char32_t c = glifos != nullptr ? glifos->leido(*ch) : static_cast<char32_t>(ch->c);
      fz_quad quad = ch->quad;
      if (const auto ancho = utf8::es_blanco(c) ? std::nullopt : con_avance(*ch, avance)) {
        quad = *ancho;
        avance = quad.ur.x - quad.ul.x;
      }
      if (!utf8::es_blanco(c) && !horizontal(quad) && !espejada(quad) && !ligada(*ch, anterior))
        return {Lectura::Estado::Ilegible};
      if (de_derecha_a_izquierda(c)) return {Lectura::Estado::Ilegible};
      CaracterLeido leido;
      if (ch->font != nullptr) {
        leido.nombre = fz_font_name(ctx, ch->font);
        leido.negrita = fz_font_is_bold(ctx, ch->font) != 0;
        leido.cursiva = fz_font_is_italic(ctx, ch->font) != 0;
      }
      leido.rect = caja_de(quad);
      leido.c = c;
      leido.base = ch->origin.y;
      leido.tamano = ch->size;
      const auto rgb = static_cast<std::uint32_t>(ch->color) & 0xFFFFFF;
      leido.color = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb)};
      cs.push_back(std::move(leido));
      anterior = utf8::es_blanco(c) ? std::nullopt : std::optional<float>(ch->origin.y);
    }
  }
  unir_acentos(cs, corte);
  if (cortada(corte)) return {Lectura::Estado::Cortada};
  LineaLeida linea;
  if (!armar_linea(std::move(cs), linea)) return {Lectura::Estado::Vacia};
  return {Lectura::Estado::Leida, std::move(linea)};
}

bool con_dingbats(const fz_stext_page* texto) {
  for (const fz_stext_block* b = texto->first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next)
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next)
        if (es_dingbats(ch->font)) return true;
  }
  return false;
}

DatosFuente datos_fuente(pdf_obj* pagina, const std::string& nombre_fuente) {
  const auto hallada = fuente_original::buscar_fuentes(pagina, nombre_fuente);
  if (!hallada) return {fuente_original::quitar_prefijo(nombre_fuente), std::nullopt};
  DatosFuente datos{fuente_original::quitar_prefijo(hallada->nombre), std::nullopt};
  const auto leida = fuente_original::leer_para_reescribir(hallada->fuente);
  if (!leida) return datos;
  std::string disponibles;
  if (!leida->codigos.contains(U' ')) disponibles += ' ';
  for (const auto& [c, codigo] : leida->codigos) utf8::agregar(disponibles, c);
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
  if (dispersion_de(todas, izq) <= tol) {
    const bool justificada = dispersion_de(todas.first(todas.size() - 1), der) <= tol && lineas.size() != 2;
    return justificada ? Alineacion::Justificada : Alineacion::Izquierda;
  }
  if (dispersion_de(todas, der) <= tol) return Alineacion::Derecha;
  if (dispersion_de(todas, centro) <= tol) return Alineacion::Centro;
  return Alineacion::Izquierda;
}

BloqueLeido armar_bloque(std::vector<LineaLeida>& lineas, std::uint32_t pagina, std::uint32_t indice,
                         pdf_obj* pagina_pdf, const PaginaDibujada* imagen,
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
      ClaveEstilo clave{c.nombre, decimas(c.tamano), c.color};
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
  auto cache = fuentes.find(leido.nombre_fuente);
  if (cache == fuentes.end()) cache = fuentes.emplace(leido.nombre_fuente, datos_fuente(pagina_pdf, leido.nombre_fuente)).first;
  b.fuente = cache->second.fuente;
  b.disponibles = cache->second.disponibles;
  const auto clase = fuente_original::clasificar_nombre(b.fuente);
  b.familia = clase.familia;
  b.negrita = clase.negrita || modelo.negrita;
  b.cursiva = clase.cursiva || modelo.cursiva;
  b.texto = lineas.front().texto;
  for (std::size_t i = 1; i < lineas.size(); ++i) {
    b.texto += separador(lineas[i - 1], lineas[i], b.rect, b.tamano);
    b.texto += lineas[i].texto;
  }
  b.interlineado = interlineado(lineas, b.tamano);
  b.alineacion = alineacion(lineas, b.tamano);
  if (imagen != nullptr) b.fondo = color_dominante(imagen->imagen.get(), b.rect, imagen->escala);
  for (auto& l : lineas) b.lineas.push_back({l.rect, l.base, std::move(l.texto)});
  return leido;
}

}  // namespace

float dispersion(std::span<const float> valores) {
  float menor = NAN, mayor = NAN;
  for (float v : valores) {
    if (std::isnan(v)) continue;
    menor = std::isnan(menor) ? v : std::fmin(menor, v);
    mayor = std::isnan(mayor) ? v : std::fmax(mayor, v);
  }
  return mayor - menor;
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
  // The glyph names of a ZapfDingbats face tell its characters; only a page that has one pays
  // for reading its glyphs.
  std::optional<GlifosPagina> glifos;
  if (con_dingbats(leida.texto.get())) {
    fz_page* pag = leida.pagina.get();
    auto g = glifos_de_pagina(pdf_document_from_fz_document(mupdf::contexto(), pag->doc), pag, corte);
    if (!g) return std::unexpected(std::move(g.error()));
    glifos.emplace(std::move(*g));
  }
  // A MuPDF block with a line that cannot be offered is not offered at all, and no block may
  // reach over any of its lines: a rewrite erases its block's whole rectangle, so that must never
  // hold text the editor did not show.
  std::vector<LineaLeida> lineas;
  std::vector<std::vector<std::size_t>> bloques_de;  // of each line read, every MuPDF block it spans
  std::vector<bool> ilegible;                         // by MuPDF's block
  std::size_t vacias = 0;
  std::size_t bloque_vacias = 0;
  for (const LineaMupdf& l : lineas_mupdf(leida.texto.get())) {
    auto leida_l = leer_linea(l, glifos ? &*glifos : nullptr, corte);
    if (leida_l.estado == Lectura::Estado::Cortada) return std::unexpected(interrumpida());
    if (ilegible.size() <= l.bloques.back()) ilegible.resize(l.bloques.back() + 1, false);
    if (leida_l.estado == Lectura::Estado::Ilegible)
      for (std::size_t b : l.bloques) ilegible[b] = true;
    if (bloque_vacias != l.bloque) vacias = 0, bloque_vacias = l.bloque;
    if (leida_l.estado == Lectura::Estado::Vacia) ++vacias;
    if (leida_l.estado != Lectura::Estado::Leida) continue;
    leida_l.linea.bloque = l.bloque;
    leida_l.linea.vacias = std::exchange(vacias, 0);
    lineas.push_back(std::move(leida_l.linea));
    bloques_de.push_back(l.bloques);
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
      if (std::ranges::any_of(bloques_de[i], [&](std::size_t b) { return ilegible[b]; })) continue;
      if (w != i) lineas[w] = std::move(lineas[i]);
      ++w;
    }
    lineas.resize(w);
  }
  auto bloques = agrupar_parrafos(std::move(lineas), ilegibles, corte);
  if (cortada(corte)) return std::unexpected(interrumpida());
  std::vector<BloqueLeido> salida;
  if (bloques.empty()) return salida;
  std::optional<PaginaDibujada> imagen;
  if (fondo == Fondo::Leer) {
    auto dibujada = dibujar_para_leer(leida.pagina.get(), corte);
    if (!dibujada) return std::unexpected(std::move(dibujada.error()));
    imagen.emplace(std::move(*dibujada));
  }
  pdf_obj* pagina_pdf = reinterpret_cast<pdf_page*>(leida.pagina.get())->obj;
  std::unordered_map<std::string, DatosFuente> fuentes;
  for (std::size_t i = 0; i < bloques.size(); ++i) {
    if (cortada(corte)) return std::unexpected(interrumpida());
    salida.push_back(armar_bloque(bloques[i], pagina, static_cast<std::uint32_t>(i), pagina_pdf,
                                  imagen ? &*imagen : nullptr, fuentes));
  }
  return salida;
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
