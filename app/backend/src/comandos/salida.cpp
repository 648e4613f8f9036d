/*
 * Holds back an exit without a code while there are changes; once `salida_pedida` is set, the next
 * request passes.
 */
#include "comandos/salida.hpp"

namespace kiv_pdf::comandos {

bool al_pedir_salida(estado::Aplicacion& app, std::optional<int> codigo) {
  if (codigo.has_value()) return false;
  estado::HayCambios& estado = app.hay_cambios;
  if (!estado.hay.load() || estado.salida_pedida.load()) return false;
  estado.salida_pedida.store(true);
  app.eventos.emitir("pedir-salir", "null");
  return true;
}

}  // namespace kiv_pdf::comandos
