#include "kiv_pdf_core/guarda.hpp"

namespace kiv_pdf_core {

std::string describir_fallo(std::string_view que, const char* mensaje) {
  std::string texto(que);
  if (mensaje != nullptr && *mensaje != '\0') texto += ": «" + std::string(mensaje) + "»";
  return texto;
}

}  // namespace kiv_pdf_core
