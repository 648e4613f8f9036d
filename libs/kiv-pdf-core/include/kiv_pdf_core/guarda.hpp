#pragma once
// The one catch-all guard: work that fails unexpectedly (it throws) ends as its family's internal
// error, which keeps what the failure said, and nothing is logged. The engine's jobs and the back
// end's blocking steps both run inside it.

#include "kiv_pdf_core/error.hpp"

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kiv_pdf_core {

// How an error family builds its internal error from a description; each family specialises it
// beside its own type.
template <class E>
struct ErrorInterno;

template <>
struct ErrorInterno<EngineError> {
  static EngineError crear(std::string descripcion) {
    return EngineError(EngineError::Caso::Internal, std::move(descripcion));
  }
};

// "{que}: «{mensaje}»", or `que` alone when the failure carried no message.
std::string describir_fallo(std::string_view que, const char* mensaje);

// Runs `obra`, which returns std::expected<T, E>; a failure that escapes it becomes E's internal
// error described as `que` and the failure's own words.
template <class F>
auto con_guarda(std::string_view que, F&& obra) -> std::invoke_result_t<F> {
  using E = typename std::invoke_result_t<F>::error_type;
  try {
    return std::forward<F>(obra)();
  } catch (const std::exception& e) {
    return std::unexpected(ErrorInterno<E>::crear(describir_fallo(que, e.what())));
  } catch (...) {
    return std::unexpected(ErrorInterno<E>::crear(describir_fallo(que, nullptr)));
  }
}

}  // namespace kiv_pdf_core
