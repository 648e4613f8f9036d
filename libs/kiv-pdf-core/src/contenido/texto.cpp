#include "contenido/texto.hpp"

#include "contenido/primitivas.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cstdio>

namespace kiv_pdf_core::contenido {

std::string texto_matriz(const fz_matrix& m) {
  return numero_pdf(m.a) + ' ' + numero_pdf(m.b) + ' ' + numero_pdf(m.c) + ' ' + numero_pdf(m.d) + ' ' +
         numero_pdf(m.e) + ' ' + numero_pdf(m.f);
}

std::string texto_pdf(std::string_view texto) {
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
  const auto unidad = [&salida](unsigned u) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", u & 0xFFFFu);
    salida += hex;
  };
  for (char32_t c : utf8::escalares(texto)) {
    if (c > 0xFFFF) {
      const char32_t v = c - 0x10000;
      unidad(0xD800 + (v >> 10));
      unidad(0xDC00 + (v & 0x3FF));
    } else {
      unidad(c);
    }
  }
  return salida + '>';
}

std::string cadena_hex(std::string_view bytes) {
  constexpr char kDigitos[] = "0123456789ABCDEF";
  std::string salida = "<";
  for (unsigned char b : bytes) {
    salida += kDigitos[b >> 4];
    salida += kDigitos[b & 0xF];
  }
  return salida + ">";
}

}  // namespace kiv_pdf_core::contenido
