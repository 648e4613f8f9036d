#pragma once
// What a later launch hands over: its PDF files join the queue and the interface hears of them.

#include <string>
#include <vector>

#include "estado/estado.hpp"

namespace kiv_pdf::comandos {

// `argumentos` starts with that launch's program path; `carpeta` is its working directory (empty
// when it could not read it). Emits "abrir-archivos" with the paths queued, when there are any.
// Bringing the window to the front is the shell's.
void otra_instancia(estado::Aplicacion& app, const std::vector<std::string>& argumentos, const std::string& carpeta);

}  // namespace kiv_pdf::comandos
