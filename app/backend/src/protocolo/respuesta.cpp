/*
 * Builds the two kinds of answer, a picture or a message, each taking its body as bytes with its
 * content type.
 */
#include "protocolo/respuesta.hpp"

namespace kiv_pdf::protocolo {

Respuesta png(std::vector<std::uint8_t> bytes) {
  return {200, {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}}, std::move(bytes)};
}

Respuesta texto(std::uint16_t estado, std::string_view mensaje) {
  return {estado, {{"Content-Type", "text/plain; charset=utf-8"}}, {mensaje.begin(), mensaje.end()}};
}

}  // namespace kiv_pdf::protocolo
