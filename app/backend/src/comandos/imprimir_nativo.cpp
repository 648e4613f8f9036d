#include "comandos/imprimir_nativo.hpp"

namespace kiv_pdf::comandos {

std::expected<void, std::string> imprimir_nativo(kiv_pdf_core::types::BytesCompartidos bytes,
                                                 std::optional<kiv_pdf_core::Secreto> contrasena,
                                                 const std::string&) {
  bytes.reset();
  contrasena.reset();
  return std::unexpected(std::string("NoDisponible"));
}

}  // namespace kiv_pdf::comandos
