#pragma once
// The JSON forms of `EngineError`: {"tipo": case name} with "detalle" for the cases that carry a
// text, and {"page", "count"} under "detalle" for PageOutOfRange.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/json/valor.hpp"

#include <string>

namespace kiv_pdf_core {

// The value a rejected call carries; its objects hold their keys in byte order, so the page
// receives "detalle" before "tipo" and "count" before "page".
json::Valor a_valor(const EngineError& error);

// The text form, for records that carry an error as a field: keys in table order ("tipo",
// "detalle"; "page", "count").
void escribir_json(std::string& out, const EngineError& error);

}  // namespace kiv_pdf_core
