#pragma once
// UTF-8 text coming from documents: repairing it and trimming Unicode white space.

#include <string>
#include <string_view>

namespace kiv_pdf_core::utf8 {

// Each ill-formed sequence (its longest valid-looking start) becomes U+FFFD.
std::string reparar(std::string_view texto);

// Without Unicode white space at either end; ill-formed bytes count as non-blank.
std::string_view recortar_blancos(std::string_view texto);

}  // namespace kiv_pdf_core::utf8
