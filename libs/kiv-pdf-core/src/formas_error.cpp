/*
 * Puts a value into the first "{}" of a template; without one the template comes back unchanged.
 */
#include "kiv_pdf_core/formas_error.hpp"

namespace kiv_pdf_core {

std::string rellenar(std::string_view plantilla, std::string_view valor) {
  std::string texto(plantilla);
  const auto donde = texto.find("{}");
  if (donde != std::string::npos) texto.replace(donde, 2, valor);
  return texto;
}

}  // namespace kiv_pdf_core
