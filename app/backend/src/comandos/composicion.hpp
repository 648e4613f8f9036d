#pragma once
// The composition commands: `componer` writes one new PDF of pages taken from open documents;
// `separar` writes one such file per group, side by side in a folder, and reports a failed group
// inside its answer.

#include "estado/estado.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

void componer(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosComponer args);
void separar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosSeparar args);

}  // namespace kiv_pdf::comandos
