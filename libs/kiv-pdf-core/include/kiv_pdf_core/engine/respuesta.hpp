#pragma once
// The one-shot reply channel of a request: the job sends at most one result, the caller waits.

#include "kiv_pdf_core/error.hpp"

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv_pdf_core::engine {

// What every request answers: its value or the engine's error.
template <class T>
using Resultado = std::expected<T, EngineError>;

}  // namespace kiv_pdf_core::engine

namespace kiv_pdf_core::engine::respuesta {

template <class T>
struct Estado {
  std::mutex cerrojo;
  std::condition_variable listo;
  std::optional<Resultado<T>> resultado;
  bool cerrado = false;
};

// The job's end. Destroying it without sending closes the channel empty.
template <class T>
class Emisor {
public:
  explicit Emisor(std::shared_ptr<Estado<T>> estado) : estado_(std::move(estado)) {}
  Emisor(Emisor&&) noexcept = default;
  Emisor& operator=(Emisor&&) = delete;
  ~Emisor() { cerrar(std::nullopt); }

  void enviar(Resultado<T> resultado) { cerrar(std::move(resultado)); }

private:
  void cerrar(std::optional<Resultado<T>> resultado) {
    if (!estado_) return;
    {
      std::lock_guard lock(estado_->cerrojo);
      estado_->resultado = std::move(resultado);
      estado_->cerrado = true;
    }
    estado_->listo.notify_one();
    estado_.reset();
  }

  std::shared_ptr<Estado<T>> estado_;
};

// The caller's end.
template <class T>
class Receptor {
public:
  explicit Receptor(std::shared_ptr<Estado<T>> estado) : estado_(std::move(estado)) {}

  // Waits without a time-out; nothing when the job went away without replying.
  std::optional<Resultado<T>> esperar() {
    std::unique_lock lock(estado_->cerrojo);
    estado_->listo.wait(lock, [&] { return estado_->cerrado; });
    return std::move(estado_->resultado);
  }

private:
  std::shared_ptr<Estado<T>> estado_;
};

template <class T>
std::pair<Emisor<T>, Receptor<T>> crear() {
  auto estado = std::make_shared<Estado<T>>();
  return {Emisor<T>(estado), Receptor<T>(estado)};
}

}  // namespace kiv_pdf_core::engine::respuesta
