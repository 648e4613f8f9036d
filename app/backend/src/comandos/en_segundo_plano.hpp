#pragma once
// The blocking step of a document command: engine requests made with a further handle of its own,
// failing as the document family does when the step ends abnormally.

#include <string_view>

#include "comandos/tarea.hpp"
#include "main/estado.hpp"

namespace kiv_pdf::comandos {

// `trabajo` takes the engine handle and returns std::expected<T, EngineError>.
template <class F>
auto en_segundo_plano(const main::Aplicacion& app, std::string_view nombre, F&& trabajo) {
  return tarea(nombre, [motor = app.motor, &trabajo] { return trabajo(motor); });
}

}  // namespace kiv_pdf::comandos
