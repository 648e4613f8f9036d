#pragma once
// Texts read from form fields and signature dictionaries. Reading never fails: an entry that
// cannot be read counts as absent.

#include <mupdf/pdf.h>

#include <optional>
#include <string>
#include <string_view>

namespace kiv_pdf_core::formulario {

// The PDF string under `clave` as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF (what cannot
// be decoded as U+FFFD), otherwise each byte as U+0000..U+00FF. None when the entry is missing,
// unreadable or not a string.
std::optional<std::string> texto_de_dict(pdf_obj* diccionario, pdf_obj* clave);

// The field's full name: the "T" of the field and of its ancestors, root first, joined by ".";
// nodes without "T" add nothing, and the climb stops after 32 nodes (a cyclic chain ends too).
std::string nombre_completo(pdf_obj* campo);

}  // namespace kiv_pdf_core::formulario
