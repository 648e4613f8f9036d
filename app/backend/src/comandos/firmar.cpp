/*
 * Answers the signing call in two steps: the stamps are resolved to pictures, then the engine
 * stamps the document in the background. The search for places to sign is a single background
 * request.
 */
#include "comandos/firmar.hpp"

#include <utility>

#include "comandos/estampas.hpp"
#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::engine::Engine;

}  // namespace

void firmar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosFirmar args) {
  auto resueltas = resolver_estampas(app.firmas, args.estampas);
  if (!resueltas) return llamada.respuesta.rechazar(a_valor(resueltas.error()));
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     // The moves leave `resueltas`, `args.textos` and `args.destino` spent, so
                     // this lambda can do its work only once.
                     return m.estampar(args.id, std::move(resueltas->imagenes), std::move(resueltas->estampas),
                                       std::move(args.textos), std::move(args.destino));
                   }));
}

void lugares_firma(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosLugaresFirma args) {
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     return m.lugares_firma(args.id, args.desde, args.hasta);
                   }));
}

}  // namespace kiv_pdf::comandos
