/*
 * Answers the signature-library calls. Arguments are read one at a time, and the first that fails
 * rejects the call with its own error before a file or the library is touched. The two commands
 * that add a signature share one path: the engine prepares the bytes in a background step, then
 * the library stores the PNG that came out. Listing, renaming and deleting go straight to the
 * library.
 */
#include "comandos/firmas.hpp"

#include "archivos/leer.hpp"
#include "comandos/en_segundo_plano.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::comandos::arg;
using kiv_pdf_core::comandos::arg_texto;
using kiv_pdf_core::engine::Engine;
using kiv_pdf_core::imagen::Fondo;
using kiv_pdf_core::types::ImagenPreparada;

// The engine prepares the picture off the library's lock; the library stores what came out of it.
void preparar_y_guardar(main::Aplicacion& app, puente::Llamada& llamada, std::string_view tarea,
                        std::vector<std::uint8_t> bytes, Fondo fondo, const std::string& nombre,
                        std::string_view tipo) {
  // The lambda moves `bytes` away, so it can run only once, and it borrows this function's locals,
  // so the step has to finish before the function returns.
  auto preparada = en_segundo_plano(
      app, tarea, [&](const Engine& motor) { return motor.preparar_imagen(std::move(bytes), fondo); });
  if (!preparada) return llamada.respuesta.rechazar(a_valor(preparada.error()));
  // Width and height are those of the prepared picture, so they match the PNG stored beside them.
  responder(llamada.respuesta, app.firmas.guardar(nombre, tipo, preparada->png, preparada->ancho, preparada->alto));
}

}  // namespace

void firmas_importar(main::Aplicacion& app, puente::Llamada& llamada) {
  auto ruta = arg_texto(llamada.nombre, "ruta", llamada.args);
  if (!ruta) return llamada.respuesta.rechazar(ruta.error());
  auto nombre = arg_texto(llamada.nombre, "nombre", llamada.args);
  if (!nombre) return llamada.respuesta.rechazar(nombre.error());
  auto quitar_fondo = arg<bool>(llamada.nombre, "quitarFondo", llamada.args);
  if (!quitar_fondo) return llamada.respuesta.rechazar(quitar_fondo.error());
  auto bytes = archivos::leer_entero(*ruta);
  // Whatever stopped the read, the page is told NotFound; the cause itself is dropped.
  if (!bytes) return llamada.respuesta.rechazar(a_valor(EngineError(EngineError::Caso::NotFound)));
  preparar_y_guardar(app, llamada, "comandos::tarea_firmas_importar", std::move(*bytes),
                     *quitar_fondo ? Fondo::Quitar : Fondo::Conservar, *nombre, "imagen");
}

void firmas_guardar_dibujo(main::Aplicacion& app, puente::Llamada& llamada) {
  auto nombre = arg_texto(llamada.nombre, "nombre", llamada.args);
  if (!nombre) return llamada.respuesta.rechazar(nombre.error());
  auto png = arg<std::vector<std::uint8_t>>(llamada.nombre, "png", llamada.args);
  if (!png) return llamada.respuesta.rechazar(png.error());
  // A drawing offers no choice about its background, unlike a picture file, and is stored under a
  // type of its own.
  preparar_y_guardar(app, llamada, "comandos::tarea_firmas_guardar_dibujo", std::move(*png), Fondo::Conservar,
                     *nombre, "dibujada");
}

void firmas_listar(main::Aplicacion& app, puente::Llamada& llamada) {
  // Listing has no failure branch: it resolves the call with the list as JSON text.
  llamada.respuesta.resolver(kiv_pdf_core::json::a_texto(firmas::firmas_listar(app.firmas)));
}

void firmas_renombrar(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_texto(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  auto nombre = arg_texto(llamada.nombre, "nombre", llamada.args);
  if (!nombre) return llamada.respuesta.rechazar(nombre.error());
  responder(llamada.respuesta, firmas::firmas_renombrar(app.firmas, *id, *nombre));
}

void firmas_borrar(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg_texto(llamada.nombre, "id", llamada.args);
  if (!id) return llamada.respuesta.rechazar(id.error());
  responder(llamada.respuesta, firmas::firmas_borrar(app.firmas, *id));
}

}  // namespace kiv_pdf::comandos
