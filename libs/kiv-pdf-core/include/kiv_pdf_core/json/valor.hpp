#pragma once
// The JSON value tree: what the bridge parses a call's arguments into, and what a rejection carries.

#include <nlohmann/json.hpp>

namespace kiv_pdf_core::json {

// Objects keep their keys sorted by byte value, which is the order the page receives for errors.
using Valor = nlohmann::json;

// Overwrites every text in the tree with zeros and empties it: for the arguments of a call that
// carried a password or a PIN, once they have been read.
void borrar_textos(Valor& valor);

}  // namespace kiv_pdf_core::json
