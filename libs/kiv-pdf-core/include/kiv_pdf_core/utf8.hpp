#pragma once
// UTF-8 text coming from documents and callers: trimming Unicode white space, and its scalar values.

#include <string_view>
#include <vector>

namespace kiv_pdf_core::utf8 {

// Without Unicode white space at either end; ill-formed bytes count as non-blank.
std::string_view recortar_blancos(std::string_view texto);

// The text's Unicode scalar values; each ill-formed part reads as one U+FFFD.
std::vector<char32_t> escalares(std::string_view texto);

}  // namespace kiv_pdf_core::utf8
