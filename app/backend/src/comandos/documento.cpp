/*
 * Answers the page's calls about one document: opening, describing, unlocking, searching, copying,
 * printing and closing it. Each handler reads its arguments from the call by name and rejects the
 * call at the first one that does not parse, before the engine is asked for anything. The engine's
 * work goes through en_segundo_plano, and its result or error becomes the call's answer. Handlers
 * share no state of their own; what links one call to the next is the document id.
 */
#include "comandos/documento.hpp"

#include "comandos/en_segundo_plano.hpp"
#include "comandos/imprimir_nativo.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::comandos::arg;
using kiv_pdf_core::comandos::arg_id;
using kiv_pdf_core::comandos::arg_secreto;
using kiv_pdf_core::comandos::arg_texto;
using kiv_pdf_core::engine::Engine;

}  // namespace

void abrir_documento(main::Aplicacion& app, puente::Llamada& llamada) {
  auto ruta = arg_texto(llamada.nombre, "ruta", llamada.args);
  if (!ruta) return llamada.respuesta.rechazar(ruta.error());
  // The lambda borrows ruta from this frame, so it must have finished before the handler returns;
  // the other handlers rely on the same.
  responder(llamada.respuesta, en_segundo_plano(app, "comandos::tarea_abrir_documento", [&](const Engine& motor) {
              return motor.abrir_documento(*ruta);
            }));
}

void info_documento(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  // Not passed straight to responder as elsewhere, because turning the description into text is a
  // second step that can fail.
  auto info = en_segundo_plano(app, "comandos::tarea_info_documento",
                               [&](const Engine& motor) { return motor.info_documento(*id); });
  if (!info) return llamada.respuesta.rechazar(a_valor(info.error()));
  // A path of the system that is not UTF-8 cannot be written as JSON text.
  auto texto = kiv_pdf_core::types::texto_info_documento(*info);
  if (!texto) return llamada.respuesta.rechazar(texto.error());
  llamada.respuesta.resolver(std::move(*texto));
}

void desbloquear(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  // The password stays inside its secret wrapper and is read with ver() only where the engine
  // needs it.
  auto contrasena = arg_secreto(llamada.nombre, "contrasena", llamada.args);
  if (!contrasena) return llamada.respuesta.rechazar(contrasena.error());
  responder(llamada.respuesta, en_segundo_plano(app, "comandos::tarea_desbloquear", [&](const Engine& motor) {
              return motor.desbloquear(*id, contrasena->ver());
            }));
}

void buscar_texto(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto texto = arg_texto(llamada.nombre, "texto", llamada.args);
  if (!texto) return llamada.respuesta.rechazar(texto.error());
  responder(llamada.respuesta, en_segundo_plano(app, "comandos::tarea_buscar",
                                                [&](const Engine& motor) { return motor.buscar(*id, *texto); }));
}

void indice(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  responder(llamada.respuesta, en_segundo_plano(app, "comandos::tarea_indice",
                                                [&](const Engine& motor) { return motor.indice(*id); }));
}

void cerrar_documento(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  // The engine's close gives no result to pass on, so the lambda supplies an empty success and the
  // page gets an answer like that of any other command.
  responder(llamada.respuesta,
            en_segundo_plano(app, "comandos::tarea_cerrar_documento",
                             [&](const Engine& motor) -> std::expected<void, EngineError> {
                               motor.cerrar_documento(*id);
                               // An empty expected<void> means success, not a missing value.
                               return {};
                             }));
}

// The id is read before the destination, so when both are wrong the page hears about the id.
void guardar_copia(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto destino = arg_texto(llamada.nombre, "destino", llamada.args);
  if (!destino) return llamada.respuesta.rechazar(destino.error());
  responder(llamada.respuesta, en_segundo_plano(app, "comandos::tarea_guardar_copia", [&](const Engine& motor) {
              return motor.guardar_copia(*id, *destino);
            }));
}

void imprimir(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  // The password is optional: leaving it out is accepted, but a value that does not parse still
  // rejects the call.
  auto contrasena = arg<std::optional<kiv_pdf_core::Secreto>>(llamada.nombre, "contrasena", llamada.args);
  if (!contrasena) return llamada.respuesta.rechazar(contrasena.error());
  // The document's bytes are fetched first, so a document that cannot be read is refused before
  // anything is printed.
  auto bytes = en_segundo_plano(app, "comandos::tarea_imprimir",
                                [&](const Engine& motor) { return motor.bytes_documento(*id); });
  // The engine's reason is not the page's business here.
  if (!bytes) return llamada.respuesta.rechazar("Documento");
  // Bytes and password are moved into the print call; neither may be used here afterwards.
  auto impreso = imprimir_nativo(llamada.ventana, std::move(*bytes), std::move(*contrasena));
  if (!impreso) return llamada.respuesta.rechazar(impreso.error());
  // Answers are JSON text, so a command without a value answers with the literal null.
  llamada.respuesta.resolver("null");
}

}  // namespace kiv_pdf::comandos
