#include "comandos/firmar.hpp"

#include <utility>

#include "comandos/estampas.hpp"
#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::engine::Engine;

}  // namespace

void firmar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosFirmar args) {
  auto resueltas = resolver_estampas(app.firmas, args.estampas);
  if (!resueltas) return llamada.respuesta.rechazar(a_valor(resueltas.error()));
  responder(llamada.respuesta, en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
              return m.estampar(args.id, std::move(resueltas->imagenes), std::move(resueltas->estampas),
                                std::move(args.textos), std::move(args.destino));
            }));
}

void lugares_firma(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosLugaresFirma args) {
  responder(llamada.respuesta, en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
              return m.lugares_firma(args.id, args.desde, args.hasta);
            }));
}

}  // namespace kiv_pdf::comandos
