#pragma once
// The platform's print step for `imprimir`. Linux has none here: the interface prints through the
// web view instead.

#include <expected>
#include <optional>
#include <string>

#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/engine.hpp"

namespace kiv_pdf::comandos {

// Always "NoDisponible" on this platform; releases the bytes and the password.
std::expected<void, std::string> imprimir_nativo(kiv_pdf_core::types::BytesCompartidos bytes,
                                                 std::optional<kiv_pdf_core::Secreto> contrasena,
                                                 const std::string& ventana);

}  // namespace kiv_pdf::comandos
