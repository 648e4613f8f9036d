#pragma once
// The exit guard: an exit the user asked for waits once while the interface holds unsaved work.

#include <optional>

#include "estado/estado.hpp"

namespace kiv_pdf::comandos {

// One exit request of the shell; `codigo` is set when the program itself asked for the exit.
// True when the exit is held back: the caller keeps the process and the window, and "pedir-salir"
// has gone to every listener.
bool al_pedir_salida(estado::Aplicacion& app, std::optional<int> codigo);

}  // namespace kiv_pdf::comandos
