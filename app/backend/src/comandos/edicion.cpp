#include "comandos/edicion.hpp"

#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"

#include <openssl/evp.h>

#include <string_view>

namespace kiv_pdf::comandos {

std::expected<kiv_pdf_core::editar::InformeEdicion, EngineError> tarea_editar(const Engine& motor,
                                                                             const ArgumentosEditar& args) {
  return motor.editar(args.id, args.ediciones, args.destino);
}

std::expected<std::string, EngineError> tarea_vista_edicion(const Engine& motor, const ArgumentosVistaEdicion& args) {
  auto pagina = motor.vista_edicion(args.id, args.pagina, args.ediciones, args.escala);
  if (!pagina) return std::unexpected(std::move(pagina.error()));
  constexpr std::string_view kCabecera = "data:image/png;base64,";
  const std::size_t largo = 4 * ((pagina->png.size() + 2) / 3);
  std::string url(kCabecera.size() + largo + 1, '\0');
  kCabecera.copy(url.data(), kCabecera.size());
  // A picture is far below the int that OpenSSL counts in (the render keeps pages under 40 Mpx).
  const int escritos = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(url.data() + kCabecera.size()), pagina->png.data(),
                                       static_cast<int>(pagina->png.size()));
  url.resize(kCabecera.size() + static_cast<std::size_t>(escritos));
  return url;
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

void vista_edicion(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosVistaEdicion args) {
  responder(llamada.respuesta,
            en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_vista_edicion(m, args); }));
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
