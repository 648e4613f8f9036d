#include "comandos/edicion.hpp"

#include "marco/retencion.hpp"
#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kiv_pdf::comandos {

namespace {

// A highlight, underline or strike-out needs at least one quad, each of finite corners that
// enclose some width and height: anything else is the caller's mistake, named by its place.
std::optional<std::string> marcas_no_validas(const kiv_pdf_core::editar::Ediciones& ediciones) {
  using kiv_pdf_core::editar::MarcaDeTexto;
  for (std::size_t i = 0; i < ediciones.marcas.size(); ++i) {
    const MarcaDeTexto* marca = std::visit(
        [](const auto& caso) -> const MarcaDeTexto* {
          if constexpr (std::is_base_of_v<MarcaDeTexto, std::decay_t<decltype(caso)>>) return &caso;
          else return nullptr;
        },
        ediciones.marcas[i].caso);
    if (marca == nullptr) continue;
    const std::string donde = "marcas[" + std::to_string(i) + "].quads";
    if (marca->quads.empty()) return donde + ": a text mark needs at least one quad";
    for (std::size_t j = 0; j < marca->quads.size(); ++j) {
      const auto& q = marca->quads[j];
      const bool finito = std::ranges::all_of(q, [](float v) { return std::isfinite(v); });
      const auto [x0, x1] = std::minmax({q[0], q[2], q[4], q[6]});
      const auto [y0, y1] = std::minmax({q[1], q[3], q[5], q[7]});
      if (!finito || !(x1 > x0) || !(y1 > y0))
        return donde + "[" + std::to_string(j) + "]: the corners enclose no area within the page's numbers";
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<kiv_pdf_core::editar::InformeEdicion, EngineError> tarea_editar(const Engine& motor,
                                                                             const marco::ArgumentosEditar& args) {
  return motor.editar(args.id, args.ediciones, args.destino);
}

std::expected<std::string, EngineError> tarea_vista_edicion(const Engine& motor, const marco::ArgumentosVistaEdicion& args) {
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
    const Engine& motor, const marco::ArgumentosPagina& args) {
  return motor.bloques_texto(args.id, args.pagina);
}

std::expected<std::vector<kiv_pdf_core::types::Quad>, EngineError> tarea_seleccion_texto(
    const Engine& motor, const marco::ArgumentosSeleccionTexto& args) {
  return motor.seleccion_texto(args.id, args.pagina, args.a, args.b);
}

std::expected<kiv_pdf_core::types::Color, EngineError> tarea_color_fondo(const Engine& motor,
                                                                         const marco::ArgumentosColorFondo& args) {
  return motor.color_fondo(args.id, args.pagina, args.rect);
}

void editar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosEditar args) {
  if (auto motivo = marcas_no_validas(args.ediciones))
    return llamada.respuesta.rechazar(kiv_pdf_core::comandos::rechazo(llamada.nombre, "ediciones", *motivo));
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
    marco::retencion::esperar();
    return tarea_editar(m, args);
  }));
}

void vista_edicion(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosVistaEdicion args) {
  marco::responder(llamada.respuesta,
            marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_vista_edicion(m, args); }));
}

void bloques_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosPagina args) {
  marco::responder(llamada.respuesta,
            marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_bloques_texto(m, args); }));
}

void seleccion_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosSeleccionTexto args) {
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor,
                                                [&](const Engine& m) { return tarea_seleccion_texto(m, args); }));
}

void color_fondo(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosColorFondo args) {
  marco::responder(llamada.respuesta,
            marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) { return tarea_color_fondo(m, args); }));
}

}  // namespace kiv_pdf::comandos
