#pragma once
// JSON text: the primitives of the compact writer and the pretty layout of the two files.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv_pdf_core::json {

// A JSON string, escaped as RFC 8259 requires, other characters as UTF-8. Bytes that are not
// UTF-8 are written as U+FFFD, so the result is always valid JSON.
void escribir_texto(std::string& out, std::string_view texto);

// The shortest decimal text that reads back as the same 32-bit float, "3.0" for an integral value;
// null when the value is not finite.
void escribir_f32(std::string& out, float valor);

void escribir_natural(std::string& out, std::uint64_t valor);
void escribir_entero(std::string& out, std::int64_t valor);

bool es_utf8(std::string_view texto);
// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string utf8_sin_fallos(std::string_view texto);

// Lays compact JSON text out as the files keep it: one element or key per line, two spaces per
// level, ": " after a key, "[]" for an empty array, no line break at the end.
std::string legible(std::string_view compacto);

}  // namespace kiv_pdf_core::json
