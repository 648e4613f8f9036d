#pragma once
// The one reader and writer of hexadecimal digits: PDF hex strings, "#xx" in names, "%XY" in URLs,
// certificate serials and fingerprints, and the digits of numbers in file names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf_core {

// 0 to 15 for "0"-"9", "a"-"f" and "A"-"F"; -1 for any other byte.
constexpr int digito_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Letras { Minusculas, Mayusculas };

// The digit of the low four bits of `valor`.
constexpr char cifra_hex(unsigned valor, Letras letras) {
  constexpr char kMinusculas[] = "0123456789abcdef";
  constexpr char kMayusculas[] = "0123456789ABCDEF";
  return (letras == Letras::Mayusculas ? kMayusculas : kMinusculas)[valor & 0xFu];
}

// Two digits per byte, the high half first.
inline std::string hex_bytes(std::span<const std::uint8_t> bytes, Letras letras) {
  std::string salida;
  salida.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    salida += cifra_hex(b >> 4, letras);
    salida += cifra_hex(b, letras);
  }
  return salida;
}

inline std::string hex_bytes(std::string_view bytes, Letras letras) {
  return hex_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letras);
}

// The low `cifras` digits of `valor`, padded with zeros on the left.
inline std::string hex_numero(std::uint64_t valor, std::size_t cifras, Letras letras) {
  std::string texto(cifras, '0');
  for (std::size_t i = cifras; i > 0 && valor != 0; --i, valor >>= 4) texto[i - 1] = cifra_hex(valor & 0xFu, letras);
  return texto;
}

}  // namespace kiv_pdf_core
