#pragma once
// A later launch of the program handed its arguments over to this one.

#include <functional>
#include <string>

#include "main/estado.hpp"
#include "main/instancia_unica.hpp"

namespace kiv_pdf::main {

// On the main thread: queues the PDF files among the arguments, tells the interface with
// "abrir-archivos" when there are any, then brings the window forward through `al_frente`
// (which gets the launch's startup id), whatever was queued.
void otra_instancia(Aplicacion& app, const Entrega& entrega, const std::function<void(const std::string&)>& al_frente);

}  // namespace kiv_pdf::main
