/*
 * Builds the text of an internal error; a null or empty message leaves the quoted part out.
 */
#include "comandos/tarea.hpp"

namespace kiv_pdf::comandos {

std::string descripcion_fallo(std::string_view tarea, const char* mensaje) {
  std::string texto = "la tarea " + std::string(tarea) + " falló";
  if (mensaje != nullptr && *mensaje != '\0') texto += ": «" + std::string(mensaje) + "»";
  return texto;
}

}  // namespace kiv_pdf::comandos
