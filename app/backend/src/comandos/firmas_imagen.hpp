#pragma once
// Saving a signature picture: the engine prepares it off the caller's thread, then the library
// stores the prepared PNG (never the bytes as given).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/engine.hpp"

namespace kiv_pdf::comandos {

// A picture file the user named; any failure to read it is NotFound.
std::expected<firmas::FirmaGuardada, kiv_pdf_core::EngineError> firmas_importar(
    const kiv_pdf_core::engine::Engine& motor, firmas::Biblioteca& biblioteca, const std::string& ruta,
    const std::string& nombre, bool quitar_fondo);

// A drawing made in the interface, as a PNG; its background is kept.
std::expected<firmas::FirmaGuardada, kiv_pdf_core::EngineError> firmas_guardar_dibujo(
    const kiv_pdf_core::engine::Engine& motor, firmas::Biblioteca& biblioteca, const std::string& nombre,
    std::vector<std::uint8_t> png);

}  // namespace kiv_pdf::comandos
