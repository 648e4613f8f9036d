#pragma once
// The one parser of JSON text that comes from outside: the page's messages, the driver's lines, a
// second launch's hand-over and the back end's files. Every walk over a value tree (writing,
// wiping, reading records) recurses once per level, so a text nested deeper than
// `kProfundidadMaxima` is refused while it is parsed, before a tree that deep exists.

#include "kiv_pdf_core/json/fallo.hpp"
#include "kiv_pdf_core/json/valor.hpp"

#include <cstddef>
#include <expected>
#include <string_view>

namespace kiv_pdf_core::json {

// Arrays and objects open at once; what the page sends nests a handful of levels.
inline constexpr std::size_t kProfundidadMaxima = 512;

enum class Duplicados {
  UltimoGana,  // a key met twice in one object keeps its last value, as JSON readers usually do
  Rechazar,    // "duplicate field `x`"
};

// The value of the whole text (white space may surround it). A text nested too deep fails with
// "recursion limit exceeded: JSON nested deeper than 512 levels", one that is not JSON with
// "invalid JSON at byte N"; no message quotes the text.
std::expected<Valor, Fallo> analizar(std::string_view texto, Duplicados duplicados = Duplicados::UltimoGana);

}  // namespace kiv_pdf_core::json
