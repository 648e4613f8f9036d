/*
 * Reads and writes Unicode text one code point at a time. The UTF-8 functions that walk a text
 * call decodificar on what is left and advance by the length it returns, which is at least 1 even
 * for bad bytes, so they reach the end. What cannot be decoded comes back without a code point,
 * and each caller decides what that means.
 */
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kiv_pdf_core::utf8 {

bool es_blanco(char32_t c) {
  constexpr std::array<char32_t, 9> sueltos{0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return std::find(sueltos.begin(), sueltos.end(), c) != sueltos.end();
}

void agregar(std::string& salida, char32_t c) {
  // Whatever es_escalar rejects is written as the replacement character, so the branches below see
  // only values that UTF-8 can encode.
  if (!es_escalar(c)) c = 0xFFFD;
  const auto byte = [&](std::uint32_t b) { salida += static_cast<char>(b); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F));
  }
}

// The text must not be empty. On a bad sequence the length covers only the bytes accepted so far,
// so the offending byte is read again as a possible start: E2 82 41 gives no code point with
// length 2, and the next call reads 41 as "A".
Paso decodificar(std::string_view t) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(t[k]); };
  const std::uint8_t c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n;
  std::uint8_t bajo = 0x80, alto = 0xBF;  // allowed range of the second byte
  char32_t punto;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, punto = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, punto = c & 0x0F;
    if (c == 0xE0) bajo = 0xA0;  // overlong
    if (c == 0xED) alto = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, punto = c & 0x07;
    if (c == 0xF0) bajo = 0x90;  // overlong
    if (c == 0xF4) alto = 0x8F;  // beyond U+10FFFF
  } else {
    return {std::nullopt, 1};  // a continuation byte, C0, C1 or F5 to FF
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (k >= t.size()) return {std::nullopt, k};
    const std::uint8_t s = b(k);
    const bool dentro = k == 1 ? (s >= bajo && s <= alto) : (s >= 0x80 && s <= 0xBF);
    if (!dentro) return {std::nullopt, k};
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    punto = (punto << 6) | (s & 0x3F);
  }
  return {punto, n};
}

std::string_view recortar_blancos(std::string_view texto) {
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    const Paso p = decodificar(texto.substr(inicio));
    if (!p.punto || !es_blanco(*p.punto)) break;
    inicio += p.largo;
  }
  // From the end, the last blank that decodes cleanly is the cut; walk forwards to find it.
  std::size_t fin = inicio;
  for (std::size_t i = inicio; i < texto.size();) {
    const Paso p = decodificar(texto.substr(i));
    i += p.largo;
    // Bytes that do not decode count as text, so they are kept. For " a b ", fin stops at 4 and
    // the result is "a b".
    if (!p.punto || !es_blanco(*p.punto)) fin = i;
  }
  return texto.substr(inicio, fin - inicio);
}

std::vector<char32_t> escalares(std::string_view texto) {
  std::vector<char32_t> salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const Paso p = decodificar(texto.substr(i));
    salida.push_back(p.punto.value_or(U'\uFFFD'));
    i += p.largo;
  }
  return salida;
}

std::string a_la_vista(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (const char32_t c : escalares(texto)) {
    // Control characters and the marks that change text direction are shown as escapes, so a line
    // feed becomes <U+000A>.
    const bool actua =
        c < 0x20 || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    if (!actua) {
      agregar(salida, c);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, "<U+%04X>", static_cast<unsigned>(c));
    salida += escape;
  }
  return salida;
}

// Moves a cut back to the start of the character it would split: in 61 C3 A9, a cut at 2 becomes
// 1.
std::size_t corte(std::string_view texto, std::size_t largo) {
  if (largo >= texto.size()) return texto.size();
  while (largo > 0 && (static_cast<unsigned char>(texto[largo]) & 0xC0) == 0x80) --largo;
  return largo;
}

// Reads big-endian units and needs at least two bytes.
Paso decodificar_utf16(std::string_view bytes) {
  const auto unidad = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[k]) << 8 | static_cast<unsigned char>(bytes[k + 1]));
  };
  const char32_t u = unidad(0);
  if (u < 0xD800 || u > 0xDFFF) return {u, 2};
  if (u <= 0xDBFF && bytes.size() >= 4) {
    const char32_t v = unidad(2);
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (v >= 0xDC00 && v <= 0xDFFF) return {0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00), 4};
  }
  // An unpaired surrogate takes only its own two bytes, leaving the next unit to be read by
  // itself.
  return {std::nullopt, 2};
}

}  // namespace kiv_pdf_core::utf8
