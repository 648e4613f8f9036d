#pragma once
// The one strict UTF-8 decoder, and what is built on it: trimming Unicode white space and scalar values.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::utf8 {

// One step of decoding at the start of a non-empty text: the code point and the length of its
// sequence, or none and the length of the ill-formed part (the longest start of a sequence found
// there, at least one byte). Overlong forms, surrogates, code points beyond U+10FFFF and cut
// sequences are ill-formed.
struct Paso {
  std::optional<char32_t> punto;
  std::size_t largo;
};
Paso decodificar(std::string_view texto);

// Without Unicode white space at either end; ill-formed bytes count as non-blank.
std::string_view recortar_blancos(std::string_view texto);

// Appends the UTF-8 encoding of the code point `c`.
void agregar(std::string& salida, char32_t c);

// The text's Unicode scalar values; each ill-formed part reads as one U+FFFD.
std::vector<char32_t> escalares(std::string_view texto);

}  // namespace kiv_pdf_core::utf8
