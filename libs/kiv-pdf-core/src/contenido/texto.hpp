#pragma once
// Texts written into PDF objects: matrices and hexadecimal strings for content streams, text
// strings for dictionary values.

#include <mupdf/fitz.h>

#include <string>
#include <string_view>

namespace kiv_pdf_core::contenido {

// a b c d e f, each as `numero_pdf` writes it.
std::string texto_matriz(const fz_matrix& m);

// A PDF text string: printable ASCII as a literal, anything else whole as UTF-16BE hexadecimal
// with its byte-order mark. Ill-formed UTF-8 reads as U+FFFD.
std::string texto_pdf(std::string_view texto);

// "<" upper-case hexadecimal digits ">".
std::string cadena_hex(std::string_view bytes);

}  // namespace kiv_pdf_core::contenido
