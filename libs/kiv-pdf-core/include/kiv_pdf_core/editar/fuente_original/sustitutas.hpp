#pragma once
// The fonts that stand in for a page's own: the twelve standard Latin fonts built into MuPDF and
// the Noto Sans and Noto Serif faces carried inside the program, all written one WinAnsi byte a
// character.

#include "kiv_pdf_core/editar/estilo.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace kiv_pdf_core::editar::fuente_original {

// The loaded face of the family and style; `Original` names no substitute and is refused.
std::expected<mupdf::Fuente, EngineError> fuente_para_familia(editar::Familia familia, bool negrita, bool cursiva);

// The carried TrueType file of a Noto family (`NotoSans` or `NotoSerif`) in the style
// cursiva * 2 + negrita; empty for any other family.
std::span<const unsigned char> archivo_noto(editar::Familia familia, bool negrita, bool cursiva);

}  // namespace kiv_pdf_core::editar::fuente_original
