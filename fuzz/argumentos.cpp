// A call's arguments as JSON text, parsed as the bridge parses them, then read by the argument
// record of every command of the command table, as the dispatcher reads them; then the texts are
// wiped, as after every call.

#include "objetivos.hpp"

#include <string_view>

#include "comandos/tabla.hpp"
#include "kiv_pdf_core/json/analizar.hpp"
#include "kiv_pdf_core/json/valor.hpp"

namespace kiv_pdf::fuzz {

void argumentos(Entrada bytes) {
  namespace json = kiv_pdf_core::json;
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto analizado = json::analizar(texto);
  if (!analizado) return;
  json::Valor& args = *analizado;
  for (const comandos::Comando& comando : comandos::tabla()) (void)comando.rechazo(args);
  json::borrar_textos(args);
}

}  // namespace kiv_pdf::fuzz
