#pragma once
// Tolerant readers of optional PDF structure: every failure of MuPDF while reading counts as
// absence, so a damaged object never stops the operation that reads it. An entry or value that
// is the PDF null object, or a reference to an object that does not exist, counts as missing.
// Objects handed out are borrowed from their container, as MuPDF's lookups are.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kiv_pdf_core/mupdf.hpp"

namespace kiv_pdf_core::mupdf::tolerante {

// Entry i when it is a number; none when missing, not a number, or unreadable.
std::optional<float> numero_en(pdf_obj* array, int i);
// Entry i as a real (a non-number reads as 0); none when missing or unreadable.
std::optional<float> real_en(pdf_obj* array, int i);
// Entry i as an integer (a non-number reads as 0); none when missing or unreadable.
std::optional<int> entero_en(pdf_obj* array, int i);
// Entries i to j - 1 as reals, 0 for each that is missing, unreadable or not a number.
std::vector<float> reales_o_cero(pdf_obj* array, int i, int j);
// Entries i to j - 1 as reals (a non-number reads as 0); none as soon as one is missing or
// unreadable.
std::optional<std::vector<float>> reales(pdf_obj* array, int i, int j);
// The first entry from index `desde` on that is a dictionary, with its index; none at the end.
std::optional<std::pair<int, pdf_obj*>> siguiente_diccionario(pdf_obj* array, int desde);
// The value under `clave` (a name such as PDF_NAME(Encrypt)); null when absent or unreadable.
pdf_obj* valor(pdf_obj* diccionario, pdf_obj* clave);
// The integer value of an object, following an indirect reference; none when it is missing or
// unreadable.
std::optional<int> entero(pdf_obj* objeto);
bool es_diccionario(pdf_obj* objeto);
// Whether the object, its indirect reference followed, is the name `nombre` (without the slash).
bool es_nombre(pdf_obj* objeto, std::string_view nombre);
// The object with its indirect reference resolved; null when it is missing or unreadable.
pdf_obj* resuelto(pdf_obj* objeto);
// Entry i resolved; null when missing or unreadable.
pdf_obj* elemento(pdf_obj* array, int i);

}  // namespace kiv_pdf_core::mupdf::tolerante
