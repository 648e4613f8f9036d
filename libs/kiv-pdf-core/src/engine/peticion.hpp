#pragma once
// How every request travels: a job holding its arguments and its reply, sent to the engine
// thread, run inside the guard, answered once.

#include "engine/motor.hpp"
#include "engine/obra.hpp"
#include "engine/trabajos.hpp"
#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/engine/respuesta.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kiv_pdf_core::engine {

inline constexpr const char* kFalloInesperado = "fallo inesperado en el motor";
inline constexpr const char* kMotorNoDisponible = "el motor no está disponible";
inline constexpr const char* kMotorNoRespondio = "el motor no respondió";

// A job function: runs on the engine thread with the state and the request's arguments.
template <class T, class... Args>
using Trabajo = Resultado<T> (*)(Motor&, Args...);

// A job whose first argument is a document id works on that document.
template <class... Args>
std::optional<types::DocumentId> documento_de(const std::tuple<Args...>& args) {
  if constexpr (sizeof...(Args) > 0 && std::is_same_v<std::tuple_element_t<0, std::tuple<Args...>>, types::DocumentId>)
    return std::get<0>(args);
  else return std::nullopt;
}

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

  std::optional<types::DocumentId> documento() const override { return documento_de(args_); }

  bool cierra() const override {
    if constexpr (std::is_same_v<Trabajo<T, Args...>, Trabajo<void, types::DocumentId>>)
      return trabajo_ == &trabajo_cerrar_documento;
    else return false;
  }

private:
  Trabajo<T, Args...> trabajo_;
  respuesta::Emisor<T> respuesta_;
  std::tuple<Args...> args_;
};

// The end of a long work, sent by its thread: replies on the engine thread, gives the document
// back and serves the jobs that waited for it.
template <class T>
class FinDeObra final : public MotorJob {
public:
  FinDeObra(types::DocumentId doc, Resultado<T> resultado, std::function<void(Motor&, T&)> al_terminar,
            respuesta::Emisor<T> respuesta)
      : doc_(doc),
        resultado_(std::move(resultado)),
        al_terminar_(std::move(al_terminar)),
        respuesta_(std::move(respuesta)) {}

  void ejecutar(Motor& motor) override {
    Apartes::Fin fin = motor.apartes.terminar(doc_);
    // A close that came meanwhile wins; a cut page answers as a failed one.
    if (auto otra = respuesta_del_corte(fin.motivo, !resultado_)) resultado_ = std::unexpected(std::move(*otra));
    if (resultado_ && al_terminar_) {
      auto hecho = con_guarda(kFalloInesperado, [&]() -> Resultado<void> {
        al_terminar_(motor, *resultado_);
        return {};
      });
      if (!hecho) resultado_ = std::unexpected(std::move(hecho.error()));
    }
    respuesta_.enviar(std::move(resultado_));
    for (auto& job : fin.en_espera) despachar(motor, std::move(job));
  }

private:
  types::DocumentId doc_;
  Resultado<T> resultado_;
  std::function<void(Motor&, T&)> al_terminar_;
  respuesta::Emisor<T> respuesta_;
};

template <class T, class... Args>
class TrabajoLargoEnCola final : public MotorJob {
public:
  TrabajoLargoEnCola(TrabajoLargo<T, Args...> trabajo, respuesta::Emisor<T> respuesta, Args... args)
      : trabajo_(trabajo), respuesta_(std::move(respuesta)), args_(std::move(args)...) {}

  void ejecutar(Motor& motor) override {
    auto paso = con_guarda(kFalloInesperado, [&]() -> Resultado<Paso<T>> {
      return std::apply([&](Args&... a) { return trabajo_(motor, std::move(a)...); }, args_);
    });
    if (!paso) return respuesta_.enviar(std::unexpected(std::move(paso.error())));
    if (paso->respuesta) return respuesta_.enviar(std::move(*paso->respuesta));
    // Shared with the work, so that work that gets no memory or no thread (whose stack is memory
    // too) is still answered, and so.
    std::shared_ptr<respuesta::Emisor<T>> respuesta;
    try {
      respuesta = std::make_shared<respuesta::Emisor<T>>(std::move(respuesta_));
      if (lanzar(motor, std::move(paso->obra), respuesta)) return;
    } catch (const std::bad_alloc&) {}
    Resultado<T> sin_memoria = std::unexpected(EngineError(EngineError::Caso::SinMemoria));
    if (respuesta) respuesta->enviar(std::move(sin_memoria));
    else respuesta_.enviar(std::move(sin_memoria));
  }

  std::optional<types::DocumentId> documento() const override { return documento_de(args_); }

private:
  bool lanzar(Motor& motor, Obra<T> obra, std::shared_ptr<respuesta::Emisor<T>> respuesta) {
    const types::DocumentId doc = obra.documento;
    const auto plazo = obra.sin_presupuesto ? kSinPresupuesto : presupuesto(motor);
    canal::Emisor fin = motor.entrada != nullptr ? motor.entrada->emisor() : canal::Emisor();
    return motor.apartes.lanzar(doc, plazo,
                                [doc, obra = std::move(obra), respuesta,
                                 fin = std::move(fin)](mupdf::Corte& corte) mutable -> Cuadrilla::Entrega {
                                  auto resultado = con_guarda(kFalloInesperado, [&] { return obra.trabajo(corte); });
                                  try {
                                    std::unique_ptr<MotorJob> fin_de_obra = std::make_unique<FinDeObra<T>>(
                                        doc, std::move(resultado), std::move(obra.al_terminar), std::move(*respuesta));
                                    obra = {};
                                    // If the engine is gone, the end is dropped with the reply: "no respondió".
                                    return [fin = std::move(fin), fin_de_obra = std::move(fin_de_obra)]() mutable {
                                      (void)fin.enviar(std::move(fin_de_obra));
                                    };
                                  } catch (const std::bad_alloc&) {
                                    // No memory left to tell the engine: the caller hears so, and the process goes on.
                                    respuesta->enviar(std::unexpected(EngineError(EngineError::Caso::SinMemoria)));
                                    return nullptr;
                                  }
                                });
  }

  // An open has no page to bound: only the engine's end stops it.
  std::chrono::steady_clock::duration presupuesto(const Motor& motor) const {
    return documento() ? motor.presupuesto_pagina : kSinPresupuesto;
  }

  TrabajoLargo<T, Args...> trabajo_;
  respuesta::Emisor<T> respuesta_;
  std::tuple<Args...> args_;
};

// Sends one job and waits for its reply without a time-out.
template <class T>
Resultado<T> enviar_y_esperar(const canal::Emisor& emisor, std::unique_ptr<MotorJob> job,
                              respuesta::Receptor<T>& recibo) {
  if (auto devuelto = emisor.enviar(std::move(job))) {
    devuelto.reset();
    return std::unexpected(EngineError(EngineError::Caso::Internal, kMotorNoDisponible));
  }
  auto resultado = recibo.esperar();
  if (!resultado) return std::unexpected(EngineError(EngineError::Caso::Internal, kMotorNoRespondio));
  return std::move(*resultado);
}

template <class T, class... Args>
Resultado<T> pedir(const canal::Emisor& emisor, Trabajo<T, Args...> trabajo, std::type_identity_t<Args>... args) {
  auto [envio, recibo] = respuesta::crear<T>();
  return enviar_y_esperar(
      emisor, std::make_unique<TrabajoEnCola<T, Args...>>(trabajo, std::move(envio), std::move(args)...), recibo);
}

template <class T, class... Args>
Resultado<T> pedir(const canal::Emisor& emisor, TrabajoLargo<T, Args...> trabajo, std::type_identity_t<Args>... args) {
  auto [envio, recibo] = respuesta::crear<T>();
  return enviar_y_esperar(
      emisor, std::make_unique<TrabajoLargoEnCola<T, Args...>>(trabajo, std::move(envio), std::move(args)...), recibo);
}

}  // namespace kiv_pdf_core::engine
