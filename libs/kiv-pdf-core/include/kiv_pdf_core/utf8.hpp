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

// Unicode's White_Space property.
bool es_blanco(char32_t c);

// Without Unicode white space at either end; ill-formed bytes count as non-blank.
std::string_view recortar_blancos(std::string_view texto);

// The text's Unicode scalar values; each ill-formed part reads as one U+FFFD.
std::vector<char32_t> escalares(std::string_view texto);

// The White_Space property of Unicode.
bool es_blanco(char32_t c);

// Whether `c` is a Unicode scalar value: U+0000 to U+10FFFF, surrogates excepted.
constexpr bool es_escalar(long long c) { return c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// The longest length up to `largo` that cuts `texto` where a character begins.
std::size_t corte(std::string_view texto, std::size_t largo);

// One step of decoding UTF-16, most significant byte first, at the start of a text of at least two
// bytes: the scalar value and its length (2 or 4 bytes), or none and 2 for a surrogate that is not
// the first half of a pair.
Paso decodificar_utf16(std::string_view bytes);

// Appends the UTF-8 form of `c`; a surrogate or a value beyond U+10FFFF appends U+FFFD.
void agregar(std::string& salida, char32_t c);

// A text from a file as it is to be shown: the characters that would act on its display instead
// of showing (C0 controls, and the bidirectional marks, embeddings, overrides and isolates U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) written as the visible "<U+202E>"; ill-formed bytes
// read as U+FFFD.
std::string a_la_vista(std::string_view texto);

}  // namespace kiv_pdf_core::utf8
