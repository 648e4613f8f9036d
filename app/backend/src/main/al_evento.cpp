/*
 * Judges exit requests by two atomic flags, and sets `salida_pedida` before emitting so that it
 * cannot overwrite the interface's answer.
 */
#include "main/al_evento.hpp"

namespace kiv_pdf::main {

Salida al_evento(Aplicacion& app, const PeticionSalida& peticion) {
  if (peticion.codigo) return Salida::Procede;
  if (!app.hay_cambios.hay.load() || app.hay_cambios.salida_pedida.load()) return Salida::Procede;
  app.hay_cambios.salida_pedida.store(true);
  app.eventos.emitir("pedir-salir", "null");
  return Salida::Retenida;
}

}  // namespace kiv_pdf::main
