#include "editar/tramos.hpp"

#include "editar/acentos.hpp"
#include "editar/lineas_mupdf.hpp"

#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using contenido::cadena_hex;
using contenido::numero_pdf;

struct LineaPagina {
  std::vector<LetraLeida> letras;
  std::vector<types::RectPt> cajas;
  std::u32string texto;
};

// How far the page moves on after a glyph whose font gives it no width: to the next character
// on its baseline (with `palabra`, only a character of its word), or, at the end of its line (or
// word), as far as the glyph before it did.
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

// The size a glyph's advance runs by and its height over it. MuPDF gives one size, the square
// root of the text matrix's area, which for a font scaled across only (xdvipdfmx's extended
// fonts, Tz) is neither: its box is as wide as the glyph's width at the size across and as tall
// as the font's ascender to descender at the size up. The two are taken only when both agree.
void tamanos(const fz_stext_char& ch, const std::optional<CodigoGlifo>& codigo, LetraLeida& letra) {
  letra.tamano = ch.size;
  letra.alto = 1;
  if (ch.font == nullptr || !codigo || !(codigo->ancho > 0) || !(ch.size > 0)) return;
  fz_context* ctx = mupdf::contexto();
  const float em = fz_font_ascender(ctx, ch.font) - fz_font_descender(ctx, ch.font);
  const fz_quad& q = ch.quad;
  const float ancho = std::hypot(q.ur.x - q.ul.x, q.ur.y - q.ul.y);
  const float alto = std::hypot(q.ll.x - q.ul.x, q.ll.y - q.ul.y);
  if (!(em > 0)) return;
  const float a_lo_ancho = ancho / (codigo->ancho / 1000 * ch.size);  // across over the mean
  const float a_lo_alto = alto / (em * ch.size);                       // up over the mean
  if (!std::isfinite(a_lo_ancho) || !std::isfinite(a_lo_alto) || std::fabs(a_lo_ancho - 1) < 0.02f ||
      std::fabs(a_lo_ancho * a_lo_alto - 1) > 0.03f || a_lo_ancho < 0.5f || a_lo_ancho > 2)
    return;
  // Rounded, so that the glyphs of one run share it.
  const float escala = std::round(a_lo_ancho / a_lo_alto * 100) / 100;  // across over up
  letra.tamano = ch.size * std::sqrt(escala);
  letra.alto = 1 / escala;
}

// A line of the structured text, every character with its box and, with `glifos`, its code.
LineaPagina leer(const LineaMupdf& l, const GlifosPagina* glifos) {
  fz_context* ctx = mupdf::contexto();
  LineaPagina salida;
  // The last glyph whose code is known, while the characters after it may still be its own.
  const fz_stext_char* con_codigo = nullptr;
  float fin = 0;  // where that glyph ends
  float empuje = 0;
  for (const fz_stext_line* parte : l.partes) {
    for (const fz_stext_char* ch = parte->first_char; ch != nullptr; ch = ch->next) {
      if (!utf8::es_escalar(ch->c)) continue;
      LetraLeida letra;
      letra.c = glifos != nullptr ? glifos->leido(*ch) : static_cast<char32_t>(ch->c);
      // As the block reader sees it: a Type 3 glyph MuPDF gives no width runs to the next one.
      const fz_quad& q = ch->quad;
      const bool sin_ancho = !utf8::es_blanco(letra.c) && ch->font != nullptr && ch->font->t3procs != nullptr &&
                             q.ur.x == q.ul.x && q.ur.y == q.ul.y && q.lr.x == q.ll.x;
      const float avance = sin_ancho ? (empuje = empuje_de(*ch, empuje)) : 0;
      if (glifos != nullptr && !utf8::es_blanco(letra.c)) {
        letra.codigo = glifos->en(ch->font, ch->origin.x, ch->origin.y, static_cast<char32_t>(ch->c));
        tamanos(*ch, letra.codigo, letra);
        if (letra.codigo) {
          if (letra.codigo->ancho == 0 && sin_ancho) letra.empuje = empuje_de(*ch, avance, true);
          con_codigo = ch;
          fin = ch->origin.x + (letra.codigo->ancho + letra.empuje) / 1000 * letra.tamano;
        } else if (con_codigo != nullptr && ch->font == con_codigo->font &&
                   std::fabs(ch->origin.y - con_codigo->origin.y) <= 0.01f * std::fmax(std::fabs(ch->size), 1.0f)) {
          // A ligature's further letters lie within its glyph, or at its end with no width (where
          // MuPDF's advance, from the font program, may differ from the width the font's
          // dictionary gives the code by a few hundredths of a point).
          const float holgura = 0.02f * std::fmax(std::fabs(ch->size), 1.0f);
          letra.ligada = ch->origin.x >= con_codigo->origin.x &&
                         (ch->origin.x < fin - 0.01f || (ch->quad.ur.x == ch->quad.ul.x && ch->origin.x <= fin + holgura));
        }
        // A mirrored glyph ends where its origin is: nothing after it is its own.
        if ((!letra.codigo && !letra.ligada) || espejada(ch->quad)) con_codigo = nullptr;
      } else {
        con_codigo = nullptr;
      }
      if (ch->font != nullptr) letra.fuente = fz_font_name(ctx, ch->font);
      if (letra.alto == 1) letra.tamano = ch->size;
      letra.base = ch->origin.y;
      letra.espejo = espejada(ch->quad);
      types::RectPt caja = caja_de(ch->quad);
      if (sin_ancho) caja.x1 += avance / 1000 * std::fabs(ch->size);
      letra.medio = (caja.y0 + caja.y1) / 2;
      letra.x0 = caja.x0, letra.x1 = caja.x1;
      const auto rgb = static_cast<std::uint32_t>(ch->color) & 0xFFFFFF;
      letra.color = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)};
      salida.texto += letra.c;
      salida.letras.push_back(std::move(letra));
      salida.cajas.push_back(caja);
    }
  }
  return salida;
}

// The accents of the line joined to their letters as the block reader joins them: each letter
// keeps its own glyph's box and code, its accents with it.
void unir_acentos(LineaPagina& l) {
  std::vector<char32_t> cs;
  for (const auto& x : l.letras) cs.push_back(x.c);
  const auto juntas = componer_acentos(cs, l.cajas);
  std::vector<std::vector<LetraLeida>> acentos(l.letras.size());
  bool alguno = false;
  std::vector<std::size_t> antes(l.letras.size(), 0);
  for (std::size_t r = 0; r < l.letras.size(); ++r) {
    if (juntas.de[r] == r) continue;
    acentos[juntas.de[r]].push_back(l.letras[r]);
    antes[juntas.de[r]] += r < juntas.de[r];
    alguno = true;
  }
  if (!alguno) return;
  LineaPagina unida;
  for (std::size_t r = 0; r < l.letras.size(); ++r) {
    if (juntas.de[r] != r) continue;
    LetraLeida letra = std::move(l.letras[r]);
    letra.c = juntas.c[r];
    letra.acentos = std::move(acentos[r]);
    letra.acentos_antes = antes[r];
    unida.texto += letra.c;
    unida.letras.push_back(std::move(letra));
    unida.cajas.push_back(juntas.cajas[r]);
  }
  l = std::move(unida);
}

bool cerca(const types::RectPt& a, const types::RectPt& b) {
  const auto c = [](float x, float y) { return std::fabs(x - y) <= 0.05f; };
  return c(a.x0, b.x0) && c(a.y0, b.y0) && c(a.x1, b.x1) && c(a.y1, b.y1);
}

std::string en_utf8(char32_t c) {
  std::string s;
  utf8::agregar(s, c);
  return s;
}

// What measuring and encoding need of one character in its font.
float ancho_letra(const FuenteTrabajo& f, char32_t c, float tamano) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->fuente.ancho_texto(en_utf8(c), tamano);
  return contenido::ancho_texto_fuente(std::get<FuenteSustituta>(f).fuente.get(), en_utf8(c), tamano);
}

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
  if (l.hueco) return *l.hueco;
  if (l.ligada) return 0;
  if (l.codigo) return (l.previo + l.codigo->ancho + l.empuje) / 1000 * l.tamano;
  const FuenteTrabajo& f = t.fuentes.at(l.fuente);
  return l.c == U' ' ? ancho_espacio(f, l.tamano) : ancho_letra(f, l.c, l.tamano);
}

// A line of the layout: letters [desde, hasta) of the job, blanks at its ends left out.
struct Renglon {
  std::size_t desde = 0, hasta = 0;
  float ancho = 0;
  bool fin_parrafo = false;
  std::optional<float> inicio;  // where the page began this line, when it is the page's
};

// How far right of the block's edge a line the page began at `inicio` starts.
float sangria(const TrabajoTramos& t, std::optional<float> inicio) {
  if (!inicio || !std::isfinite(*inicio) || (t.alineacion != Alineacion::Izquierda && t.alineacion != Alineacion::Justificada))
    return 0;
  return std::clamp(*inicio - t.x, 0.0f, std::fmax(t.ancho, 0.0f));
}

// Words fill each line up to the width; where the page broke a line (`salto`) the layout breaks
// again as long as the line being filled began where one of the page's did and holds about as
// much as the page's: a changed word moves the lines after it only when it no longer fits, and
// once a break falls where the page's did, the lines after it are the page's again. A line kept
// so may be wider than the column by a third of its spaces, which are shrunk to fit.
std::vector<Renglon> cortar(const TrabajoTramos& t) {
  const float w = std::fmax(t.ancho_corte, 1.0f) + 0.01f;
  std::vector<Renglon> renglones;
  const auto& ls = t.letras;
  std::size_t i = 0;
  Renglon actual{0, 0, 0, false};
  bool vacio = true;
  bool propia = true;    // the line being filled began where a line of the page began
  float espacios = 0;    // blanks waiting between the line and its next word
  float blancos = 0;     // the blanks within the line
  while (i < ls.size()) {
    if (ls[i].c == U'\n') {
      actual.fin_parrafo = true;
      renglones.push_back(actual);
      ++i;
      actual = {i, i, 0, false};
      vacio = true, espacios = 0, blancos = 0, propia = true;
      continue;
    }
    if (ls[i].c == U' ') {
      if (!vacio) espacios += ancho(t, ls[i]);
      ++i;
      continue;
    }
    std::size_t fin = i;
    float palabra = 0;
    while (fin < ls.size() && ls[fin].c != U' ' && ls[fin].c != U'\n') palabra += ancho(t, ls[fin++]);
    const float holgura = propia ? (blancos + espacios) / 3 : 0;
    if (vacio) {
      actual = {i, fin, palabra, false, propia ? ls[i].inicio : std::nullopt};
      vacio = false;
    } else if (ls[i].salto && propia && actual.ancho >= 0.9f * *ls[i].salto) {
      renglones.push_back(actual);
      actual = {i, fin, palabra, false, ls[i].inicio};
      blancos = 0;
    } else if (actual.ancho + espacios + palabra <= w - sangria(t, actual.inicio) + holgura) {
      actual.hasta = fin;
      actual.ancho += espacios + palabra;
      blancos += espacios;
    } else {
      renglones.push_back(actual);
      propia = ls[i].salto.has_value();
      actual = {i, fin, palabra, false, propia ? ls[i].inicio : std::nullopt};
      blancos = 0;
    }
    espacios = 0;
    i = fin;
  }
  actual.fin_parrafo = true;
  renglones.push_back(actual);
  return renglones;
}

struct Corrida {
  std::size_t fuente;
  float tamano, alto, subida;
  types::Color color;
  bool operator==(const Corrida&) const = default;
};

}  // namespace

std::optional<std::vector<std::vector<LetraLeida>>> letras_de_lineas(const fz_stext_page* texto,
                                                                     const BloqueTexto& bloque,
                                                                     const GlifosPagina* glifos) {
  std::vector<LineaPagina> pagina;
  for (const LineaMupdf& l : lineas_mupdf(texto)) {
    pagina.push_back(leer(l, glifos));
    unir_acentos(pagina.back());
  }
  // A line of the block is a run of characters of one line of the page (all of it, or the part
  // a block holds): the same text over the same box. A search beyond this much work (a hostile
  // page) is not made: the block is then rewritten whole in its own font.
  std::size_t letras = 0;
  for (const auto& p : pagina) letras += p.letras.size();
  if (letras * bloque.lineas.size() > 50'000'000) return std::nullopt;
  std::vector<std::vector<LetraLeida>> salida;
  for (const auto& linea : bloque.lineas) {
    std::u32string buscado;
    for (char32_t c : utf8::escalares(linea.texto)) buscado += c;
    std::optional<std::vector<LetraLeida>> hallada;
    for (const auto& p : pagina) {
      for (auto pos = p.texto.find(buscado); !buscado.empty() && pos != std::u32string::npos && !hallada;
           pos = p.texto.find(buscado, pos + 1)) {
        types::RectPt caja = p.cajas[pos];
        for (std::size_t i = pos; i < pos + buscado.size(); ++i) caja = unir(caja, p.cajas[i]);
        if (cerca(caja, linea.rect))
          hallada.emplace(p.letras.begin() + static_cast<std::ptrdiff_t>(pos),
                          p.letras.begin() + static_cast<std::ptrdiff_t>(pos + buscado.size()));
      }
      if (hallada) break;
    }
    if (!hallada) return std::nullopt;
    salida.push_back(std::move(*hallada));
  }
  return salida;
}

float base_principal(std::span<const LetraLeida> linea, float por_defecto) {
  std::map<long, std::pair<int, float>> cuentas;
  for (const auto& l : linea) {
    if (utf8::es_blanco(l.c) || !std::isfinite(l.base)) continue;
    auto& c = cuentas[std::lround(l.base * 10)];
    if (c.first++ == 0) c.second = l.base;
  }
  int mejor = 0;
  float base = por_defecto;
  for (const auto& [clave, c] : cuentas)
    if (c.first > mejor) mejor = c.first, base = c.second;
  return base;
}

std::vector<std::string> palabras_de(std::string_view texto) {
  std::vector<std::string> palabras;
  std::string actual;
  for (char32_t c : utf8::escalares(texto)) {
    if (utf8::es_blanco(c)) {
      if (!actual.empty()) palabras.push_back(std::move(actual));
      actual.clear();
    } else {
      utf8::agregar(actual, c);
    }
  }
  if (!actual.empty()) palabras.push_back(std::move(actual));
  return palabras;
}

std::vector<Origen> emparejar_palabras(std::span<const std::string> viejo, std::span<const std::string> nuevo) {
  const std::size_t n = viejo.size(), m = nuevo.size();
  std::vector<Origen> salida(m);
  if (m == 0) return salida;
  // Longest common subsequence of the words; a block of thousands of words is matched by place.
  std::vector<std::pair<std::size_t, std::size_t>> pares;
  if (n > 0 && n * m <= 4'000'000) {
    std::vector<std::uint32_t> tabla((n + 1) * (m + 1), 0);
    const auto en = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return tabla[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        en(i, j) = viejo[i] == nuevo[j] ? en(i + 1, j + 1) + 1 : std::max(en(i + 1, j), en(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (viejo[i] == nuevo[j]) pares.emplace_back(i++, j++);
      else if (en(i + 1, j) >= en(i, j + 1)) ++i;
      else ++j;
    }
  }
  for (const auto& [i, j] : pares) salida[j] = {i, true};
  // The gaps between kept words: a changed word takes the old word at its place in the gap.
  std::size_t vi = 0, nj = 0;
  std::optional<std::size_t> anterior;
  pares.emplace_back(n, m);
  for (const auto& [i, j] : pares) {
    for (std::size_t k = nj; k < j; ++k) {
      if (i > vi) salida[k] = {std::min(vi + (k - nj), i - 1), false};
      else if (anterior) salida[k] = {*anterior, false};
      else if (i < n) salida[k] = {i, false};
    }
    if (i < n) anterior = i;
    vi = i + 1, nj = j + 1;
  }
  return salida;
}

std::size_t renglones_de(const TrabajoTramos& t) { return cortar(t).size(); }

namespace {

// The small letter of a capital (Latin letters of ASCII and Latin-1), none for another character.
std::optional<char32_t> minuscula_de(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return std::nullopt;
}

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
  const auto m = minuscula_de(l.c);
  const auto mayor = mayores.find(l.fuente);
  if (!m || mayor == mayores.end() || !(l.tamano < 0.9f * mayor->second)) return std::nullopt;
  return m;
}

}  // namespace

std::string escribir_tramos(const TrabajoTramos& t, std::span<const std::string> nombres, bool& sin_letra) {
  std::string salida = "BT\n";
  std::map<std::size_t, float> mayores;
  if (t.deletrear) mayores = mayores_de(t);
  const auto renglones = cortar(t);
  std::optional<Corrida> vigente;
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    const Renglon& r = renglones[n];
    if (r.desde >= r.hasta) continue;
    std::size_t espacios = 0;
    for (std::size_t i = r.desde; i < r.hasta; ++i) espacios += t.letras[i].c == U' ';
    const float dentro = sangria(t, r.inicio);
    auto [x, extra] = colocar(t.alineacion, t.x + dentro, t.ancho - dentro, r.ancho, espacios, r.fin_parrafo);
    // A line the layout kept as the page broke it, a little wider than the block (or the room a
    // one-line block may grow into, a point short of its cut width): its spaces shrink to fit.
    const float cabe = std::fmax(t.ancho, t.ancho_corte - 1) - dentro;
    if (espacios > 0 && r.ancho > cabe) extra = std::fmin(extra, (cabe - r.ancho) / static_cast<float>(espacios));
    const float y = static_cast<float>(n) * t.interlineado + t.base;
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
      const LetraTramo& l = t.letras[i];
      const Corrida c{l.fuente, l.tamano, l.alto, l.subida, l.color};
      if (!vigente || !(*vigente == c)) {
        cerrar();
        if (l.alto != alto) alto = l.alto, salida += matriz(pluma);
        if (!vigente || vigente->fuente != c.fuente || vigente->tamano != c.tamano)
          salida += "/" + nombres[c.fuente] + " " + numero_pdf(c.tamano) + " Tf ";
        if (!vigente || vigente->subida != c.subida || vigente->alto != c.alto) salida += numero_pdf(c.subida / c.alto) + " Ts ";
        if (!vigente || vigente->color != c.color) salida += texto_color(c.color) + " rg";
        salida += "\n";
        vigente = c;
      }
      const FuenteTrabajo& f = t.fuentes.at(l.fuente);
      float ajuste = 0;
      if (l.c == U' ' && l.hueco) {
        ajuste = *l.hueco + extra;
      } else if (l.c == U' ') {
        bool nada = false;
        const auto* propia = std::get_if<FuentePropia>(&f);
        const auto codigo = propia != nullptr && !propia->fuente.ancho_espacio() ? std::nullopt : codigo_letra(f, U' ', nada);
        if (codigo && !nada) tramo += *codigo;
        else ajuste = ancho_espacio(f, l.tamano);
        ajuste += extra;
      } else if (l.ligada) {
      } else if (l.codigo && l.espejo) {
        // Drawn leftwards from its origin at its right edge, then the line goes on upright.
        cerrar();
        const std::string derecha = numero_pdf(pluma + l.codigo->ancho / 1000 * l.tamano);
        std::string codigo;
        if (l.codigo->tipo == fuente_original::TipoFuente::Cid) codigo += static_cast<char>((l.codigo->codigo >> 8) & 0xFF);
        codigo += static_cast<char>(l.codigo->codigo & 0xFF);
        salida += "-1 0 0 " + numero_pdf(-alto) + " " + derecha + " " + numero_pdf(y) + " Tm " + cadena_hex(codigo) + " Tj\n";
        salida += matriz(pluma + ancho(t, l));
      } else if (l.codigo) {
        std::string letras;
        for (std::size_t k = i + 1; t.deletrear && k < r.hasta && t.letras[k].ligada; ++k)
          utf8::agregar(letras, t.letras[k].c);
        const auto pequena = t.deletrear ? versalita(l, mayores) : std::nullopt;
        if (!letras.empty() || pequena) {
          cerrar();
          salida += "/Span <</ActualText " + contenido::texto_pdf(en_utf8(pequena.value_or(l.c)) + letras) + ">> BDC\n";
          en_span = true;
        }
        if (l.previo != 0) {
          cerrar_tramo();
          arreglo += (arreglo.empty() ? "" : " ") + numero_pdf(-l.previo);
        }
        if (l.codigo->tipo == fuente_original::TipoFuente::Cid) tramo += static_cast<char>((l.codigo->codigo >> 8) & 0xFF);
        tramo += static_cast<char>(l.codigo->codigo & 0xFF);
        ajuste = l.empuje / 1000 * l.tamano;
      } else if (auto codigo = codigo_letra(f, l.c, sin_letra)) {
        tramo += *codigo;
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
