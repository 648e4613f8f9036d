#pragma once
// The JSON value tree: what the bridge parses a call's arguments into, and what a rejection carries.

#include <nlohmann/json.hpp>

namespace kiv_pdf_core::json {

// Objects keep their keys sorted by byte value, which is the order the page receives for errors.
using Valor = nlohmann::json;

}  // namespace kiv_pdf_core::json
