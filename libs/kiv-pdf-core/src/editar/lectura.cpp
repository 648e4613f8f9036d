#include "editar/lectura.hpp"

#include "editar/acentos.hpp"
#include "editar/lineas_mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace kiv_pdf_core::editar {

namespace {

bool cortada(const mupdf::Corte* corte) { return corte != nullptr && corte->cortado(); }

// Horizontal text only: a tilted glyph makes its line unreadable.
bool horizontal(const fz_quad& q) {
  const float w = q.ur.x - q.ul.x;
  return w > 0 && std::fabs(q.ur.y - q.ul.y) <= 0.1f * w;
}

// A letter of a script written right to left (Hebrew, Arabic, Syriac, Thaana, N'Ko and their
// neighbours, their presentation forms, and the historic scripts of those planes).
bool de_derecha_a_izquierda(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// MuPDF gives the trailing letters of a ligature (fi, ffl…) a quad of no width at the end of the
// glyph: such a letter belongs to its line when it sits level on the baseline of the letter
// before it.
bool cola_de_ligadura(const fz_stext_char& ch, std::optional<float> base_anterior) {
  if (!base_anterior) return false;
  const float alto = std::fmax(std::fabs(ch.size), 1.0f);
  return ch.quad.ur.x - ch.quad.ul.x == 0 && std::fabs(ch.quad.ur.y - ch.quad.ul.y) <= 0.01f * alto &&
         std::fabs(ch.origin.y - *base_anterior) <= 0.1f * alto;
}

// How many letters MuPDF spells a ligature's own character (U+FB00 to U+FB06) out as; 1 for any
// other character.
std::size_t letras_presentadas(char32_t c) {
  if (c == 0xFB03 || c == 0xFB04) return 3;  // ffi, ffl
  return c >= 0xFB00 && c <= 0xFB06 ? 2 : 1;
}

// A Type 3 glyph that MuPDF measures with no advance: its font's widths say nothing, the page
// moves the pen itself.
bool sin_avance(const fz_stext_char& ch) {
  const fz_quad& q = ch.quad;
  return ch.font != nullptr && ch.font->t3procs != nullptr && q.ur.x == q.ul.x && q.ur.y == q.ul.y && q.lr.x == q.ll.x;
}

// How far the page moves on after such a glyph, thousandths of its size: to the next character
// on its baseline (with `palabra`, only a character of its word), or, at the end of its line (or
// word), as far as the glyph before it did (half its size for the first).
float empuje_de(const fz_stext_char& ch, float anterior, bool palabra = false) {
  const float t = std::fabs(ch.size);
  for (const fz_stext_char* n = ch.next; n != nullptr; n = n->next) {
    if (palabra && utf8::es_escalar(n->c) && utf8::es_blanco(static_cast<char32_t>(n->c))) break;
    if (!(n->origin.x > ch.origin.x + 0.01f)) continue;
    const float d = n->origin.x - ch.origin.x;
    if (std::fabs(n->origin.y - ch.origin.y) <= 0.1f * t && d <= 2 * t && t > 0) return d / t * 1000;
    break;
  }
  return anterior > 0 ? anterior : 500;
}

// How much wider than tall the page draws a glyph. MuPDF gives one size, the square
// root of the text matrix's area, which for a font scaled across only (xdvipdfmx's extended
// fonts, Tz) is neither: its box is as wide as the glyph's width at the size across and as tall
// as the font's ascender to descender at the size up. The two are taken only when both agree.
void medir_escala(const fz_stext_char& ch, CaracterLeido& x) {
  x.escala = 1;
  if (ch.font == nullptr || !x.codigo || !(x.codigo->ancho > 0) || !(ch.size > 0)) return;
  fz_context* ctx = mupdf::contexto();
  const float em = fz_font_ascender(ctx, ch.font) - fz_font_descender(ctx, ch.font);
  const fz_quad& q = ch.quad;
  const float ancho = std::hypot(q.ur.x - q.ul.x, q.ur.y - q.ul.y);
  const float alto = std::hypot(q.ll.x - q.ul.x, q.ll.y - q.ul.y);
  if (!(em > 0)) return;
  const float a_lo_ancho = ancho / (x.codigo->ancho / 1000 * ch.size);  // across over the mean
  const float a_lo_alto = alto / (em * ch.size);                        // up over the mean
  if (!std::isfinite(a_lo_ancho) || !std::isfinite(a_lo_alto) || std::fabs(a_lo_ancho - 1) < 0.02f ||
      std::fabs(a_lo_ancho * a_lo_alto - 1) > 0.03f || a_lo_ancho < 0.5f || a_lo_ancho > 2)
    return;
  // Rounded, so that the glyphs of one run share it.
  x.escala = std::round(a_lo_ancho / a_lo_alto * 100) / 100;
}

// A ligature's glyph MuPDF read as one character reads as all its letters: the first one with the
// glyph's code, the others as its further letters at its end, with no width, as MuPDF gives them.
void leer_ligadura(const std::u32string& letras, std::vector<CaracterLeido>& cs) {
  CaracterLeido& glifo = cs.back();
  glifo.c = letras.front();
  CaracterLeido resto = glifo;
  resto.codigo.reset();
  resto.ligada = true;
  resto.empuje = 0;
  resto.rect.x0 = resto.caja.x0 = glifo.caja.x1;
  for (std::size_t i = 1; i < letras.size(); ++i) {
    resto.c = letras[i];
    cs.push_back(resto);
  }
}

// What the reading first makes of each character of a line, in reading order: the checks carry
// the baseline of the character before and the advance given to the last Type 3 glyph without
// one.
struct Mirada {
  char32_t c = 0;
  bool blanco = false;
  bool sin_ancho = false;
  fz_quad quad{};         // with the advance of a Type 3 glyph without one
  bool ilegible = false;  // it makes its line one that cannot be offered
};

class Mirador {
public:
  explicit Mirador(const GlifosPagina* glifos) : glifos_(glifos) {}

  Mirada mirar(const fz_stext_char& ch) {
    Mirada m;
    m.c = glifos_ != nullptr ? glifos_->leido(ch) : static_cast<char32_t>(ch.c);
    m.blanco = utf8::es_blanco(m.c);
    const float t = std::fabs(ch.size);
    m.quad = ch.quad;
    m.sin_ancho = !m.blanco && sin_avance(ch);
    if (m.sin_ancho) {
      avance_ = empuje_de(ch, avance_);
      m.quad.ur.x += avance_ / 1000 * t;
      m.quad.lr.x += avance_ / 1000 * t;
    }
    m.ilegible = (!m.blanco && !horizontal(m.quad) && !espejada(m.quad) &&
                  !cola_de_ligadura(ch, con_anterior_ ? std::optional(anterior_) : std::nullopt)) ||
                 de_derecha_a_izquierda(m.c);
    con_anterior_ = !m.blanco;
    anterior_ = ch.origin.y;
    return m;
  }

  float avance() const { return avance_; }

private:
  const GlifosPagina* glifos_;
  // The baseline of the character before, unless it is blank.
  bool con_anterior_ = false;
  float anterior_ = 0;
  float avance_ = 0;
};

// One line of MuPDF's read character by character; none once the cut has stopped.
std::optional<LineaDePagina> leer_linea(const LineaMupdf& l, std::size_t numero, const GlifosPagina* glifos,
                                        const mupdf::Corte* corte, const TintaPagina* tinta) {
  fz_context* ctx = mupdf::contexto();
  LineaDePagina salida{{}, l.bloque, l.bloques, false, false, {}};
  std::vector<CaracterLeido>& cs = salida.caracteres;
  // A line of a million letters is read into one block of memory, never copied as it grows; one
  // that cannot be offered is known before any of its characters is kept (a line running far past
  // its page turns so where its places lose their precision, millions of letters in).
  std::size_t letras_de_mupdf = 0;
  const auto oculta_antes = [&](const fz_stext_char* hasta) {
    for (const fz_stext_line* parte : l.partes)
      for (const fz_stext_char* ch = parte->first_char; ch != nullptr; ch = ch->next) {
        if (ch == hasta) return false;
        if (!utf8::es_escalar(ch->c)) continue;
        const char32_t c = glifos != nullptr ? glifos->leido(*ch) : static_cast<char32_t>(ch->c);
        if (!utf8::es_blanco(c) && tinta->oculto(ch->origin.x, ch->origin.y)) return true;
      }
    return false;
  };
  {
    Mirador mirador(glifos);
    for (const fz_stext_line* parte : l.partes)
      for (const fz_stext_char* ch = parte->first_char; ch != nullptr; ch = ch->next) {
        if (cortada(corte)) return std::nullopt;
        ++letras_de_mupdf;
        if (!utf8::es_escalar(ch->c) || !mirador.mirar(*ch).ilegible) continue;
        // Its glyphs before that one drawn where no reader sees them still say so.
        salida.ilegible = true;
        salida.oculta = tinta != nullptr && oculta_antes(ch);
        return salida;
      }
  }
  cs.reserve(letras_de_mupdf);
  Mirador mirador(glifos);
  // The last glyph whose code is known, while the characters after it may still be its own.
  const fz_stext_char* con_codigo = nullptr;
  float fin = 0;  // where that glyph ends
  // The letters still to come of a ligature MuPDF spelt out from its glyph's character.
  std::size_t cola = 0;
  for (const fz_stext_line* parte : l.partes) {
    for (const fz_stext_char* ch = parte->first_char; ch != nullptr; ch = ch->next) {
      if (cortada(corte)) return std::nullopt;
      if (!utf8::es_escalar(ch->c)) continue;
      const Mirada m = mirador.mirar(*ch);
      CaracterLeido x;
      x.c = m.c;
      const bool blanco = m.blanco;
      const float t = std::fabs(ch->size);
      const fz_quad quad = m.quad;
      const bool sin_ancho = m.sin_ancho;
      const float avance = mirador.avance();
      // Nothing of a line that cannot be offered is read again: its characters are not kept.
      if (m.ilegible) {
        salida.ilegible = true;
        std::vector<CaracterLeido>().swap(cs);
        return salida;
      }
      if (!blanco && tinta != nullptr && tinta->oculto(ch->origin.x, ch->origin.y)) salida.oculta = true;
      // A letter MuPDF adds after a ligature's first one sits at the glyph's end, with no width,
      // where the next glyph of the page begins: it is the ligature's, never that glyph's.
      const bool de_la_ligadura = cola > 0 && con_codigo != nullptr && ch->font == con_codigo->font &&
                                  ch->quad.ur.x == ch->quad.ul.x &&
                                  std::fabs(ch->origin.y - con_codigo->origin.y) <= 0.01f * std::fmax(t, 1.0f);
      cola = de_la_ligadura ? cola - 1 : 0;
      if (glifos != nullptr && !blanco && de_la_ligadura) {
        x.ligada = true;
      } else if (glifos != nullptr && !blanco) {
        x.codigo = glifos->en(ch->font, ch->origin.x, ch->origin.y, static_cast<char32_t>(ch->c));
        medir_escala(*ch, x);
        if (x.codigo && x.codigo->caracter != static_cast<char32_t>(ch->c))
          cola = letras_presentadas(x.codigo->caracter) - 1;
        if (x.codigo) {
          if (x.codigo->ancho == 0 && sin_ancho) x.empuje = empuje_de(*ch, avance, true);
          con_codigo = ch;
          fin = ch->origin.x + (x.codigo->ancho + x.empuje) / 1000 * ch->size * std::sqrt(x.escala);
        } else if (con_codigo != nullptr && ch->font == con_codigo->font &&
                   std::fabs(ch->origin.y - con_codigo->origin.y) <= 0.01f * std::fmax(t, 1.0f)) {
          // A ligature's further letters lie within its glyph, or at its end with no width (where
          // MuPDF's advance, from the font program, may differ from the width the font's
          // dictionary gives the code by a few hundredths of a point).
          const float holgura = 0.02f * std::fmax(t, 1.0f);
          x.ligada = ch->origin.x >= con_codigo->origin.x &&
                     (ch->origin.x < fin - 0.01f || (ch->quad.ur.x == ch->quad.ul.x && ch->origin.x <= fin + holgura));
        }
        // A mirrored glyph ends where its origin is: nothing after it is its own.
        if ((!x.codigo && !x.ligada) || espejada(ch->quad)) con_codigo = nullptr;
      } else {
        con_codigo = nullptr;
      }
      x.cara = ch->font;
      if (ch->font != nullptr) {
        x.nombre = fz_font_name(ctx, ch->font);
        x.negrita = fz_font_is_bold(ctx, ch->font) != 0;
        x.cursiva = fz_font_is_italic(ctx, ch->font) != 0;
      }
      x.caja = x.rect = caja_de(quad);
      x.base = ch->origin.y;
      x.tamano = ch->size;
      x.espejo = espejada(ch->quad);
      const auto rgb = static_cast<std::uint32_t>(ch->color) & 0xFFFFFF;
      x.color = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                 static_cast<std::uint8_t>(rgb)};
      cs.push_back(std::move(x));
      if (const auto* letras = !blanco && tinta != nullptr ? tinta->ligadura(ch->origin.x, ch->origin.y) : nullptr)
        leer_ligadura(*letras, cs);
    }
  }
  // An accent drawn over its letter reads as the accented character, with the letter's place,
  // style and code; the accent's own glyph goes with it. A line without accents (most, and a line
  // of millions of letters) keeps each character where it is, its own, without the joins' copies.
  if (std::ranges::none_of(cs, [](const CaracterLeido& x) { return es_acento(x.c); })) {
    for (std::size_t r = 0; r < cs.size(); ++r) {
      if (r % 4096 == 0 && cortada(corte)) return std::nullopt;
      cs[r].linea = static_cast<std::uint32_t>(numero);
      cs[r].posicion = static_cast<std::uint32_t>(r);
    }
    return salida;
  }
  std::vector<char32_t> letras;
  std::vector<types::RectPt> cajas;
  letras.reserve(cs.size());
  cajas.reserve(cs.size());
  for (const auto& x : cs) letras.push_back(x.c), cajas.push_back(x.caja);
  auto juntas = componer_acentos(letras, cajas, corte);
  if (cortada(corte)) return std::nullopt;
  std::vector<char32_t>().swap(letras);
  std::vector<types::RectPt>().swap(cajas);
  bool unidas = false;
  for (std::size_t r = 0; r < cs.size() && !unidas; ++r) unidas = juntas.de[r] != r;
  if (!unidas) {
    // No accent joined: each character stays where it is, its own.
    for (std::size_t r = 0; r < cs.size(); ++r) {
      if (r % 4096 == 0 && cortada(corte)) return std::nullopt;
      cs[r].c = juntas.c[r];
      cs[r].rect = juntas.cajas[r];
      cs[r].linea = static_cast<std::uint32_t>(numero);
      cs[r].posicion = static_cast<std::uint32_t>(r);
    }
    return salida;
  }
  std::vector<std::vector<CaracterLeido>> acentos(cs.size());
  std::vector<std::size_t> antes(cs.size(), 0);
  for (std::size_t r = 0; r < cs.size(); ++r) {
    if (juntas.de[r] == r) continue;
    acentos[juntas.de[r]].push_back(cs[r]);
    antes[juntas.de[r]] += r < juntas.de[r];
  }
  std::size_t w = 0;
  for (std::size_t r = 0; r < cs.size(); ++r) {
    if (juntas.de[r] != r) continue;
    if (w != r) cs[w] = std::move(cs[r]);
    cs[w].c = juntas.c[r];
    cs[w].rect = juntas.cajas[r];
    if (!acentos[r].empty()) {
      cs[w].acentuada = true;
      salida.acentos.push_back(
          {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(antes[r]), std::move(acentos[r])});
    }
    cs[w].linea = static_cast<std::uint32_t>(numero);
    cs[w].posicion = static_cast<std::uint32_t>(w);
    ++w;
  }
  cs.resize(w);
  return salida;
}

}  // namespace

std::optional<LecturaPagina> leer_pagina(const fz_stext_page* texto, const GlifosPagina* glifos,
                                         const mupdf::Corte* corte, const TintaPagina* tinta) {
  LecturaPagina lectura;
  for (const LineaMupdf& l : lineas_mupdf(texto)) {
    auto linea = leer_linea(l, lectura.lineas.size(), glifos, corte, tinta);
    if (!linea) return std::nullopt;
    lectura.lineas.push_back(std::move(*linea));
  }
  return lectura;
}

const AcentosDe* acentos_de(const LineaDePagina& linea, const CaracterLeido& c) {
  if (!c.acentuada) return nullptr;
  const auto a = std::ranges::lower_bound(linea.acentos, c.posicion, {}, &AcentosDe::posicion);
  return a != linea.acentos.end() && a->posicion == c.posicion ? &*a : nullptr;
}

float base_principal(std::span<const CaracterLeido> cs, float por_defecto) {
  std::unordered_map<std::int64_t, std::pair<std::size_t, float>> cuentas;  // by tenths of a point
  std::pair<std::size_t, float> mejor{0, por_defecto};
  for (const auto& c : cs) {
    if (utf8::es_blanco(c.c) || !std::isfinite(c.base)) continue;
    const auto clave = static_cast<std::int64_t>(std::round(std::clamp(double(c.base), -1e12, 1e12) * 10));
    auto& e = cuentas.try_emplace(clave, 0, c.base).first->second;
    if (++e.first > mejor.first) mejor = e;
  }
  return mejor.second;
}

}  // namespace kiv_pdf_core::editar
