/*
 * Writes matrices, text strings and raw bytes in PDF syntax, each function returning a new string
 * and keeping no state.
 */
#include "contenido/texto.hpp"

#include "contenido/primitivas.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>

namespace kiv_pdf_core::contenido {

std::string texto_matriz(const fz_matrix& m) {
  return numero_pdf(m.a) + ' ' + numero_pdf(m.b) + ' ' + numero_pdf(m.c) + ' ' + numero_pdf(m.d) + ' ' +
         numero_pdf(m.e) + ' ' + numero_pdf(m.f);
}

std::string texto_pdf(std::string_view texto) {
  // Empty text passes this test and gives "()"; a single accented letter or line break sends the
  // whole text to the hexadecimal form.
  const bool ascii = std::ranges::all_of(texto, [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (ascii) {
    std::string salida = "(";
    for (char c : texto) {
      if (c == '(' || c == ')' || c == '\\') salida += '\\';
      salida += c;
    }
    return salida + ')';
  }
  std::string salida = "<FEFF";
  const auto unidad = [&salida](unsigned u) { salida += hex_numero(u & 0xFFFFu, 4, Letras::Mayusculas); };
  for (char32_t c : utf8::escalares(texto)) {
    if (c > 0xFFFF) {
      // Characters beyond 0xFFFF need a surrogate pair: U+1F600 leaves v = 0xF600, which gives
      // D83D and DE00.
      const char32_t v = c - 0x10000;
      unidad(0xD800 + (v >> 10));
      unidad(0xDC00 + (v & 0x3FF));
    } else {
      unidad(c);
    }
  }
  return salida + '>';
}

std::string cadena_hex(std::string_view bytes) { return "<" + hex_bytes(bytes, Letras::Mayusculas) + ">"; }

}  // namespace kiv_pdf_core::contenido
