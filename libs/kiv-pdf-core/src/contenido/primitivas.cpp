/*
 * Builds the pieces that page content is made of: number and string syntax, placement matrices,
 * picture objects and resource entries. The matrix from matriz_pagina is the `pagina` that
 * matriz_estampa and matriz_texto expect, and their result is what linea_texto writes.
 * recursos_pagina and agregar_recurso work as a pair, the first giving a dictionary that may be
 * changed and the second a name in it for the content to use. Nothing is remembered between calls,
 * and failures come back as values in Resultado.
 */
#include "contenido/primitivas.hpp"
#include "mupdf/de_mupdf.hpp"

#include "contenido/texto.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/imagen.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace kiv_pdf_core::contenido {

namespace {

// fz_concat applies `a` first and `b` second, so nested calls read in the order in which a point
// is carried.
fz_matrix producto(const fz_matrix& a, const fz_matrix& b) { return fz_concat(a, b); }

// The copy is one level deep: its entries may be replaced, but the values inside are still shared
// with the source and must not be edited in place. The 4 is only an initial capacity.
Resultado<mupdf::Objeto> copia_o_nuevo(pdf_document* doc, pdf_obj* dic) {
  if (dic != nullptr) return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_copy_dict, dic));
  return de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_new_dict, doc, 4));
}

}  // namespace

std::string numero_pdf(float valor) {
  // to_chars would write "inf" or "nan", which are not PDF numbers.
  if (!std::isfinite(valor)) return "0";
  // The largest float has 39 integer digits; with a sign, the point and four decimals that is 45
  // characters, so 64 is enough.
  char texto[64];
  const auto [fin, error] = std::to_chars(texto, texto + sizeof texto, valor, std::chars_format::fixed, 4);
  if (error != std::errc()) return "0";
  // The point stops the loop over zeros, so whole numbers keep their own: 100 goes "100.0000",
  // "100.", "100", and 12.5 goes "12.5000", "12.5".
  std::string salida(texto, fin);
  while (!salida.empty() && salida.back() == '0') salida.pop_back();
  while (!salida.empty() && salida.back() == '.') salida.pop_back();
  // A tiny negative such as -0.00001 is written "-0.0000" and trimmed to "-0", which becomes "0"
  // here.
  if (salida.empty() || salida == "-0") return "0";
  return salida;
}

std::string texto_winansi(std::string_view texto) {
  std::string salida = "(";
  for (char32_t c : utf8::escalares(texto)) {
    // Parentheses delimit the literal and the backslash starts an escape, so all three are escaped
    // even when the parentheses balance.
    if (c == '(' || c == ')' || c == '\\') {
      salida += '\\';
      salida += static_cast<char>(c);
      continue;
    }
    const auto byte = byte_winansi(c);
    if (!byte) {
      salida += '?';
    } else if (*byte < 0x80) {
      salida += static_cast<char>(*byte);
    } else {
      // Three digits are written so that a digit following in the text is not read as part of the
      // escape; é is 0xE9, giving \351. The fifth char holds the terminating NUL.
      char octal[5];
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
  // Picture space has y upward and page space y downward, hence -h: (0,0) lands on the bottom-left
  // corner (x0, y1) and (1,1) on the top-right (x1, y0).
  const fz_matrix base{w, 0, 0, -h, rect.x0, rect.y1};
  fz_matrix giro = fz_identity;
  if (std::isfinite(rotacion)) {
    // fmod keeps the sign, so -90 becomes 270 here and 450 becomes 90. A rotation that is not
    // finite leaves the stamp unturned.
    float r = std::fmod(rotacion, 360.0f);
    if (r < 0) r += 360.0f;
    if (r != 0) {
      float cos, sin;
      // Quarter turns use exact values, because the float cosine of 90 degrees is not quite zero
      // and would leave the stamp slightly skewed.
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
      // The last two terms are chosen so that (cx, cy) maps to itself. With y downward, a positive
      // sine turns clockwise.
      giro = {cos, sin, -sin, cos, cx - cx * cos + cy * sin, cy - cx * sin - cy * cos};
    }
  }
  return producto(producto(base, giro), pagina);
}

fz_matrix matriz_texto(const types::TextoFecha& texto, const fz_matrix& pagina) {
  const float t = texto.tamano;
  // Size 12 at (100, 200) carries the glyph point (0, 1) to (100, 188), twelve points above the
  // baseline.
  return producto(fz_matrix{t, 0, 0, -t, texto.x, texto.y}, pagina);
}

fz_rect caja_transformada(const fz_matrix& m, const std::array<fz_point, 4>& esquinas) {
  // Starting inside out lets the first corner set all four sides.
  fz_rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (fz_point p : esquinas) {
    const fz_point q = fz_transform_point(p, m);
    r.x0 = std::min(r.x0, q.x), r.y0 = std::min(r.y0, q.y);
    r.x1 = std::max(r.x1, q.x), r.y1 = std::max(r.y1, q.y);
  }
  return r;
}

Resultado<ImagenAgregada> agregar_imagen(pdf_document* doc, std::span<const std::uint8_t> bytes) {
  const auto corrupta = [](mupdf::Fallo) {
    return EngineError(EngineError::Caso::Corrupt, "imagen de firma: " + std::string(imagen::kImagenIlegible));
  };
  // The bytes are copied, so the caller's span need not outlive this call.
  auto buffer = de_mupdf(mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, bytes.data(), bytes.size()));
  if (!buffer) return fallo(buffer);
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_buffer, buffer->get());
  if (!imagen) return std::unexpected(corrupta(std::move(imagen.error())));
  // The same cap as picture preparation, on the declared size, before anything is decoded.
  if (std::uint64_t(std::max((*imagen)->w, 0)) * std::uint64_t(std::max((*imagen)->h, 0)) > imagen::kPixelesMaximos)
    return std::unexpected(EngineError(EngineError::Caso::ImagenGrande));
  // The pixels are thrown away; decoding here makes damaged data fail before anything is added to
  // `doc`.
  auto pixeles = mupdf::llamar<mupdf::Pixmap>(fz_get_pixmap_from_image, imagen->get(),
                                              static_cast<const fz_irect*>(nullptr), static_cast<fz_matrix*>(nullptr),
                                              static_cast<int*>(nullptr), static_cast<int*>(nullptr));
  if (!pixeles) return std::unexpected(corrupta(std::move(pixeles.error())));
  auto objeto = de_mupdf(mupdf::llamar<mupdf::Objeto>(pdf_add_image, doc, imagen->get()));
  if (!objeto) return fallo(objeto);
  return ImagenAgregada{std::move(*objeto), (*imagen)->w, (*imagen)->h};
}

Resultado<fz_matrix> transformacion_pagina(pdf_document* doc, std::uint32_t indice) {
  auto pagina = de_mupdf(mupdf::llamar<mupdf::Pagina>(fz_load_page, &doc->super, static_cast<int>(indice)));
  if (!pagina) return fallo(pagina);
  fz_rect caja{};
  fz_matrix t{};
  // The cast holds because a pdf_page begins with its fz_page and the page was loaded from a PDF
  // document.
  if (auto r = de_mupdf(mupdf::llamar(pdf_page_transform, reinterpret_cast<pdf_page*>(pagina->get()), &caja, &t)); !r)
    return fallo(r);
  return t;
}

Resultado<fz_matrix> matriz_pagina(pdf_document* doc, std::uint32_t indice) {
  auto transformacion = transformacion_pagina(doc, indice);
  if (!transformacion) return fallo(transformacion);
  const fz_matrix t = *transformacion;
  const float det = t.a * t.d - t.b * t.c;
  // Written as a negated comparison so that a NaN determinant is refused too.
  if (!(std::fabs(det) >= 1e-9f)) return std::unexpected(EngineError(EngineError::Caso::Corrupt, "página sin tamaño"));
  // For an unrotated page 792 points high, t is {1, 0, 0, -1, 0, 792} and its inverse is the same,
  // so the top-left corner (0, 0) becomes (0, 792).
  return fz_matrix{
      t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.f - t.d * t.e) / det, (t.b * t.e - t.a * t.f) / det};
}

Resultado<mupdf::Objeto> recursos_pagina(pdf_document* doc, pdf_obj* pagina) {
  auto heredados = de_mupdf(mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources)));
  if (!heredados) return std::unexpected(std::move(heredados.error()));
  return copia_o_nuevo(doc, *heredados);
}

Resultado<std::string> agregar_recurso(pdf_document* doc, pdf_obj* recursos, pdf_obj* categoria, std::string_view base,
                                       pdf_obj* objeto) {
  auto actual = de_mupdf(mupdf::llamar(pdf_dict_get, recursos, categoria));
  if (!actual) return std::unexpected(std::move(actual.error()));
  auto sub = copia_o_nuevo(doc, *actual);
  if (!sub) return std::unexpected(std::move(sub.error()));
  std::string nombre(base);
  // With "KivHelv" and "KivHelv_2" taken, the loop settles on "KivHelv_3".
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
  // Stored last, so a failure in any earlier step leaves `recursos` as it was.
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, recursos, categoria, sub->get())); !r)
    return std::unexpected(std::move(r.error()));
  return nombre;
}

std::string linea_texto(std::string_view fuente, const fz_matrix& matriz, std::string_view texto) {
  // q and Q keep the colour and font from reaching the content that follows.
  return "q 0 g BT /" + std::string(fuente) + " 1 Tf " + texto_matriz(matriz) + " Tm " + texto_winansi(texto) +
         " Tj ET Q\n";
}

}  // namespace kiv_pdf_core::contenido
