#pragma once
// The blocking step of an asynchronous command and the answer it leads to. A step that ends
// abnormally (it threw) becomes its family's internal error, carrying what the failure said.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kiv_pdf_core/convertir/error_conversion.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::marco {

// Runs one blocking step named `tarea`, which returns std::expected<T, E>, inside the guard: a
// step that throws ends as "la tarea {nombre} falló: «{mensaje}»" (without the message when the
// failure carried none).
template <class F>
auto tarea(std::string_view nombre, F&& paso) -> std::invoke_result_t<F> {
  return kiv_pdf_core::con_guarda("la tarea " + std::string(nombre) + " falló", std::forward<F>(paso));
}

// Answers the call with the result written by its writer (null for none), or rejects it with the
// error's JSON value.
template <class T, class E>
void responder(puente::Respuesta& respuesta, const std::expected<T, E>& resultado) {
  if (!resultado) {
    respuesta.rechazar(a_valor(resultado.error()));
  } else if constexpr (std::is_void_v<T>) {
    respuesta.resolver("null");
  } else {
    respuesta.resolver(kiv_pdf_core::json::a_texto(*resultado));
  }
}

}  // namespace kiv_pdf::marco
