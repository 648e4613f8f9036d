#include "comandos/despachar_comando.hpp"

#include "comandos/tabla.hpp"
#include "kiv_pdf_core/json/error.hpp"

#include <memory>

namespace kiv_pdf::comandos {

bool despachar_comando(estado::Aplicacion& app, puente::Llamada& llamada) {
  const comandos::Comando* comando = comandos::buscar(llamada.nombre);
  if (comando == nullptr) return false;
  if (comando->clase == comandos::Clase::Sincrono) {
    comando->cuerpo(app, llamada);
    return true;
  }
  // Shared with the answer given when no thread can take the call, or the call runs out of memory.
  auto propia = std::make_shared<puente::Llamada>(std::move(llamada));
  app.pool.lanzar([&app, cuerpo = comando->cuerpo, propia]() mutable { cuerpo(app, *propia); },
                  [propia] {
                    propia->respuesta.rechazar(
                        kiv_pdf_core::a_valor(kiv_pdf_core::EngineError(kiv_pdf_core::EngineError::Caso::SinMemoria)));
                  });
  return true;
}

}  // namespace kiv_pdf::comandos
