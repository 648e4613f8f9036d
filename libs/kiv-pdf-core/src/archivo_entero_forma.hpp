#pragma once
// How `leer_archivo_compartido` fills its memory, for the tests that take each way.

#include "kiv_pdf_core/archivo_entero.hpp"

#include <functional>

namespace kiv_pdf_core::archivo_entero {

enum class Memoria {
  Elegida,   // as `leer_archivo_compartido` does: a large file mapped, a small one or a refused mapping in the plain
             // buffer
  Mapeada,   // mapped only (fails where the mapping is refused)
  Sencilla,  // the plain buffer: what is left when the kernel refuses the mapping
};

// `tras_leer`, when given, runs after each pass over the file, before it is checked for changes.
std::expected<BytesCompartidos, int> leer(const std::filesystem::path& ruta, std::uint64_t tope, Memoria memoria,
                                          const std::function<void()>& tras_leer = {});

}  // namespace kiv_pdf_core::archivo_entero
