#pragma once
// Text rules of signature-label recognition, on UTF-8 text.

#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::lugares::palabras {

// Lower-case a, e, i, o, u with grave, acute, circumflex or diaeresis become the bare vowel;
// every other character (tildes, cedillas, capitals, bytes that are not UTF-8) stays as it is.
std::string plegar_acentos(std::string_view texto);

// Alphabetic in the Unicode sense, or of a numeric general category (Nd, Nl, No).
bool es_alfanumerico(char32_t c);

// The maximal runs of Unicode letters, digits and full stops; anything else separates them.
std::vector<std::string> partir(std::string_view linea);

}  // namespace kiv_pdf_core::lugares::palabras
