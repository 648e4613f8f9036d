#pragma once
// A name the program gives a file inside a folder the user chose, from the stem the user typed.

#include "kiv_pdf_core/json/fallo.hpp"
#include "kiv_pdf_core/json/valor.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <type_traits>

namespace kiv_pdf_core::json {

// One plain name: not empty, not "." or "..", without "/" or NUL, and short enough that the
// numbered names made from it, and their temporary names, stay within the system's 255 bytes.
struct NombreArchivo {
  static constexpr std::size_t kMaxBytes = 200;
  std::string texto;
};

// Read by `leer<NombreArchivo>`; anything else fails with "invalid value: string …".
std::expected<NombreArchivo, Fallo> leer_json(std::type_identity<NombreArchivo>, const Valor& valor);

}  // namespace kiv_pdf_core::json
