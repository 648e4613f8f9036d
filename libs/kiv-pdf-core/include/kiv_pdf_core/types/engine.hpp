#pragma once
// Records the engine hands back besides those the commands write as JSON.

#include "kiv_pdf_core/bytes_compartidos.hpp"
#include "kiv_pdf_core/secreto.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_pdf_core::types {

// The engine hands documents' bytes around as the ground floor's shared handle.
using BytesCompartidos = kiv_pdf_core::BytesCompartidos;

// One rendered page: a complete PNG file and its size in pixels.
struct PaginaRenderizada {
  std::vector<std::uint8_t> png;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  // Some object the page uses (a font, a picture, its content) could not be read: it was drawn without it.
  bool danado = false;
};

// A picture made ready for the signature library.
struct ImagenPreparada {
  std::vector<std::uint8_t> png;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

// What the export conversions take out of the engine: the file's bytes and its password.
struct DatosDocumento {
  BytesCompartidos bytes;
  std::optional<Secreto> contrasena;
};

}  // namespace kiv_pdf_core::types
