#pragma once
// The JSON value tree: what the bridge parses a call's arguments into, and what a rejection carries.

#include <nlohmann/json.hpp>

#include <string>

namespace kiv_pdf_core::json {

// Objects keep their keys sorted by byte value, which is the order the page receives for errors.
using Valor = nlohmann::json;

// Overwrites every text in the tree with zeros and empties it: for the arguments of a call that
// carried a password or a PIN, once they have been read.
void borrar_textos(Valor& valor);

// The tree as compact JSON text, as the page and the shell's peers receive it: bytes of its strings that
// are not UTF-8 are written as U+FFFD instead of failing the whole message.
std::string texto_de(const Valor& valor);

}  // namespace kiv_pdf_core::json
