#pragma once
// The one door of the page's command calls.

#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::main {

// Handles the call when its name is one of the program's commands, whatever the command's outcome,
// and answers it; false otherwise, with the call untouched.
bool despachar_comando(Aplicacion& app, puente::Llamada& llamada);

}  // namespace kiv_pdf::main
