#pragma once
// The one door of the page's command calls.

#include "estado/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

// Handles the call when its name is one of the program's commands, whatever the command's outcome,
// and answers it; false otherwise, with the call untouched.
bool despachar_comando(estado::Aplicacion& app, puente::Llamada& llamada);

}  // namespace kiv_pdf::comandos
