#pragma once
// The failures this layer reports in its own words, never MuPDF's.

namespace kiv_pdf_core::mupdf {

// The code of a `Fallo` whose message is ours (a file refused before MuPDF reads it): the message
// stands as it is. MuPDF's own codes are 0 and above.
inline constexpr int kFalloPropio = -1;

}  // namespace kiv_pdf_core::mupdf
