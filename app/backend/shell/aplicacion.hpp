#pragma once
// The shell's start and event loop.

#include <expected>
#include <string>

namespace kiv_pdf::shell {

// Connects to the display; the error says why it cannot.
std::expected<void, std::string> iniciar(int& argc, char**& argv);

// Runs the event loop until window "main" is gone or salir() is called.
void ejecutar();
void salir();

}  // namespace kiv_pdf::shell
