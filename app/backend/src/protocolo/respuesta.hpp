#pragma once
// What the kivpdf scheme answers: a status, its headers in order and the body.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_pdf::protocolo {

struct Respuesta {
  std::uint16_t estado = 200;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::vector<std::uint8_t> cuerpo;
};

// Status 200 with the picture; the web view keeps no copy of it.
Respuesta png(std::vector<std::uint8_t> bytes);

// A short plain-text message under the status; never cached either way, so no Cache-Control.
Respuesta texto(std::uint16_t estado, std::string_view mensaje);

}  // namespace kiv_pdf::protocolo
