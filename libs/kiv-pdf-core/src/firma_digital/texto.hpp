#pragma once
// Texts written into PDF objects by the signing work: matrices for content streams and text
// strings for dictionary values.

#include <mupdf/fitz.h>

#include <string>
#include <string_view>

namespace kiv_pdf_core::firma_digital {

// a b c d e f, each as `estampar::numero_pdf` writes it.
std::string texto_matriz(const fz_matrix& m);

// A PDF text string: printable ASCII as a literal, anything else whole as UTF-16BE hexadecimal
// with its byte-order mark. Ill-formed UTF-8 reads as U+FFFD.
std::string texto_pdf(std::string_view texto);

}  // namespace kiv_pdf_core::firma_digital
