#include "comandos/documentos.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comandos/imprimir_nativo.hpp"
#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"
#include "kiv_pdf_core/types/documento.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::engine::Engine;
using kiv_pdf_core::types::DocumentId;

// Runs one engine request for the call and answers it.
template <class F>
void ejecutar(main::Aplicacion& app, puente::Llamada& llamada, F&& trabajo) {
  responder(llamada.respuesta, en_segundo_plano(llamada.nombre, app.motor, std::forward<F>(trabajo)));
}

}  // namespace

void abrir_documento(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosRuta args) {
  ejecutar(app, llamada, [&](const Engine& m) {
    auto abierto = m.abrir_documento(args.ruta);
    // A page gone while its document opened never learns the id.
    if (abierto && !app.documentos_de_pagina.anotar(llamada.pagina, abierto->id)) m.cerrar_documento(abierto->id);
    return abierto;
  });
}

void info_documento(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosId args) {
  auto info = en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.info_documento(args.id); });
  if (!info) return llamada.respuesta.rechazar(a_valor(info.error()));
  // A file name of the system can be any bytes; the description is refused rather than altered.
  auto texto = kiv_pdf_core::types::texto_info_documento(*info);
  if (!texto) return llamada.respuesta.rechazar(texto.error());
  llamada.respuesta.resolver(std::move(*texto));
}

void desbloquear(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosDesbloquear args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.desbloquear(args.id, args.contrasena.ver()); });
}

void buscar_texto(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosBuscar args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.buscar(args.id, args.texto); });
}

void indice(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosId args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.indice(args.id); });
}

void cerrar_documento(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosId args) {
  app.documentos_de_pagina.quitar(args.id);
  ejecutar(app, llamada, [&](const Engine& m) -> kiv_pdf_core::engine::Resultado<void> {
    m.cerrar_documento(args.id);
    return {};
  });
}

void guardar_copia(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosIdDestino args) {
  ejecutar(app, llamada, [&](const Engine& m) { return m.guardar_copia(args.id, args.destino); });
}

void imprimir(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosImprimir args) {
  if (!app.dialogo_impresion) {
    auto bytes = en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.bytes_documento(args.id); });
    if (!bytes) return llamada.respuesta.rechazar("Documento");
    auto impreso = imprimir_nativo({}, std::move(*bytes), std::move(args.contrasena), llamada.ventana, {});
    return llamada.respuesta.rechazar(impreso ? std::string("NoDisponible") : impreso.error());
  }
  // The bytes with the password that unlocked them, so the printer's copy opens without one.
  auto datos = en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.datos_documento(args.id); });
  if (!datos) return llamada.respuesta.rechazar("Documento");
  auto info = en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.info_documento(args.id); });
  if (!info) return llamada.respuesta.rechazar("Documento");
  if (!info->permite_imprimir) return llamada.respuesta.rechazar("Restringido");
  std::optional<kiv_pdf_core::Secreto> contrasena = std::move(args.contrasena);
  if (!contrasena) contrasena = std::move(datos->contrasena);
  auto impreso = imprimir_nativo(app.dialogo_impresion, std::move(datos->bytes), std::move(contrasena), llamada.ventana,
                                 std::filesystem::path(info->path).filename().string());
  if (!impreso) return llamada.respuesta.rechazar(impreso.error());
  llamada.respuesta.resolver("null");
}

void cerrar_documentos_de_pagina(main::Aplicacion& app, std::uint64_t pagina) {
  std::vector<DocumentId> suyos = app.documentos_de_pagina.perder(pagina);
  if (suyos.empty()) return;
  app.pool.lanzar([motor = app.motor, suyos = std::move(suyos)] {
    for (DocumentId id : suyos) motor.cerrar_documento(id);
  });
}

}  // namespace kiv_pdf::comandos
