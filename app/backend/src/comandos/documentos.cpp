#include "comandos/documentos.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comandos/imprimir_nativo.hpp"
#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::Secreto;
using kiv_pdf_core::comandos::arg;
using kiv_pdf_core::comandos::arg_id;
using kiv_pdf_core::comandos::arg_secreto;
using kiv_pdf_core::comandos::arg_texto;
using kiv_pdf_core::engine::Engine;
using kiv_pdf_core::types::DocumentId;

// Runs one engine request for the call and answers it.
template <class F>
void ejecutar(main::Aplicacion& app, puente::Llamada& llamada, F&& trabajo) {
  responder(llamada.respuesta, en_segundo_plano(llamada.nombre, app.motor, std::forward<F>(trabajo)));
}

}  // namespace

void abrir_documento(main::Aplicacion& app, puente::Llamada& llamada) {
  auto ruta = arg_texto(llamada.nombre, "ruta", llamada.args);
  if (!ruta) return llamada.respuesta.rechazar(ruta.error());
  ejecutar(app, llamada, [&](const Engine& m) {
    auto abierto = m.abrir_documento(std::filesystem::path(*ruta));
    // A page gone while its document opened never learns the id.
    if (abierto && !app.documentos_de_pagina.anotar(llamada.pagina, abierto->id)) m.cerrar_documento(abierto->id);
    return abierto;
  });
}

void info_documento(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  ejecutar(app, llamada, [&](const Engine& m) { return m.info_documento(*id); });
}

void desbloquear(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto contrasena = arg_secreto(llamada.nombre, "contrasena", llamada.args);
  if (!contrasena) return llamada.respuesta.rechazar(contrasena.error());
  ejecutar(app, llamada, [&](const Engine& m) { return m.desbloquear(*id, contrasena->ver()); });
}

void buscar_texto(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto texto = arg_texto(llamada.nombre, "texto", llamada.args);
  if (!texto) return llamada.respuesta.rechazar(texto.error());
  ejecutar(app, llamada, [&](const Engine& m) { return m.buscar(*id, *texto); });
}

void indice(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  ejecutar(app, llamada, [&](const Engine& m) { return m.indice(*id); });
}

void cerrar_documento(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  app.documentos_de_pagina.quitar(*id);
  ejecutar(app, llamada, [&](const Engine& m) -> kiv_pdf_core::engine::Resultado<void> {
    m.cerrar_documento(*id);
    return {};
  });
}

void guardar_copia(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto destino = arg_texto(llamada.nombre, "destino", llamada.args);
  if (!destino) return llamada.respuesta.rechazar(destino.error());
  ejecutar(app, llamada, [&](const Engine& m) { return m.guardar_copia(*id, std::filesystem::path(*destino)); });
}

void imprimir(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_id(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto contrasena = arg<std::optional<Secreto>>(llamada.nombre, "contrasena", llamada.args);
  if (!contrasena) return llamada.respuesta.rechazar(contrasena.error());
  auto bytes = en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return m.bytes_documento(*id); });
  if (!bytes) return llamada.respuesta.rechazar("Documento");
  auto impreso = imprimir_nativo(std::move(*bytes), std::move(*contrasena), llamada.ventana);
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
