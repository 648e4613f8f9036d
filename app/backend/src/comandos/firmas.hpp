#pragma once
// The signature-library commands: importing a picture file and saving a drawing (prepared by the
// engine, then saved), and listing, renaming and deleting saved signatures.

#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

void firmas_importar(main::Aplicacion& app, puente::Llamada& llamada);
void firmas_guardar_dibujo(main::Aplicacion& app, puente::Llamada& llamada);
void firmas_listar(main::Aplicacion& app, puente::Llamada& llamada);
void firmas_renombrar(main::Aplicacion& app, puente::Llamada& llamada);
void firmas_borrar(main::Aplicacion& app, puente::Llamada& llamada);

}  // namespace kiv_pdf::comandos
