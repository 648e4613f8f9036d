#pragma once
// An edit set applied and written to a file, the picture of one page as that set would leave it, and the editing screen's reads of a
// page: its text blocks, the text selected between two points, and the colour around a rectangle. Each is one engine request made
// on the blocking pool.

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

// The page's PNG as a data: address, which the page's policy lets an image show.
std::expected<std::string, EngineError> tarea_vista_edicion(const Engine& motor, const marco::ArgumentosVistaEdicion& args);

void editar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosEditar args);
void vista_edicion(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosVistaEdicion args);
void bloques_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosPagina args);
void seleccion_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosSeleccionTexto args);
void color_fondo(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosColorFondo args);

}  // namespace kiv_pdf::comandos
