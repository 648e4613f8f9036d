#include "comandos/edicion.hpp"

#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"

namespace kiv_pdf::comandos {

std::expected<kiv_pdf_core::editar::InformeEdicion, EngineError> tarea_editar(const Engine& motor,
                                                                             const ArgumentosEditar& args) {
  return motor.editar(args.id, args.ediciones, args.destino);
}

std::expected<std::vector<kiv_pdf_core::editar::BloqueTexto>, EngineError> tarea_bloques_texto(
    const Engine& motor, const ArgumentosPagina& args) {
  return motor.bloques_texto(args.id, args.pagina);
}

std::expected<std::vector<kiv_pdf_core::types::Quad>, EngineError> tarea_seleccion_texto(
    const Engine& motor, const ArgumentosSeleccionTexto& args) {
  return motor.seleccion_texto(args.id, args.pagina, args.a, args.b);
}

std::expected<kiv_pdf_core::types::Color, EngineError> tarea_color_fondo(const Engine& motor,
                                                                         const ArgumentosColorFondo& args) {
  return motor.color_fondo(args.id, args.pagina, args.rect);
}

void editar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosEditar args) {
  responder(llamada.respuesta,
            en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_editar(m, args); }));
}

void bloques_texto(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosPagina args) {
  responder(llamada.respuesta,
            en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_bloques_texto(m, args); }));
}

void seleccion_texto(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosSeleccionTexto args) {
  responder(llamada.respuesta, en_segundo_plano(llamada.nombre, app.motor,
                                                [&](const Engine& m) { return tarea_seleccion_texto(m, args); }));
}

void color_fondo(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosColorFondo args) {
  responder(llamada.respuesta,
            en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_color_fondo(m, args); }));
}

}  // namespace kiv_pdf::comandos
