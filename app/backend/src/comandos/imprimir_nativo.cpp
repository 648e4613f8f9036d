#include "comandos/imprimir_nativo.hpp"

namespace kiv_pdf::comandos {

std::expected<void, std::string> imprimir_nativo(const std::string&, kiv_pdf_core::types::BytesCompartidos,
                                                 std::optional<kiv_pdf_core::Secreto>) {
  return std::unexpected(std::string(kSinImpresion));
}

}  // namespace kiv_pdf::comandos
