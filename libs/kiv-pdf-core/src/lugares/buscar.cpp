/*
 * Finds the rectangles of one PDF page where someone could sign. buscar_lugares first takes the
 * empty signature fields, then loads the page again to collect its drawn strokes and its text. The
 * text is cut into segments, drawn lines that look like signature lines are fastened to them, and
 * lugares_de_texto turns labels and lines into places. aclarar then settles overlaps between
 * places of all sources, and descartar_solapados drops those under a stamp or ink. Coordinates are
 * in page space with y growing downward, so "above" means a smaller y.
 */
#include "lugares/buscar.hpp"

#include "formulario/texto.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "lugares/orden.hpp"
#include "lugares/palabras.hpp"
#include "lugares/recolector_trazos.hpp"
#include "mupdf/de_mupdf.hpp"
#include "types/cajas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kiv_pdf_core::lugares {

namespace {

using types::LugarFirma;
using types::RectPt;
using types::TipoLugar;

// One character with its box, its size (at least 1) and the y of its baseline.
struct CaracterLinea {
  char32_t c;
  RectPt caja;
  float tamano;
  float base;
};

// A piece of one text line. An empty `rayas` marks it as plain text, the only kind that can become
// the label beside a drawn line or the caption under one.
struct SegmentoTexto {
  std::string texto;
  std::vector<RectPt> rayas;
  RectPt caja;
};

// A horizontal line: `desde` to `hasta` along x, at height `pos`.
struct TrazoRecto {
  float desde, hasta, pos, grosor;
};

constexpr int kAncestrosMaximos = 32;

bool blanco(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
bool alfanumerico(char32_t c) { return palabras::es_alfanumerico(c); }

std::string a_utf8(std::span<const char32_t> cs) {
  std::string salida;
  for (char32_t c : cs) utf8::agregar(salida, c);
  return salida;
}

// An inverted rectangle has area 0, not a positive product of two negative sides.
// descartar_solapados relies on this when two boxes do not meet.
float area(const RectPt& r) { return std::fmax(r.x1 - r.x0, 0.0f) * std::fmax(r.y1 - r.y0, 0.0f); }

// Strict comparisons: boxes that only share an edge do not overlap.
bool solapan(const RectPt& a, const RectPt& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// A PDF rectangle (user space, corners in any order) in page space.
RectPt en_pagina(pdf_obj* rect, fz_matrix ctm) {
  // The corners are put in order first because fz_transform_rect expects a rectangle whose minimum
  // comes before its maximum.
  const auto r = mupdf::tolerante::reales_o_cero(rect, 0, 4);
  const fz_rect pdf{std::fmin(r[0], r[2]), std::fmin(r[1], r[3]), std::fmax(r[0], r[2]), std::fmax(r[1], r[3])};
  const fz_rect p = fz_transform_rect(pdf, ctm);
  return {p.x0, p.y0, p.x1, p.y1};
}

// The value under `clave` in the dictionary or its nearest ancestor through "Parent".
std::expected<pdf_obj*, mupdf::Fallo> atributo_heredado(pdf_obj* diccionario, pdf_obj* clave) {
  pdf_obj* actual = diccionario;
  // The limit on steps ends the walk when a damaged file has a Parent chain that loops. Running
  // out of steps or of ancestors gives null, not an error.
  for (int i = 0; i < kAncestrosMaximos && actual != nullptr; ++i) {
    auto valor = mupdf::llamar(pdf_dict_get, actual, clave);
    if (!valor) return std::unexpected(std::move(valor.error()));
    if (*valor != nullptr) return *valor;
    auto padre = mupdf::llamar(pdf_dict_get, actual, PDF_NAME(Parent));
    if (!padre) return std::unexpected(std::move(padre.error()));
    actual = *padre;
  }
  return nullptr;
}

// Keep the whole struct alive while using `anotaciones`: `pagina` holds the page whose dictionary
// owns it.
struct PaginaPdf {
  mupdf::Pagina pagina;
  fz_matrix ctm;
  pdf_obj* anotaciones;  // borrowed from the page dictionary; null when absent
};

std::expected<PaginaPdf, mupdf::Fallo> cargar_pagina_pdf(pdf_document* doc, std::uint32_t indice) {
  auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(indice));
  if (!pagina) return std::unexpected(std::move(pagina.error()));
  // MuPDF places the fz_page at the start of pdf_page, so the cast holds for a page loaded from a
  // PDF document.
  auto* pdf = reinterpret_cast<pdf_page*>(pagina->get());
  fz_rect caja{};
  fz_matrix ctm{};
  if (auto hecho = mupdf::llamar(pdf_page_transform, pdf, &caja, &ctm); !hecho)
    return std::unexpected(std::move(hecho.error()));
  auto annots = mupdf::llamar(pdf_dict_get, pdf->obj, PDF_NAME(Annots));
  if (!annots) return std::unexpected(std::move(annots.error()));
  return PaginaPdf{std::move(*pagina), ctm, *annots};
}

// ---------------------------------------------------------------------------------------------
// The page's empty signature fields, each a place. Any library error drops all of them.

std::expected<std::vector<LugarFirma>, mupdf::Fallo> lugares_de_campos(pdf_document* doc, std::uint32_t indice) {
  auto pagina = cargar_pagina_pdf(doc, indice);
  if (!pagina) return std::unexpected(std::move(pagina.error()));
  std::vector<LugarFirma> lugares;
  if (pagina->anotaciones == nullptr) return lugares;
  auto n = mupdf::llamar(pdf_array_len, pagina->anotaciones);
  if (!n) return std::unexpected(std::move(n.error()));
  for (int i = 0; i < *n; ++i) {
    auto anot = mupdf::llamar(pdf_array_get, pagina->anotaciones, i);
    if (!anot) return std::unexpected(std::move(anot.error()));
    auto nula = mupdf::llamar(pdf_is_null, *anot);
    if (!nula) return std::unexpected(std::move(nula.error()));
    if (*anot == nullptr || *nula) continue;
    auto subtipo = mupdf::llamar(pdf_dict_get, *anot, PDF_NAME(Subtype));
    if (!subtipo) return std::unexpected(std::move(subtipo.error()));
    if (!mupdf::tolerante::es_nombre(*subtipo, "Widget")) continue;
    // A widget may leave its type and value to the parent field, so FT and V are both looked up
    // through the ancestors.
    auto ft = atributo_heredado(*anot, PDF_NAME(FT));
    if (!ft) return std::unexpected(std::move(ft.error()));
    if (!mupdf::tolerante::es_nombre(*ft, "Sig")) continue;
    auto valor = atributo_heredado(*anot, PDF_NAME(V));
    if (!valor) return std::unexpected(std::move(valor.error()));
    // Only a dictionary counts as a signature. A field whose V is of another type is still offered
    // as empty.
    if (*valor != nullptr) {
      auto firmado = mupdf::llamar(pdf_is_dict, *valor);
      if (!firmado) return std::unexpected(std::move(firmado.error()));
      if (*firmado) continue;
    }
    auto rect = mupdf::llamar(pdf_dict_get, *anot, PDF_NAME(Rect));
    if (!rect) return std::unexpected(std::move(rect.error()));
    if (*rect == nullptr) continue;
    const RectPt r = en_pagina(*rect, pagina->ctm);
    // Fields under 4 points on a side, such as the zero-size ones of invisible signatures, offer
    // nowhere to sign. The negated form also drops a NaN size.
    if (!(r.x1 - r.x0 >= 4) || !(r.y1 - r.y0 >= 4)) continue;
    std::string nombre = formulario::nombre_completo(*anot);
    // The label is the last part of the full name: "contrato.pagina1.Firma" gives "Firma", and a
    // name without a dot is used whole.
    const auto punto = nombre.rfind('.');
    std::string etiqueta = punto == std::string::npos ? nombre : nombre.substr(punto + 1);
    lugares.push_back({indice, r, TipoLugar::Campo, std::move(etiqueta), std::move(nombre)});
  }
  return lugares;
}

// ---------------------------------------------------------------------------------------------
// The page's text cut into pieces of a line, each with the runs of underscores, dots or ellipses
// drawn as a line to sign on.

RectPt caja_de_letras(std::span<const CaracterLinea> cs) {
  // Starts from NaN because zeros would stretch the box to the page's origin. An empty span
  // returns the NaN box.
  RectPt c{NAN, NAN, NAN, NAN};
  for (const auto& x : cs) c = kiv_pdf_core::unir(c, x.caja);
  return c;
}

// Takes the range [desde, hasta), which must not be empty. The bottom comes from the lowest
// baseline and not from the glyph boxes, which reach down to the descenders: with the baseline at
// 700 the line ends at 701.5.
RectPt rect_de_rango(std::span<const CaracterLinea> cs, std::size_t desde, std::size_t hasta) {
  RectPt c = caja_de_letras(cs.subspan(desde, hasta - desde));
  float base = NAN;
  for (std::size_t i = desde; i < hasta; ++i) base = std::fmax(base, cs[i].base);
  c.y1 = base + 1.5f;
  return c;
}

// Trims the blanks at both ends and returns nothing when no character is left or the text runs
// vertically.
std::optional<SegmentoTexto> lineas_de_firma(std::span<const CaracterLinea> cs) {
  while (!cs.empty() && blanco(cs.front().c)) cs = cs.subspan(1);
  while (!cs.empty() && blanco(cs.back().c)) cs = cs.first(cs.size() - 1);
  if (cs.empty()) return std::nullopt;
  SegmentoTexto s;
  s.caja = caja_de_letras(cs);
  // Three or more characters in a box over twice as tall as it is wide are taken as vertical text:
  // 10 wide and 24 tall gives 12 > 10 and is rejected. Shorter pieces are exempt, since one or two
  // narrow letters can have that shape.
  if (cs.size() >= 3 && (s.caja.y1 - s.caja.y0) / 2 > s.caja.x1 - s.caja.x0) return std::nullopt;
  for (std::size_t i = 0; i < cs.size();) {
    const char32_t c = cs[i].c;
    std::size_t j = i + 1;
    // A run holds one repeated character, so "_____....." is two runs, judged apart. The minimum
    // differs by character: five underscores make a line, but six full stops do not, as they need
    // ten.
    if (c == U'_' || c == U'.' || c == U'…') {
      while (j < cs.size() && cs[j].c == c) ++j;
      const std::size_t largo = j - i;
      const std::size_t minimo = c == U'_' ? 5 : c == U'.' ? 10 : 4;
      if (largo >= minimo) s.rayas.push_back(rect_de_rango(cs, i, j));
    }
    i = j;
  }
  for (const auto& x : cs) utf8::agregar(s.texto, x.c);
  return s;
}

// The minimum size of 1 keeps the gap limits in segmentos_de, which are multiples of it, from
// falling to zero.
CaracterLinea caracter(const fz_stext_char& ch) {
  const fz_quad& q = ch.quad;
  return {static_cast<char32_t>(ch.c),
          {std::fmin(q.ul.x, q.ll.x), std::fmin(q.ul.y, q.ur.y), std::fmax(q.ur.x, q.lr.x), std::fmax(q.ll.y, q.lr.y)},
          std::fmax(ch.size, 1.0f),
          ch.origin.y};
}

std::vector<SegmentoTexto> segmentos_de(const fz_stext_page& texto) {
  std::vector<SegmentoTexto> segmentos;
  std::vector<CaracterLinea> pieza;
  // Empties the piece even when lineas_de_firma rejects it, so that nothing carries over into the
  // next one.
  const auto cerrar = [&] {
    if (auto s = lineas_de_firma(pieza)) segmentos.push_back(std::move(*s));
    pieza.clear();
  };
  for (const fz_stext_block* b = texto.first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next) {
      std::optional<CaracterLinea> previo;
      for (const fz_stext_char* ch = l->first_char; ch != nullptr; ch = ch->next) {
        const CaracterLinea c = caracter(*ch);
        // Cuts at a gap wider than 2.5 times the size, 25 points for 10-point text, and where the
        // text jumps back to the left. Two columns set on one line thus become separate segments.
        if (previo && (c.caja.x0 - previo->caja.x1 > 2.5f * c.tamano || previo->caja.x0 > c.caja.x1)) cerrar();
        // A blank wider than twice the size separates in the same way and belongs to neither
        // piece. It still becomes `previo`, so the next gap is measured from its end.
        if (blanco(c.c) && c.caja.x1 - c.caja.x0 > 2 * c.tamano) cerrar();
        else pieza.push_back(c);
        previo = c;
      }
      cerrar();
    }
  }
  return segmentos;
}

// The text of the page's own content: annotations and widgets are left out, since MuPDF draws a
// "SIGN" placeholder into an unsigned signature widget that would read as a label.
std::expected<std::vector<SegmentoTexto>, mupdf::Fallo> texto_de_pagina(fz_page* pagina, fz_cookie* cookie) {
  auto limites = mupdf::llamar(fz_bound_page, pagina);
  if (!limites) return std::unexpected(std::move(limites.error()));
  auto texto = mupdf::llamar<mupdf::TextoEstructurado>(fz_new_stext_page, *limites);
  if (!texto) return std::unexpected(std::move(texto.error()));
  const fz_stext_options opciones{};
  auto dispositivo = mupdf::llamar<mupdf::Dispositivo>(fz_new_stext_device, texto->get(), &opciones);
  if (!dispositivo) return std::unexpected(std::move(dispositivo.error()));
  // The identity matrix keeps the text in the same coordinates as the page bounds and as the
  // strokes that buscar_lugares collects.
  auto corrido = mupdf::llamar(fz_run_page_contents, pagina, dispositivo->get(), fz_identity, cookie);
  // The device is closed even after a failed run, before either error is returned. The run's error
  // is the one reported if both fail.
  auto cerrado = mupdf::llamar(fz_close_device, dispositivo->get());
  if (!corrido) return std::unexpected(std::move(corrido.error()));
  if (!cerrado) return std::unexpected(std::move(cerrado.error()));
  return segmentos_de(*texto->get());
}

// ---------------------------------------------------------------------------------------------
// Drawn horizontal lines joined, kept where they can be signed on, and fastened to the label beside
// them.

std::vector<TrazoRecto> unir(const std::vector<RecolectorTrazos::Horizontal>& horizontales) {
  std::vector<TrazoRecto> unidos;
  for (const auto& h : horizontales) {
    const TrazoRecto s{h.desde, h.hasta, h.y, h.grosor};
    // Strokes join when their heights differ by at most 1 and they overlap or leave a gap of at
    // most 1. For example, 100 to 200 at height 500 and 200.8 to 300 at 500.5 become 100 to 300,
    // keeping the height and thickness of the first.
    auto m = std::ranges::find_if(unidos, [&](const TrazoRecto& m) {
      return std::fabs(m.pos - s.pos) <= 1 && m.hasta + 1 >= s.desde && s.hasta + 1 >= m.desde;
    });
    if (m == unidos.end()) {
      unidos.push_back(s);
    } else {
      m->desde = std::fmin(m->desde, s.desde);
      m->hasta = std::fmax(m->hasta, s.hasta);
    }
  }
  return unidos;
}

// The segment without lines that ends just left of the line, on its height: the nearest one.
std::optional<std::size_t> etiqueta_al_lado(const TrazoRecto& l, const std::vector<SegmentoTexto>& segmentos) {
  std::optional<std::size_t> mejor;
  for (std::size_t i = 0; i < segmentos.size(); ++i) {
    // The label may run up to 2 points past the line's start and end up to 120 before it, with its
    // bottom within 6 of the line. Segments that already have a line are passed over.
    const auto& s = segmentos[i];
    if (!s.rayas.empty() || !(s.caja.x1 <= l.desde + 2) || !(l.desde - s.caja.x1 <= 120) ||
        !(std::fabs(s.caja.y1 - l.pos) <= 6))
      continue;
    // The largest right edge is the nearest to the line: for a line starting at 200, a label
    // ending at 190 beats one ending at 150. On a tie the later segment wins.
    if (!mejor || orden::total(s.caja.x1, segmentos[*mejor].caja.x1) >= 0) mejor = i;
  }
  return mejor;
}

std::vector<TrazoRecto> lineas_candidatas(const std::vector<TrazoRecto>& unidos,
                                          const std::vector<RecolectorTrazos::Vertical>& verticales, float ancho,
                                          const std::vector<SegmentoTexto>& segmentos) {
  std::vector<TrazoRecto> elegidas;
  for (const auto& l : unidos) {
    const float largo = l.hasta - l.desde;
    // On a page 595 wide this keeps lines from 50 to 357 long. Longer ones are more likely rules
    // across the page, and thicker ones bars.
    if (!(largo >= 50 && largo <= 0.6f * ancho && l.grosor <= 3)) continue;
    // A vertical stroke that meets the line within 3 points suggests a box or table border.
    const bool toca = std::ranges::any_of(verticales, [&](const RecolectorTrazos::Vertical& v) {
      return l.desde - 3 <= v.x && v.x <= l.hasta + 3 && v.desde <= l.pos + 3 && v.hasta >= l.pos - 3;
    });
    if (toca) continue;
    const auto al_lado = etiqueta_al_lado(l, segmentos);
    const bool rotulada = al_lado && etiqueta_firma(segmentos[*al_lado].texto);
    if (!rotulada) {
      // Lines with the same ends, 1 to 40 points apart, look like the rows of a table or of a
      // block for writing. A signature label beside the line outweighs that, so labelled lines
      // skip this test.
      const bool pila = std::ranges::any_of(unidos, [&](const TrazoRecto& q) {
        const float d = std::fabs(q.pos - l.pos);
        return 1 < d && d < 40 && std::fabs(q.desde - l.desde) <= 3 && std::fabs(q.hasta - l.hasta) <= 3;
      });
      if (pila) continue;
    }
    // Text resting on the line makes it an underline or a line already filled in. For a line at
    // 500 that is text whose bottom lies above 482 and up to 501.5, sharing more than 5 points of
    // width. The label beside the line reaches at most 2 points over it and so never counts.
    const bool subrayado = std::ranges::any_of(segmentos, [&](const SegmentoTexto& s) {
      return std::fmin(l.hasta, s.caja.x1) - std::fmax(l.desde, s.caja.x0) > 5 && l.pos - 18 < s.caja.y1 &&
             s.caja.y1 <= l.pos + 1.5f;
    });
    if (!subrayado) elegidas.push_back(l);
  }
  return elegidas;
}

void agregar_lineas(const RecolectorTrazos& trazos, float ancho, std::vector<SegmentoTexto>& segmentos) {
  // The candidates are all chosen before the loop changes `segmentos`, so a line fastened early
  // does not affect how the others are judged.
  for (const auto& l : lineas_candidatas(unir(trazos.horizontales), trazos.verticales, ancho, segmentos)) {
    const float t = l.pos - l.grosor / 2 - 0.5f;
    const float b = l.pos + l.grosor / 2 + 0.5f;
    const RectPt raya{l.desde, t, l.hasta, b};
    // Searched again for each line, because a label that has received one now has `rayas` and
    // cannot take a second. The next line goes to another label or stands alone.
    if (const auto i = etiqueta_al_lado(l, segmentos)) {
      auto& s = segmentos[*i];
      // The added underscores do not reach the place's label, since normalizar removes them.
      s.texto += " _____";
      s.rayas.push_back(raya);
      s.caja = {s.caja.x0, std::fmin(s.caja.y0, t), l.hasta, std::fmax(s.caja.y1, b)};
    } else {
      // Underscores alone make solo_relleno true, so lugares_de_texto will look for a caption
      // under this line.
      segmentos.push_back({"_____", {raya}, raya});
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The places the pieces of text and their lines offer.

bool solo_relleno(std::string_view texto) {
  return std::ranges::all_of(utf8::escalares(texto),
                             [](char32_t c) { return c == U' ' || c == U'.' || c == U'_' || c == U'…' || blanco(c); });
}

// Expects lower case, as only "k" is accepted as a check letter. From each hyphen it counts digits
// backwards, skipping full stops: "12.345.678-5" has eight and matches. "12345678-90" does not,
// because another digit follows the check digit.
bool es_rut(std::string_view u) {
  const auto cs = utf8::escalares(u);
  for (std::size_t i = 0; i + 1 < cs.size(); ++i) {
    if (cs[i] != U'-' || !(u_isdigit(static_cast<UChar32>(cs[i + 1])) || cs[i + 1] == U'k')) continue;
    int digitos = 0;
    for (std::size_t j = i; j > 0; --j) {
      const char32_t c = cs[j - 1];
      if (c >= U'0' && c <= U'9') ++digitos;
      else if (c != U'.') break;
    }
    if ((digitos == 7 || digitos == 8) && (i + 2 >= cs.size() || !(cs[i + 2] >= U'0' && cs[i + 2] <= U'9')))
      return true;
  }
  return false;
}

// Compares whole words and expects folded text, which is why "cedula" is listed without its
// accent.
bool palabra_de_identidad(std::string_view u) {
  static constexpr std::array<std::string_view, 9> kPalabras{"nombre", "r.u.t.", "cedula", "rut", "run",
                                                             "c.i",    "dni",    "r.u.t",  "name"};
  return std::ranges::any_of(palabras::partir(u),
                             [](const std::string& p) { return std::ranges::find(kPalabras, p) != kPalabras.end(); });
}

// Needs the original capitals. Accepts two to six words, at least two of them capitalised and the
// rest linking words: "Uno de los Tres" passes, while "Total a pagar" has one capital and fails. A
// digit, comma or hyphen in any word rejects the text.
bool nombre_de_persona(std::string_view texto) {
  static constexpr std::array<std::u32string_view, 6> kEnlaces{U"y", U"de", U"la", U"del", U"las", U"los"};
  std::vector<std::u32string> palabras;
  std::u32string actual;
  for (char32_t c : utf8::escalares(texto)) {
    if (blanco(c)) {
      if (!actual.empty()) palabras.push_back(std::exchange(actual, {}));
    } else {
      actual.push_back(c);
    }
  }
  if (!actual.empty()) palabras.push_back(actual);
  if (palabras.size() < 2 || palabras.size() > 6) return false;
  const auto mayuscula = [](const std::u32string& p) { return u_isupper(static_cast<UChar32>(p.front())) != 0; };
  if (std::ranges::count_if(palabras, mayuscula) < 2) return false;
  return std::ranges::all_of(palabras, [&](const std::u32string& p) {
    const bool letras = std::ranges::all_of(
        p, [](char32_t c) { return u_isalpha(static_cast<UChar32>(c)) || c == U'.' || c == U'\''; });
    return letras && (mayuscula(p) || std::ranges::find(kEnlaces, p) != kEnlaces.end());
  });
}

bool texto_bajo_linea(std::string_view texto) {
  if (etiqueta_firma(texto)) return true;
  const std::string u = minusculas_sin_acentos(normalizar(texto));
  // The name test gets the text before lower-casing, which would erase the capitals it counts.
  return es_rut(u) || palabra_de_identidad(u) || nombre_de_persona(normalizar(texto));
}

RectPt sobre_raya(const RectPt& r) {
  const float w = std::fmax(r.x1 - r.x0, 100.0f);
  const float h = std::fmin(60.0f, std::fmax(30.0f, 0.35f * w));
  return {r.x0, r.y1 - h, r.x0 + w, r.y1};
}

// A label with its own line gives a place on the first of its lines. A segment of filler gives one
// for each line with a fitting caption below, and a label alone gives one above its text. Other
// text with a line, such as "Fecha: _____", gives none.
std::vector<LugarFirma> lugares_de_texto(const std::vector<SegmentoTexto>& segmentos, std::uint32_t pagina) {
  std::vector<LugarFirma> lugares;
  for (const auto& s : segmentos) {
    const bool rotulado = etiqueta_firma(s.texto);
    if (rotulado && !s.rayas.empty()) {
      lugares.push_back({pagina, sobre_raya(s.rayas.front()), TipoLugar::Linea, normalizar(s.texto), std::nullopt});
    } else if (!s.rayas.empty() && solo_relleno(s.texto)) {
      for (const auto& r : s.rayas) {
        // The caption must start no higher than 1 point above the line's top and no more than 60
        // below its bottom, and share some width with it. The first match in segment order is
        // taken.
        const auto debajo = std::ranges::find_if(segmentos, [&](const SegmentoTexto& t) {
          return &t != &s && t.rayas.empty() && t.caja.y0 >= r.y0 - 1 && t.caja.y0 - r.y1 <= 60 && t.caja.x0 < r.x1 &&
                 t.caja.x1 > r.x0 && texto_bajo_linea(t.texto);
        });
        if (debajo != segmentos.end())
          lugares.push_back({pagina, sobre_raya(r), TipoLugar::Linea, normalizar(debajo->texto), std::nullopt});
      }
    } else if (rotulado) {
      // A box 45 tall, ending 2 points above the label and centred on it. A label from x 200 to
      // 240 with its top at 700 gives 150 to 290 across and 653 to 698 down. The same label may
      // also be the caption of a line, and aclarar then settles the overlap.
      const float w = std::fmax(s.caja.x1 - s.caja.x0, 140.0f);
      const float x0 = (s.caja.x0 + s.caja.x1) / 2 - w / 2;
      lugares.push_back(
          {pagina, {x0, s.caja.y0 - 47, x0 + w, s.caja.y0 - 2}, TipoLugar::Texto, normalizar(s.texto), std::nullopt});
    }
  }
  return lugares;
}

// ---------------------------------------------------------------------------------------------
// Of places that overlap, the one whose kind ranks first stays, and the places go in reading order;
// the page's stamps and ink tell where a place is already taken.

std::vector<LugarFirma> aclarar(std::vector<LugarFirma> lugares) {
  std::vector<LugarFirma*> por_tipo;
  // The pointers stay valid because `lugares` is not resized. Each one is visited once, so no
  // place is read after being moved out.
  for (auto& l : lugares) por_tipo.push_back(&l);
  orden::por_tipo(por_tipo);
  std::vector<LugarFirma> tomados;
  for (LugarFirma* l : por_tipo)
    if (std::ranges::none_of(tomados, [&](const LugarFirma& t) { return solapan(t.rect, l->rect); }))
      tomados.push_back(std::move(*l));
  orden::por_posicion(tomados);
  return tomados;
}

// Unlike lugares_de_campos, an entry that cannot be read is skipped and the others still count. If
// the page itself cannot be read, no area is taken as occupied.
std::vector<RectPt> areas_ocupadas(pdf_document* doc, std::uint32_t indice) {
  std::vector<RectPt> areas;
  auto pagina = cargar_pagina_pdf(doc, indice);
  if (!pagina || pagina->anotaciones == nullptr) return areas;
  auto n = mupdf::llamar(pdf_array_len, pagina->anotaciones);
  if (!n) return areas;
  for (int i = 0; i < *n; ++i) {
    auto anot = mupdf::llamar(pdf_array_get, pagina->anotaciones, i);
    if (!anot || *anot == nullptr) continue;
    auto subtipo = mupdf::llamar(pdf_dict_get, *anot, PDF_NAME(Subtype));
    if (!subtipo) continue;
    if (!mupdf::tolerante::es_nombre(*subtipo, "Stamp") && !mupdf::tolerante::es_nombre(*subtipo, "Ink")) continue;
    auto rect = mupdf::llamar(pdf_dict_get, *anot, PDF_NAME(Rect));
    if (!rect || *rect == nullptr) continue;
    areas.push_back(en_pagina(*rect, pagina->ctm));
  }
  return areas;
}

}  // namespace

// Going byte by byte is sound: "_" is ASCII and cannot occur inside a longer UTF-8 sequence, and
// "…" is matched whole. "Firma: _____" becomes "Firma".
std::string normalizar(std::string_view texto) {
  std::string sin;
  for (std::size_t i = 0; i < texto.size();) {
    if (texto[i] == '_') {
      ++i;
    } else if (texto.substr(i).starts_with("…")) {
      i += std::string_view("…").size();
    } else {
      sin.push_back(texto[i++]);
    }
  }
  std::string_view r = utf8::recortar_blancos(sin);
  while (!r.empty() && (r.back() == ' ' || r.back() == '.' || r.back() == ':')) r.remove_suffix(1);
  // Trimmed a second time because removing a final colon or full stop can expose a blank that is
  // not a plain space.
  return std::string(utf8::recortar_blancos(r));
}

std::string minusculas_sin_acentos(std::string_view texto) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texto.data(), static_cast<std::int32_t>(texto.size())));
  // The root locale makes the result independent of the machine's language. Under Turkish rules
  // the "I" of "FIRMA" would become a dotless letter and the word would not match.
  u.toLower(icu::Locale::getRoot());
  std::string minusculas;
  u.toUTF8String(minusculas);
  return palabras::plegar_acentos(minusculas);
}

bool etiqueta_firma(std::string_view texto) {
  const auto u = utf8::escalares(minusculas_sin_acentos(normalizar(texto)));
  // Leading signs are skipped, so "* Firma del cliente" is judged from its "f". Only the first
  // word is compared with the list, so "Por favor firma" is not a label.
  auto inicio = std::ranges::find_if(u, alfanumerico);
  const std::span<const char32_t> r(inicio, u.end());
  // More than 40 characters, counted as code points from the first letter or digit, reads as a
  // sentence and not a label.
  if (r.empty() || r.size() > 40) return false;
  const auto fin = std::ranges::find_if_not(r, alfanumerico);
  const std::string w = a_utf8(std::span<const char32_t>(r.begin(), fin));
  static constexpr std::array<std::string_view, 8> kPalabras{"sign",    "firma",    "firmas",    "signed",
                                                             "firmado", "firmante", "signature", "signatory"};
  if (std::ranges::find(kPalabras, w) != kPalabras.end()) return true;
  const std::string resto = a_utf8(r);
  // These forms are compared as prefixes because the first word of "p.p." is only "p". "pp" needs
  // a full stop, a space or the end after it, so "ppto" does not match.
  return resto.starts_with("p.p.") || resto.starts_with("p. p.") || resto.starts_with("pp.") ||
         resto.starts_with("pp ") || resto == "pp";
}

std::vector<LugarFirma> descartar_solapados(std::vector<LugarFirma> lugares, const std::vector<RectPt>& ocupadas) {
  std::erase_if(lugares, [&](const LugarFirma& p) {
    const float ap = area(p.rect);
    return std::ranges::any_of(ocupadas, [&](const RectPt& o) {
      const float m = std::fmin(area(o), ap);
      const RectPt cruce{std::fmax(o.x0, p.rect.x0), std::fmax(o.y0, p.rect.y0), std::fmin(o.x1, p.rect.x1),
                         std::fmin(o.y1, p.rect.y1)};
      const float comun = area(cruce);
      // The shared area must reach 15% of the place and 25% of the smaller of the two. On a place
      // of 200 by 60 (12000), a stamp of 60 by 40 inside it shares 2400, above 1800, and the place
      // goes; one of 30 by 30 shares 900 and it stays. Without m > 0, a place of zero area would
      // pass both tests as 0 >= 0.
      return m > 0 && comun >= 0.15f * ap && comun >= 0.25f * m;
    });
  });
  return lugares;
}

std::vector<LugarFirma> buscar_lugares(pdf_document* doc, std::uint32_t pagina, mupdf::Corte* corte) {
  // One budget for the page's two readings.
  fz_cookie* cookie = nullptr;
  if (corte != nullptr) {
    corte->empezar();
    cookie = corte->cookie();
  }
  auto campos = lugares_de_campos(doc, pagina);
  std::vector<LugarFirma> lugares = campos ? std::move(*campos) : std::vector<LugarFirma>{};

  // Stays empty when the strokes cannot be read. The text is then searched without drawn lines,
  // and the stamps are not consulted at the end.
  std::optional<RecolectorTrazos> trazos;
  auto pagina_fz = mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(pagina));
  if (pagina_fz) {
    if (auto t = recolectar_trazos(pagina_fz->get(), fz_identity, cookie)) trazos = std::move(*t);
    if (auto segmentos = texto_de_pagina(pagina_fz->get(), cookie)) {
      // Drawn lines must be added before lugares_de_texto runs, since it sees them only as `rayas`
      // of the segments.
      if (trazos)
        if (auto limites = mupdf::llamar(fz_bound_page, pagina_fz->get()))
          agregar_lineas(*trazos, limites->x1 - limites->x0, *segmentos);
      auto del_texto = lugares_de_texto(*segmentos, pagina);
      lugares.insert(lugares.end(), std::make_move_iterator(del_texto.begin()),
                     std::make_move_iterator(del_texto.end()));
    }
  }
  // Overlaps are settled before occupied places are dropped. When a stamp covers a winning place,
  // the weaker ones that overlapped it are already gone and do not return in its stead.
  lugares = aclarar(std::move(lugares));
  if (trazos) lugares = descartar_solapados(std::move(lugares), areas_ocupadas(doc, pagina));
  return lugares;
}

}  // namespace kiv_pdf_core::lugares
