#pragma once
// An edit set applied and written to a file, the picture of one page as that set would leave it, and the editing screen's reads of a
// page: its text blocks, the text selected between two points, and the colour around a rectangle. Each is one engine request made
// on the blocking pool.

#include <expected>
#include <string>
#include <vector>

#include "comandos/argumentos.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::engine::Engine;

// The blocking tasks: the one request of each command, its outcome unchanged.
std::expected<std::vector<kiv_pdf_core::editar::BloqueTexto>, EngineError> tarea_bloques_texto(
    const Engine& motor, const ArgumentosPagina& args);
std::expected<std::vector<kiv_pdf_core::types::Quad>, EngineError> tarea_seleccion_texto(
    const Engine& motor, const ArgumentosSeleccionTexto& args);
std::expected<kiv_pdf_core::types::Color, EngineError> tarea_color_fondo(const Engine& motor,
                                                                         const ArgumentosColorFondo& args);

std::expected<kiv_pdf_core::editar::InformeEdicion, EngineError> tarea_editar(const Engine& motor,
                                                                             const ArgumentosEditar& args);

// The page's PNG as a data: address, which the page's policy lets an image show.
std::expected<std::string, EngineError> tarea_vista_edicion(const Engine& motor, const ArgumentosVistaEdicion& args);

void editar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosEditar args);
void vista_edicion(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosVistaEdicion args);
void bloques_texto(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosPagina args);
void seleccion_texto(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosSeleccionTexto args);
void color_fondo(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosColorFondo args);

}  // namespace kiv_pdf::comandos
