/*
 * Builds the text that refuses a command's argument, such as "invalid args `ruta` for command
 * `abrir`: falta".
 */
#include "kiv_pdf_core/comandos/argumentos.hpp"

namespace kiv_pdf_core::comandos {

std::string rechazo(std::string_view comando, std::string_view clave, std::string_view detalle) {
  std::string texto = "invalid args `";
  texto += clave;
  texto += "` for command `";
  texto += comando;
  texto += "`: ";
  texto += detalle;
  return texto;
}

}  // namespace kiv_pdf_core::comandos
