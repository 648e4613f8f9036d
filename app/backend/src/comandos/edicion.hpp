#pragma once
// An edit set applied and written to a file, the picture of one page as that set would leave it, and the editing
// screen's reads of a page: its text blocks, the text selected between two points, and the colour around a rectangle.
// Each is one engine request made on the blocking pool.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "estado/estado.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::engine::Engine;

// The blocking tasks: the one request of each command, its outcome unchanged.
std::expected<std::vector<kiv_pdf_core::editar::BloqueTexto>, EngineError> tarea_bloques_texto(
    const Engine& motor, const marco::ArgumentosPagina& args);
std::expected<std::vector<kiv_pdf_core::types::Quad>, EngineError> tarea_seleccion_texto(
    const Engine& motor, const marco::ArgumentosSeleccionTexto& args);
std::expected<kiv_pdf_core::types::Color, EngineError> tarea_color_fondo(const Engine& motor,
                                                                         const marco::ArgumentosColorFondo& args);

std::expected<kiv_pdf_core::editar::InformeEdicion, EngineError> tarea_editar(const Engine& motor,
                                                                              const marco::ArgumentosEditar& args);

// The answer of `vista_edicion`: the number of the picture kept for the kivpdf scheme, which
// serves it at "/edicion/<id>/<imagen>" like every other page image, and the report of the very
// run that drew it.
struct VistaEdicion {
  std::uint64_t imagen = 0;
  kiv_pdf_core::editar::InformeEdicion informe;
};

constexpr auto tabla_json(std::type_identity<VistaEdicion>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("VistaEdicion", json::campo("imagen", &VistaEdicion::imagen),
                        json::campo("informe", &VistaEdicion::informe));
}

// The page drawn and kept among the document's latest pictures.
std::expected<VistaEdicion, EngineError> tarea_vista_edicion(const Engine& motor, estado::VistasEdicion& vistas,
                                                             const marco::ArgumentosVistaEdicion& args);

void editar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosEditar args);
void vista_edicion(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosVistaEdicion args);
void bloques_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosPagina args);
void seleccion_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosSeleccionTexto args);
void color_fondo(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosColorFondo args);

}  // namespace kiv_pdf::comandos
