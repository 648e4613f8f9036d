#pragma once
// The frame of every document command: its engine work runs with a handle of its own, on the
// blocking pool the command body already runs on, and a work that ends abnormally becomes
// EngineError Internal carrying the failure's description.

#include <string_view>
#include <type_traits>

#include "kiv_pdf_core/engine.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::marco {

// `trabajo` takes the engine handle and returns std::expected<T, EngineError>.
template <class F>
auto en_segundo_plano(std::string_view nombre, const kiv_pdf_core::engine::Engine& motor, F&& trabajo)
    -> std::invoke_result_t<F, const kiv_pdf_core::engine::Engine&> {
  // A further sender on the engine's channel, released when the work ends.
  const kiv_pdf_core::engine::Engine propio = motor;
  return tarea(nombre, [&] { return trabajo(propio); });
}

}  // namespace kiv_pdf::marco
