#pragma once
// Page content that no producer writes and MuPDF would decode past every cut.

#include "kiv_pdf_core/mupdf.hpp"

#include <expected>

namespace kiv_pdf_core::mupdf {

// Fails, in our own words, when a stream of the page's /Contents is encoded with a filter of
// pictures (JBIG2, JPEG, JPEG 2000, CCITT fax). Decoding one runs inside a single call of MuPDF's
// decoder that no cut reaches: a 40 KB JBIG2 stream of 100,000 x 100,000 pixels, read as content,
// takes minutes.
std::expected<void, Fallo> comprobar_contenido(fz_page* pagina);

}  // namespace kiv_pdf_core::mupdf
