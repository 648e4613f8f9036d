#pragma once
// The exit guard: the program does not end silently while the interface holds unsaved work.

#include <optional>

#include "main/estado.hpp"

namespace kiv_pdf::main {

// The shell is about to end the program: on the user's request (the window's close button,
// Ctrl+Q, a termination signal, the end of the session) without a code, or on the program's own
// (a restart) with one.
struct PeticionSalida {
  std::optional<int> codigo;
};

enum class Salida {
  Procede,
  Retenida,  // the process and its window stay; the interface was asked with "pedir-salir"
};

// Holds a request without code back once while `HayCambios.hay` is set, until the interface
// answers with `marcar_cambios`; a second request before that answer proceeds.
Salida al_evento(Aplicacion& app, const PeticionSalida& peticion);

}  // namespace kiv_pdf::main
