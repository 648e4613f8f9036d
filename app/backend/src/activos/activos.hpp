#pragma once
// The interface's files, stored compressed in the executable by the build.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf::activos {

struct Activo {
  std::string_view ruta;                      // request path, "/index.html"
  std::span<const unsigned char> comprimido;  // zlib stream
  std::size_t tamano;                         // bytes after decompression
};

// The table the build generated from the interface's build output.
std::span<const Activo> tabla();

// The decompressed bytes of the file at exactly `ruta`; none for a path outside the table.
std::optional<std::string> leer(std::string_view ruta);

// The content type that fits the path's extension.
std::string_view tipo_contenido(std::string_view ruta);

}  // namespace kiv_pdf::activos
