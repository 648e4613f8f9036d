#pragma once
// The platform's own print step of `imprimir`. This platform has none: the interface prints
// through the web view instead.

#include <expected>
#include <optional>
#include <string>

#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/motor.hpp"

namespace kiv_pdf::comandos {

inline constexpr std::string_view kSinImpresion = "NoDisponible";

// Releases the bytes and the password and answers "NoDisponible"; the window is not used.
std::expected<void, std::string> imprimir_nativo(const std::string& ventana, kiv_pdf_core::types::BytesCompartidos bytes,
                                                 std::optional<kiv_pdf_core::Secreto> contrasena);

}  // namespace kiv_pdf::comandos
