#include "editar/lineas_mupdf.hpp"

#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace kiv_pdf_core::editar {

namespace {

bool blanco(int c) { return !utf8::es_escalar(c) || utf8::es_blanco(static_cast<char32_t>(c)); }

// A line whose visible glyphs all run right to left; its largest size.
bool solo_espejadas(const fz_stext_line& l, float& tamano) {
  bool alguna = false;
  for (const fz_stext_char* ch = l.first_char; ch != nullptr; ch = ch->next) {
    if (blanco(ch->c)) continue;
    if (!espejada(ch->quad)) return false;
    alguna = true;
    tamano = std::fmax(tamano, std::fabs(ch->size));
  }
  return alguna;
}

// Whether `despues` continues `antes` on its baseline: it starts within `antes` or right after
// it, and the two share most of their height.
bool sigue(const fz_rect& antes, const fz_rect& despues, float tamano) {
  if (!(despues.x0 >= antes.x0 - 0.01f && despues.x0 <= antes.x1 + 0.25f * tamano)) return false;
  const float comun = std::fmin(antes.y1, despues.y1) - std::fmax(antes.y0, despues.y0);
  const float menor = std::fmin(antes.y1 - antes.y0, despues.y1 - despues.y0);
  return menor > 0 && comun >= 0.5f * menor;
}

}  // namespace

bool espejada(const fz_quad& q) {
  const float w = q.ul.x - q.ur.x;
  return w > 0 && std::fabs(q.ur.y - q.ul.y) <= 0.1f * w;
}

std::vector<LineaMupdf> lineas_mupdf(const fz_stext_page* texto) {
  std::vector<LineaMupdf> salida;
  bool ultima_espejada = false;  // the last part of the last line is mirrored glyphs only
  std::size_t numero = 0;
  for (const fz_stext_block* b = texto->first_block; b != nullptr; b = b->next, ++numero) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) {
      ultima_espejada = false;  // text on either side of a picture is not one line
      continue;
    }
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next) {
      float tamano = 0;
      const bool espejo = solo_espejadas(*l, tamano);
      if (!salida.empty() && (espejo || ultima_espejada)) {
        LineaMupdf& actual = salida.back();
        const fz_stext_line& antes = *actual.partes.back();
        if (ultima_espejada) solo_espejadas(antes, tamano);
        if (sigue(antes.bbox, l->bbox, tamano)) {
          actual.partes.push_back(l);
          if (actual.bloques.back() != numero) actual.bloques.push_back(numero);
          ultima_espejada = espejo;
          continue;
        }
      }
      salida.push_back({{l}, numero, {numero}});
      ultima_espejada = espejo;
    }
  }
  return salida;
}

}  // namespace kiv_pdf_core::editar
