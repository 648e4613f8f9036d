/*
 * Cuts lines of UTF-8 text into words and, separately, reduces accented lower-case vowels to bare
 * ones. The splitter decodes one code point at a time and asks the character test whether it
 * belongs to a word. The folding decodes nothing: it matches the bytes at each position against a
 * constant table. Neither calls the other, so a caller may use them in either order.
 */
#include "lugares/palabras.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kiv_pdf_core::lugares::palabras {

namespace {

struct Pliegue {
  std::string_view acentuada;
  char base;
};

constexpr std::array<Pliegue, 20> kPliegues{{
    {"à", 'a'}, {"á", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"è", 'e'}, {"é", 'e'}, {"ê", 'e'},
    {"ë", 'e'}, {"ì", 'i'}, {"í", 'i'}, {"î", 'i'}, {"ï", 'i'}, {"ò", 'o'}, {"ó", 'o'},
    {"ô", 'o'}, {"ö", 'o'}, {"ù", 'u'}, {"ú", 'u'}, {"û", 'u'}, {"ü", 'u'},
}};

}  // namespace

bool es_alfanumerico(char32_t punto) {
  const auto c = static_cast<UChar32>(punto);
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto categoria = u_charType(c);
  // Some numeric characters are not alphabetic: "7" passes here as a decimal digit, "½" as another
  // number.
  return categoria == U_DECIMAL_DIGIT_NUMBER || categoria == U_LETTER_NUMBER || categoria == U_OTHER_NUMBER;
}

std::string plegar_acentos(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const auto resto = texto.substr(i);
    const Pliegue* hallado = nullptr;
    // No entry is a prefix of another, so at most one matches and the scan needs no early exit.
    for (const auto& p : kPliegues)
      if (resto.starts_with(p.acentuada)) hallado = &p;
    if (hallado != nullptr) {
      salida.push_back(hallado->base);
      i += hallado->acentuada.size();
    } else {
      // Copies one byte, not one character: "ñ" passes through unchanged in two rounds.
      salida.push_back(texto[i]);
      ++i;
    }
  }
  return salida;
}

std::vector<std::string> partir(std::string_view linea) {
  std::vector<std::string> palabras;
  std::string actual;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(linea.data());
  for (std::size_t i = 0; i < linea.size();) {
    // One code point at a time, through a window of at most four bytes, so ICU's 32-bit
    // indexes never see the length of the whole line.
    const auto ventana = static_cast<std::int32_t>(std::min<std::size_t>(4, linea.size() - i));
    std::int32_t largo = 0;
    UChar32 c;
    // Advances `largo` by at least one byte even on malformed input, so the loop always ends.
    U8_NEXT(bytes + i, largo, ventana, c);
    // A malformed sequence (c < 0) separates words like any other non-word character.
    if (c == '.' || (c >= 0 && es_alfanumerico(static_cast<char32_t>(c)))) {
      actual.append(linea.substr(i, static_cast<std::size_t>(largo)));
    } else if (!actual.empty()) {
      palabras.push_back(std::move(actual));
      actual.clear();
    }
    i += static_cast<std::size_t>(largo);
  }
  // A word that reaches the end of the line has no separator to store it: "D.N.I.: 12" gives
  // "D.N.I." in the loop and "12" here.
  if (!actual.empty()) palabras.push_back(std::move(actual));
  return palabras;
}

}  // namespace kiv_pdf_core::lugares::palabras
