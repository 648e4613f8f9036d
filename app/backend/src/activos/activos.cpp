/*
 * Looks a path up in the build's table and inflates the entry into a new string on each call, with
 * no cache. The content type comes from the path's ending alone, so a path outside the table gets
 * one too.
 */
#include "activos/activos.hpp"

#include <zlib.h>

namespace kiv_pdf::activos {

std::optional<std::string> leer(std::string_view ruta) {
  for (const Activo& activo : tabla()) {
    if (activo.ruta != ruta) continue;
    std::string bytes(activo.tamano, '\0');
    uLongf largo = static_cast<uLongf>(bytes.size());
    const int estado = uncompress(reinterpret_cast<Bytef*>(bytes.data()), &largo, activo.comprimido.data(),
                                  static_cast<uLong>(activo.comprimido.size()));
    // uncompress sets largo to the bytes it wrote, so a stream that inflates to fewer than tamano
    // bytes is refused as well.
    if (estado != Z_OK || largo != bytes.size()) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

std::string_view tipo_contenido(std::string_view ruta) {
  struct Tipo {
    std::string_view extension;
    std::string_view tipo;
  };
  static constexpr Tipo tipos[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".json", "application/json"},
  };
  for (const Tipo& t : tipos) {
    if (ruta.ends_with(t.extension)) return t.tipo;
  }
  return "application/octet-stream";
}

}  // namespace kiv_pdf::activos
