#pragma once
// How every request travels: a job holding its arguments and its reply, sent to the engine
// thread, run inside the guard, answered once.

#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/engine/motor.hpp"
#include "kiv_pdf_core/engine/respuesta.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"

#include <expected>
#include <memory>
#include <tuple>
#include <utility>

namespace kiv_pdf_core::engine {

inline constexpr const char* kFalloInesperado = "fallo inesperado en el motor";
inline constexpr const char* kMotorNoDisponible = "el motor no está disponible";
inline constexpr const char* kMotorNoRespondio = "el motor no respondió";

// A job function: runs on the engine thread with the state and the request's arguments.
template <class T, class... Args>
using Trabajo = Resultado<T> (*)(Motor&, Args...);

template <class T, class... Args>
class TrabajoEnCola final : public MotorJob {
public:
  TrabajoEnCola(Trabajo<T, Args...> trabajo, respuesta::Emisor<T> respuesta, Args... args)
      : trabajo_(trabajo), respuesta_(std::move(respuesta)), args_(std::move(args)...) {}

  void ejecutar(Motor& motor) override {
    // The arguments move into the job function, so they go as soon as the work is done. Any
    // failure that escapes the work becomes a reply; the engine goes on with the next job.
    auto resultado = con_guarda(kFalloInesperado, [&] {
      return std::apply([&](Args&... a) { return trabajo_(motor, std::move(a)...); }, args_);
    });
    respuesta_.enviar(std::move(resultado));
  }

private:
  Trabajo<T, Args...> trabajo_;
  respuesta::Emisor<T> respuesta_;
  std::tuple<Args...> args_;
};

// Sends one job and waits for its reply without a time-out.
template <class T, class... Args>
Resultado<T> pedir(const canal::Emisor& emisor, Trabajo<T, Args...> trabajo,
                   std::type_identity_t<Args>... args) {
  auto [envio, recibo] = respuesta::crear<T>();
  auto job = std::make_unique<TrabajoEnCola<T, Args...>>(trabajo, std::move(envio), std::move(args)...);
  if (auto devuelto = emisor.enviar(std::move(job))) {
    devuelto.reset();
    return std::unexpected(EngineError(EngineError::Caso::Internal, kMotorNoDisponible));
  }
  auto resultado = recibo.esperar();
  if (!resultado) return std::unexpected(EngineError(EngineError::Caso::Internal, kMotorNoRespondio));
  return std::move(*resultado);
}

}  // namespace kiv_pdf_core::engine
