#pragma once
// The platform's print step for `imprimir`: the platform's dialog chooses the printer and the pages,
// and the printer receives the document's own pages as a PDF (text and drawings kept), made of the
// chosen pages in print order. Without a dialog (the command-line driver) printing is "NoDisponible".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "estado/dialogo_impresion.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/engine.hpp"

namespace kiv_pdf::comandos {

// The page indices to print, in order, copies included; pages past the document are left out.
std::vector<std::uint32_t> paginas_a_imprimir(std::uint32_t total, const estado::SeleccionPaginas& seleccion);

// More sheets than this in one print are refused rather than built.
inline constexpr std::size_t kPaginasImpresionMaximas = 100'000;

// Runs the dialog and prints the chosen pages of the document in `bytes` (unlocked with
// `contrasena`). Fails with "NoDisponible" without a dialog, "Contrasena" when the password does not
// open it, "SinPdf" as the dialog says, or another text (the cause) for anything else.
std::expected<void, std::string> imprimir_nativo(const estado::DialogoImpresion& dialogo,
                                                 kiv_pdf_core::types::BytesCompartidos bytes,
                                                 std::optional<kiv_pdf_core::Secreto> contrasena,
                                                 const std::string& ventana, const std::string& titulo);

}  // namespace kiv_pdf::comandos
