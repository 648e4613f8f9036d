#pragma once
// The blocking step of an asynchronous command and the answer it leads to. A step that ends
// abnormally (it threw) becomes its family's internal error, carrying what the failure said.

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "kiv_pdf_core/convertir/error_conversion.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

// "la tarea {nombre} falló: «{mensaje}»", or without the message when the failure carried none.
std::string descripcion_fallo(std::string_view tarea, const char* mensaje);

// The internal error of each family: EngineError Internal for the document commands, ErrorFirma
// Interno for signing, ErrorConversion Motor holding EngineError Internal for conversions.
template <class E>
E error_interno(std::string descripcion);
template <>
inline kiv_pdf_core::EngineError error_interno(std::string descripcion) {
  return kiv_pdf_core::EngineError(kiv_pdf_core::EngineError::Caso::Internal, std::move(descripcion));
}
template <>
inline kiv_pdf_firma::ErrorFirma error_interno(std::string descripcion) {
  return kiv_pdf_firma::ErrorFirma(kiv_pdf_firma::ErrorFirma::Caso::Interno, std::move(descripcion));
}
template <>
inline kiv_pdf_core::convertir::ErrorConversion error_interno(std::string descripcion) {
  return kiv_pdf_core::convertir::ErrorConversion(error_interno<kiv_pdf_core::EngineError>(std::move(descripcion)));
}

// Runs one blocking step named `tarea`, which returns std::expected<T, E>.
template <class F>
auto tarea(std::string_view nombre, F&& paso) -> std::invoke_result_t<F> {
  using E = typename std::invoke_result_t<F>::error_type;
  try {
    return paso();
  } catch (const std::exception& e) {
    return std::unexpected(error_interno<E>(descripcion_fallo(nombre, e.what())));
  } catch (...) {
    return std::unexpected(error_interno<E>(descripcion_fallo(nombre, nullptr)));
  }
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

}  // namespace kiv_pdf::comandos
