#pragma once
// The one place that talks to MuPDF.

#include <string>

namespace kiv_pdf_core::mupdf {

// A failure reported by MuPDF: its error code and message.
struct Fallo {
  int codigo = 0;
  std::string mensaje;
};

}  // namespace kiv_pdf_core::mupdf
