/*
 * Runs a call's command by name, synchronous ones on the caller's thread and the others on the
 * pool.
 */
#include "main/despachar_comando.hpp"

#include "comandos/tabla.hpp"

namespace kiv_pdf::main {

bool despachar_comando(Aplicacion& app, puente::Llamada& llamada) {
  const comandos::Comando* comando = comandos::buscar(llamada.nombre);
  if (comando == nullptr) return false;
  if (comando->clase == comandos::Clase::Sincrono) {
    comando->cuerpo(app, llamada);
    return true;
  }
  // The task owns the call, since this function may return first.
  app.pool.lanzar([&app, cuerpo = comando->cuerpo, llamada = std::move(llamada)]() mutable { cuerpo(app, llamada); });
  return true;
}

}  // namespace kiv_pdf::main
