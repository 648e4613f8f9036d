#pragma once
// The kivpdf scheme's router: a request's path and query in, one answer out. It only reads:
// saved signature pictures, page images of open documents, the editing screen's pictures of pages
// with their pending edits, and previews of picture files as the library would store them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "estado/vistas_edicion.hpp"
#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/engine.hpp"

namespace kiv_pdf::protocolo {

struct Respuesta {
  std::uint16_t estado = 200;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::vector<std::uint8_t> cuerpo;
};

// 200, "image/png", "no-store": the web view keeps no copy of a picture.
Respuesta png(std::vector<std::uint8_t> bytes);
// A plain UTF-8 message under `estado`, without caching headers.
Respuesta texto(std::uint16_t estado, std::string_view mensaje);

// 403: an address of another origin, or a request from outside the app page.
Respuesta prohibida();

// Told of a document one of whose pages was drawn without some object that could not be read.
using AlDanar = std::function<void(kiv_pdf_core::types::DocumentId)>;

// `ruta` and `consulta` exactly as received: no percent-decoding, query absent without "?".
Respuesta responder(const kiv_pdf_core::engine::Engine& motor, const firmas::Biblioteca& biblioteca,
                    const estado::VistasEdicion& vistas, std::string_view ruta,
                    std::optional<std::string_view> consulta, const AlDanar& al_danar = {});

}  // namespace kiv_pdf::protocolo
