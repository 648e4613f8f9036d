/*
 * Turns pictures and lines of text placed on a page into PDF objects and content operators.
 * Positions come in points with y growing downwards; matriz_pagina gives the way back to the
 * page's user space, and matriz_estampa and matriz_texto end with it. Their matrices go into
 * content text, which agregar_contenido appends after shielding it from the graphics state the old
 * content leaves. Resources take a separate path: recursos_pagina hands out a copy,
 * agregar_recurso extends it and returns the name the content must use, and the page gains nothing
 * until the caller stores that copy.
 */
#include "estampar/primitivas.hpp"
#include "mupdf/de_mupdf.hpp"

#include "firma_digital/texto.hpp"
#include "kiv_pdf_core/fuente_original/winansi.hpp"
#include "kiv_pdf_core/imagen.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kiv_pdf_core::estampar {

namespace {

fz_context* ctx() { return mupdf::contexto(); }

// fz_concat applies `a` first and `b` second, so products read left to right, from the item's own
// space to the page's.
fz_matrix producto(const fz_matrix& a, const fz_matrix& b) { return fz_concat(a, b); }

// The copy is shallow: its values are still shared with `dic`, so a nested dictionary needs its
// own copy before it is changed.
Resultado<mupdf::Objeto> copia_o_nuevo(pdf_document* doc, pdf_obj* dic) {
  if (dic != nullptr) return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, dic));
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, 4));
}

Resultado<mupdf::Objeto> flujo_nuevo(pdf_document* doc, std::string_view datos) {
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(
      fz_new_buffer_from_copied_data, reinterpret_cast<const unsigned char*>(datos.data()), datos.size()));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), static_cast<pdf_obj*>(nullptr), 0));
}

// `veces` copies of `pieza` followed by `resto`, as a new stream. A long run (an old content that
// pops or pushes far more than it should) is deflated piece by piece, so that the memory it takes
// stays small whatever the count.
Resultado<mupdf::Objeto> flujo_repetido(pdf_document* doc, std::string_view pieza, std::int64_t veces,
                                        std::string_view resto) {
  constexpr std::int64_t kCorto = 1 << 16;
  constexpr std::int64_t kTrozo = 4096;
  // A zero or negative count also comes here and yields `resto` alone; the reserve clamps it
  // because a negative value cast to size_t would be huge.
  if (veces <= kCorto) {
    std::string t;
    t.reserve(static_cast<std::size_t>(std::max<std::int64_t>(veces, 0)) * pieza.size() + resto.size());
    for (std::int64_t i = 0; i < veces; ++i) t += pieza;
    t += resto;
    return flujo_nuevo(doc, t);
  }
  std::string trozo;
  for (std::int64_t i = 0; i < kTrozo; ++i) trozo += pieza;
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return std::unexpected(EngineError(EngineError::Caso::Internal, "deflate"));
  std::vector<unsigned char> salida;
  unsigned char bloque[16384];
  const auto alimentar = [&](std::string_view datos, int final) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    // A block filled to the end means deflate may still hold output, so the loop repeats until
    // some room is left over.
    do {
      z.next_out = bloque;
      z.avail_out = sizeof bloque;
      (void)deflate(&z, final);
      salida.insert(salida.end(), bloque, bloque + (sizeof bloque - z.avail_out));
    } while (z.avail_out == 0);
  };
  // For 70000 copies, 17 full rounds cover 69632 and the last one takes the remaining 368. Lengths
  // are multiples of the piece's size, so no piece is cut.
  for (std::int64_t quedan = veces; quedan > 0; quedan -= kTrozo)
    alimentar(std::string_view(trozo).substr(0, static_cast<std::size_t>(std::min(quedan, kTrozo)) * pieza.size()),
              Z_NO_FLUSH);
  // Needed even when `resto` is empty: Z_FINISH flushes what deflate still holds and writes the
  // end of the stream.
  alimentar(resto, Z_FINISH);
  deflateEnd(&z);
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, salida.data(), salida.size()));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  auto dic = de_mupdf(mupdf::objeto_de_texto(doc, "<< /Filter /FlateDecode >>"));
  if (!dic) return std::unexpected(std::move(dic.error()));
  // The final 1 tells MuPDF that the bytes are already compressed, in agreement with the Filter
  // entry.
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_stream, doc, buffer->get(), dic->get(), 1));
}

}  // namespace

// Uses fixed notation because PDF numbers have no exponent form. Zeros are trimmed before the
// point, so 12.5000 becomes 12.5, while 100.0000 stops at the point and ends as 100. NaN and
// infinities give 0.
std::string numero_pdf(float valor) {
  if (!std::isfinite(valor)) return "0";
  char texto[64];
  const auto [fin, error] = std::to_chars(texto, texto + sizeof texto, valor, std::chars_format::fixed, 4);
  if (error != std::errc()) return "0";
  std::string salida(texto, fin);
  while (!salida.empty() && salida.back() == '0') salida.pop_back();
  while (!salida.empty() && salida.back() == '.') salida.pop_back();
  // A tiny negative such as -0.00001 prints as -0.0000 and is trimmed to -0, which must come out
  // as plain 0.
  if (salida.empty() || salida == "-0") return "0";
  return salida;
}

// Builds a literal PDF string, parentheses included, in WinAnsi bytes. A character without such a
// byte becomes a question mark instead of making the call fail.
std::string texto_winansi(std::string_view texto) {
  std::string salida = "(";
  for (char32_t c : utf8::escalares(texto)) {
    if (c == '(' || c == ')' || c == '\\') {
      salida += '\\';
      salida += static_cast<char>(c);
      continue;
    }
    const auto byte = fuente_original::byte_winansi(c);
    if (!byte) {
      salida += '?';
    } else if (*byte < 0x80) {
      salida += static_cast<char>(*byte);
    } else {
      char octal[5];
      // Padded to three digits so that a digit following in the text is not read as part of the
      // escape: é (0xE9) gives \351.
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(*byte));
      salida += octal;
    }
  }
  return salida + ')';
}

fz_matrix matriz_estampa(const types::RectPt& rect, float rotacion, const fz_matrix& pagina) {
  const float w = rect.x1 - rect.x0;
  const float h = rect.y1 - rect.y0;
  const float cx = (rect.x0 + rect.x1) / 2;
  const float cy = (rect.y0 + rect.y1) / 2;
  // PDF draws an image in the unit square with its top at y = 1, hence the negative height. For
  // the rectangle (10, 20)-(110, 70) this is {100, 0, 0, -50, 10, 70}, which sends (0, 1) to the
  // upper left corner (10, 20).
  const fz_matrix base{w, 0, 0, -h, rect.x0, rect.y1};
  fz_matrix giro = fz_identity;
  // An angle that is not finite means no rotation; others are brought into the range from 0 to
  // 360, so -90 is handled as 270.
  if (std::isfinite(rotacion)) {
    float r = std::fmod(rotacion, 360.0f);
    if (r < 0) r += 360.0f;
    if (r != 0) {
      float cos, sin;
      // Quarter turns use exact values, since the float cosine of 90 degrees is not quite zero and
      // would tilt the picture.
      if (r == 90) {
        cos = 0, sin = 1;
      } else if (r == 180) {
        cos = -1, sin = 0;
      } else if (r == 270) {
        cos = 0, sin = -1;
      } else {
        cos = std::cos(r * 0.017453292f);
        sin = std::sin(r * 0.017453292f);
      }
      // The last two terms keep the centre (cx, cy) in place. As y grows downwards, a positive
      // angle turns clockwise: at 90 the direction (1, 0) becomes (0, 1).
      giro = {cos, sin, -sin, cos, cx - cx * cos + cy * sin, cy - cx * sin - cy * cos};
    }
  }
  return producto(producto(base, giro), pagina);
}

// The size lives in this matrix, because linea_texto selects the font at size 1. The point (x, y)
// is the start of the baseline, and the negative d keeps letters upright once the page matrix
// flips y again.
fz_matrix matriz_texto(const types::TextoFecha& texto, const fz_matrix& pagina) {
  const float t = texto.tamano;
  return producto(fz_matrix{t, 0, 0, -t, texto.x, texto.y}, pagina);
}

Resultado<ImagenAgregada> agregar_imagen(pdf_document* doc, std::span<const std::uint8_t> bytes) {
  const auto corrupta = [](mupdf::Fallo f) { return EngineError(EngineError::Caso::Corrupt, "imagen de firma: " + f.mensaje); };
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, bytes.data(), bytes.size()));
  if (!buffer) return fallo(buffer);
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_buffer, buffer->get());
  if (!imagen) return std::unexpected(corrupta(std::move(imagen.error())));
  // The same cap as picture preparation, on the declared size, before anything is decoded.
  if (std::uint64_t(std::max((*imagen)->w, 0)) * std::uint64_t(std::max((*imagen)->h, 0)) > imagen::kPixelesMaximos)
    return std::unexpected(EngineError(EngineError::Caso::ImagenGrande));
  // The pixels themselves are not used: decoding here makes a damaged picture fail as Corrupt
  // before an object for it is added to the document.
  auto pixeles = mupdf::llamar<mupdf::Pixmap>(fz_get_pixmap_from_image, imagen->get(),
                                              static_cast<const fz_irect*>(nullptr), static_cast<fz_matrix*>(nullptr),
                                              static_cast<int*>(nullptr), static_cast<int*>(nullptr));
  if (!pixeles) return std::unexpected(corrupta(std::move(pixeles.error())));
  auto objeto = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_image, doc, imagen->get()));
  if (!objeto) return fallo(objeto);
  return ImagenAgregada{std::move(*objeto), (*imagen)->w, (*imagen)->h};
}

// Gives MuPDF's matrix from the page's user space to the space with its origin at the top left;
// matriz_pagina inverts it.
Resultado<fz_matrix> transformacion_pagina(pdf_document* doc, std::uint32_t indice) {
  auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(indice)));
  if (!pagina) return fallo(pagina);
  fz_rect caja{};
  fz_matrix t{};
  if (auto r = de_mupdf(mupdf::llamar(pdf_page_transform, reinterpret_cast<pdf_page*>(pagina->get()), &caja, &t)); !r)
    return fallo(r);
  return t;
}

Resultado<fz_matrix> matriz_pagina(pdf_document* doc, std::uint32_t indice) {
  auto transformacion = transformacion_pagina(doc, indice);
  if (!transformacion) return fallo(transformacion);
  const fz_matrix t = *transformacion;
  const float det = t.a * t.d - t.b * t.c;
  // Written as a negated comparison so that a NaN determinant is rejected too, before the
  // divisions below.
  if (!(std::fabs(det) >= 1e-9f)) return std::unexpected(EngineError(EngineError::Caso::Corrupt, "página sin tamaño"));
  // The inverse written out. For an unrotated 612 by 792 page with its origin at 0, t is {1, 0, 0,
  // -1, 0, 792} and so is the result: a point 100 below the top lands at y = 692.
  return fz_matrix{t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.f - t.d * t.e) / det,
                   (t.b * t.e - t.a * t.f) / det};
}

// Resources may be inherited from a parent node and shared by several pages, so the caller gets a
// copy to extend and must put it on the page itself.
Resultado<mupdf::Objeto> recursos_pagina(pdf_document* doc, pdf_obj* pagina) {
  auto heredados = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources)));
  if (!heredados) return std::unexpected(std::move(heredados.error()));
  return copia_o_nuevo(doc, *heredados);
}

Resultado<std::string> agregar_recurso(pdf_document* doc, pdf_obj* recursos, pdf_obj* categoria,
                                       std::string_view base, pdf_obj* objeto) {
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_get, recursos, categoria));
  if (!actual) return std::unexpected(std::move(actual.error()));
  // The category is copied as well, since the copy of the resources still points at the original
  // one, which other pages may use.
  auto sub = copia_o_nuevo(doc, *actual);
  if (!sub) return std::unexpected(std::move(sub.error()));
  std::string nombre(base);
  // Tries `base`, then base_2, base_3 and so on, so a name the old content draws with is not
  // redefined.
  for (int n = 2;; ++n) {
    auto ocupado = de_mupdf(mupdf::llamar(pdf_dict_gets, sub->get(), nombre.c_str()));
    if (!ocupado) return std::unexpected(std::move(ocupado.error()));
    if (*ocupado == nullptr) break;
    nombre = std::string(base) + "_" + std::to_string(n);
  }
  auto copia = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_deep_copy_obj, objeto));
  if (!copia) return std::unexpected(std::move(copia.error()));
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_puts, sub->get(), nombre.c_str(), copia->get())); !r)
    return std::unexpected(std::move(r.error()));
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, recursos, categoria, sub->get())); !r)
    return std::unexpected(std::move(r.error()));
  return nombre;
}

Resultado<void> agregar_contenido(pdf_document* doc, pdf_obj* pagina, std::string_view contenido) {
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_get, pagina, PDF_NAME(Contents)));
  if (!actual) return std::unexpected(std::move(actual.error()));
  pdf_obj* contents = *actual;
  std::vector<pdf_obj*> viejos;
  if (pdf_is_array(ctx(), contents)) {
    const int n = pdf_array_len(ctx(), contents);
    for (int i = 0; i < n; ++i) {
      // An element that is null or cannot be fetched is left out of the new array.
      auto elemento = mupdf::llamar(pdf_array_get, contents, i);
      if (elemento && *elemento != nullptr) viejos.push_back(*elemento);
    }
  } else if (contents != nullptr && !pdf_is_null(ctx(), contents)) {
    viejos.push_back(contents);
  }

  // The old content may leave q's open or pop more than it pushed: enough q's before it and Q's
  // after it bring the new content back to the page's initial state. A stream that cannot be
  // read draws nothing and counts nothing.
  mupdf::ProfundidadQ profundidad;
  // One counter runs through the streams in order, because a q opened in one may be closed in a
  // later one.
  for (pdf_obj* viejo : viejos)
    if (pdf_is_stream(ctx(), viejo)) (void)mupdf::contar_q(viejo, profundidad);
  // One q beyond the deepest pop keeps the initial state saved underneath. Old content "Q Q q" has
  // minimum -2 and net -1: three q's go before it and two Q's after, taking the depth 3, 1, 2, 0.
  const std::int64_t abiertas = 1 - profundidad.minima;
  const std::int64_t cerrar = abiertas + profundidad.neta;

  auto antes = flujo_repetido(doc, "q\n", abiertas, "");
  if (!antes) return std::unexpected(std::move(antes.error()));
  auto despues = flujo_repetido(doc, "Q\n", cerrar, contenido);
  if (!despues) return std::unexpected(std::move(despues.error()));
  // A new array is built rather than extending the old one, and the page changes only in the last
  // step, so an earlier failure leaves its Contents as they were.
  auto arreglo = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_array, doc, static_cast<int>(viejos.size()) + 2));
  if (!arreglo) return std::unexpected(std::move(arreglo.error()));
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), antes->get())); !r) return r;
  for (pdf_obj* viejo : viejos)
    if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), viejo)); !r) return r;
  if (auto r = de_mupdf(mupdf::llamar(pdf_array_push, arreglo->get(), despues->get())); !r) return r;
  return de_mupdf(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Contents), arreglo->get()));
}

// `fuente` must be the resource name of a font with WinAnsi encoding. The q and Q pair keeps the
// black fill and the font from reaching what follows.
std::string linea_texto(std::string_view fuente, const fz_matrix& matriz, std::string_view texto) {
  return "q 0 g BT /" + std::string(fuente) + " 1 Tf " + firma_digital::texto_matriz(matriz) + " Tm " +
         texto_winansi(texto) + " Tj ET Q\n";
}

}  // namespace kiv_pdf_core::estampar
