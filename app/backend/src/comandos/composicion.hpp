#pragma once
// The composition commands: `componer` writes one new PDF of pages taken from open documents;
// `separar` writes one such file per group, side by side in a folder, and reports a failed group
// inside its answer.

#include "comandos/argumentos.hpp"
#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

void componer(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosComponer args);
void separar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosSeparar args);

}  // namespace kiv_pdf::comandos
