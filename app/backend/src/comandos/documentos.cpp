/*
 * Handles the document commands with arguments that arrive already parsed, and keeps track of
 * which page opened which document. Most handlers pass one engine request to ejecutar, which runs
 * it and answers the call; describing and printing take several steps and answer by themselves.
 * abrir_documento notes the new id under the page, cerrar_documento takes it out again, and
 * cerrar_documentos_de_pagina closes what a page still had open. The edit views kept for a
 * document are forgotten whenever it is closed by either of the last two.
 */
#include "comandos/documentos.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comandos/imprimir_nativo.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::engine::Engine;
using kiv_pdf_core::types::DocumentId;

// Runs one engine request for the call and answers it.
template <class F>
void ejecutar(estado::Aplicacion& app, puente::Llamada& llamada, F&& trabajo) {
  // trabajo may borrow from the handler's frame, as the lambdas below do, so it has to end before
  // the handler returns.
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, std::forward<F>(trabajo)));
}

}  // namespace

void abrir_documento(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosRuta args) {
  ejecutar(app, llamada, [&](const Engine& m) {
    auto abierto = m.abrir_documento(args.ruta);
    // A page gone while its document opened never learns the id.
    if (abierto && !app.documentos_de_pagina.anotar(llamada.pagina, abierto->id)) m.cerrar_documento(abierto->id);
    // The result is returned even when the document was just closed again, so the call still gets
    // its one answer.
    return abierto;
  });
}

void info_documento(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosId args) {
  // Does not use ejecutar: the description must first become text, and that step has its own
  // error.
  auto info =
      marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.info_documento(args.id); });
  if (!info) return llamada.respuesta.rechazar(a_valor(info.error()));
  // A file name of the system can be any bytes; the description is refused rather than altered.
  auto texto = kiv_pdf_core::types::texto_info_documento(*info);
  if (!texto) return llamada.respuesta.rechazar(texto.error());
  llamada.respuesta.resolver(std::move(*texto));
}

void desbloquear(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosDesbloquear args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.desbloquear(args.id, args.contrasena.ver()); });
}

void buscar_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosBuscar args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.buscar(args.id, args.texto); });
}

void indice(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosId args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.indice(args.id); });
}

void cerrar_documento(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosId args) {
  // The page's record and the edit views go before the engine closes the document, so neither is
  // left naming a closed id.
  app.documentos_de_pagina.quitar(args.id);
  app.vistas_edicion.olvidar(args.id);
  ejecutar(app, llamada, [&](const Engine& m) -> kiv_pdf_core::engine::Resultado<void> {
    m.cerrar_documento(args.id);
    return {};
  });
}

void guardar_copia(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosIdDestino args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.guardar_copia(args.id, args.destino); });
}

void imprimir(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosImprimir args) {
  // Without a print dialog the call ends in a rejection either way: with the error that
  // imprimir_nativo gives, or with "NoDisponible" when it gives none.
  if (!app.dialogo_impresion) {
    auto bytes =
        marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.bytes_documento(args.id); });
    if (!bytes) return llamada.respuesta.rechazar("Documento");
    auto impreso = imprimir_nativo({}, std::move(*bytes), std::move(args.contrasena), llamada.ventana, {});
    return llamada.respuesta.rechazar(impreso ? std::string("NoDisponible") : impreso.error());
  }
  // The bytes with the password that unlocked them, so the printer's copy opens without one.
  auto datos =
      marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.datos_documento(args.id); });
  if (!datos) return llamada.respuesta.rechazar("Documento");
  // The description is needed for two things: the permission to print and the file name handed to
  // the dialog.
  auto info =
      marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.info_documento(args.id); });
  if (!info) return llamada.respuesta.rechazar("Documento");
  // Checked before the dialog is called, so a document that forbids printing never reaches it.
  if (!info->permite_imprimir) return llamada.respuesta.rechazar("Restringido");
  std::optional<kiv_pdf_core::Secreto> contrasena = std::move(args.contrasena);
  // A password sent with the call wins; the one kept with the document is used only when the call
  // brought none.
  if (!contrasena) contrasena = std::move(datos->contrasena);
  // Only the last part of the path goes to the dialog: "/home/x/a.pdf" gives "a.pdf".
  auto impreso = imprimir_nativo(app.dialogo_impresion, std::move(datos->bytes), std::move(contrasena), llamada.ventana,
                                 std::filesystem::path(info->path).filename().string());
  if (!impreso) return llamada.respuesta.rechazar(impreso.error());
  llamada.respuesta.resolver("null");
}

// perder hands over the ids noted for the page; a page with none ends here, without a task in the
// pool.
void cerrar_documentos_de_pagina(estado::Aplicacion& app, std::uint64_t pagina) {
  std::vector<DocumentId> suyos = app.documentos_de_pagina.perder(pagina);
  if (suyos.empty()) return;
  // Forgotten at once, in this thread, while the closing itself is left to the pool.
  for (DocumentId id : suyos) app.vistas_edicion.olvidar(id);
  // The task owns its copy of the engine handle and the list of ids, since this function returns
  // without waiting for it.
  app.pool.lanzar([motor = app.motor, suyos = std::move(suyos)] {
    for (DocumentId id : suyos) motor.cerrar_documento(id);
  });
}

}  // namespace kiv_pdf::comandos
