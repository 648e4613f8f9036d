#pragma once
// UTF-8 text coming from documents and callers: trimming Unicode white space.

#include <string_view>

namespace kiv_pdf_core::utf8 {

// Without Unicode white space at either end; ill-formed bytes count as non-blank.
std::string_view recortar_blancos(std::string_view texto);

}  // namespace kiv_pdf_core::utf8
