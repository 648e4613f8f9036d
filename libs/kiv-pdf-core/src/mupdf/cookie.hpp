#pragma once
// A lent cookie read between MuPDF's calls.

#include <mupdf/fitz.h>

namespace kiv_pdf_core::mupdf {

// Whether the cookie (null: none) has been cut, read atomically as `Corte::cortar` writes it from
// another thread: our code never reads a lent cookie's abort as a plain int.
bool cookie_cortada(fz_cookie* cookie) noexcept;

}  // namespace kiv_pdf_core::mupdf
