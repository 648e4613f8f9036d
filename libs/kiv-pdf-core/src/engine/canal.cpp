/*
 * Carries jobs from several senders to one receiver, in the order they were queued, through a
 * state that both ends share under one mutex. The state counts the live senders and notes whether
 * the receiver lives, so each end learns when the other is gone: a send to a dead receiver gives
 * the job back, and a receiver with an empty queue and no senders stops waiting.
 */
#include "kiv_pdf_core/engine/canal.hpp"

#include "engine/motor.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace kiv_pdf_core::engine::canal {

struct Estado {
  std::mutex cerrojo;
  std::condition_variable hay_trabajo;
  std::deque<std::unique_ptr<MotorJob>> cola;
  std::size_t emisores = 0;
  bool receptor_vivo = true;
};

std::pair<Emisor, Receptor> crear() {
  auto estado = std::make_shared<Estado>();
  // Building a sender from the state does not count it; only copies and `emisor()` add to the
  // count, so the first one is counted here.
  estado->emisores = 1;
  return {Emisor(estado), Receptor(estado)};
}

Emisor::Emisor(std::shared_ptr<Estado> estado) : estado_(std::move(estado)) {}

Emisor::Emisor(const Emisor& otro) : estado_(otro.estado_) {
  if (estado_) {
    std::lock_guard lock(estado_->cerrojo);
    ++estado_->emisores;
  }
}

Emisor& Emisor::operator=(const Emisor& otro) {
  // The temporary adds its count before the old state is let go, and the move then takes it over
  // without counting again.
  if (this != &otro) *this = Emisor(otro);
  return *this;
}

Emisor& Emisor::operator=(Emisor&& otro) noexcept {
  if (this != &otro) {
    soltar();
    estado_ = std::move(otro.estado_);
  }
  return *this;
}

Emisor::~Emisor() { soltar(); }

void Emisor::soltar() {
  if (!estado_) return;
  {
    std::lock_guard lock(estado_->cerrojo);
    --estado_->emisores;
  }
  // The last sender's leaving must wake the receiver, or it would wait for a job that cannot come.
  estado_->hay_trabajo.notify_one();
  estado_.reset();
}

std::unique_ptr<MotorJob> Emisor::enviar(std::unique_ptr<MotorJob> job) const {
  if (!estado_) return job;
  {
    std::lock_guard lock(estado_->cerrojo);
    if (!estado_->receptor_vivo) return job;
    estado_->cola.push_back(std::move(job));
  }
  estado_->hay_trabajo.notify_one();
  return nullptr;
}

Receptor::Receptor(std::shared_ptr<Estado> estado) : estado_(std::move(estado)) {}

Receptor& Receptor::operator=(Receptor&& otro) noexcept {
  if (this != &otro) {
    soltar();
    estado_ = std::move(otro.estado_);
  }
  return *this;
}

Receptor::~Receptor() { soltar(); }

void Receptor::soltar() {
  if (!estado_) return;
  std::deque<std::unique_ptr<MotorJob>> sin_correr;
  {
    std::lock_guard lock(estado_->cerrojo);
    // Marked and emptied under one lock, so no job can enter the queue after it is drained.
    estado_->receptor_vivo = false;
    sin_correr.swap(estado_->cola);
  }
  // Destroyed outside the lock: each job closes its reply, which wakes its caller.
  sin_correr.clear();
  estado_.reset();
}

// Null means the deadline passed or the senders are gone; `terminado` tells the two apart. Jobs
// queued before the last sender left are still handed out.
std::unique_ptr<MotorJob> Receptor::recibir(std::optional<std::chrono::steady_clock::time_point> hasta) {
  if (!estado_) return nullptr;
  std::unique_lock lock(estado_->cerrojo);
  const auto listo = [&] { return !estado_->cola.empty() || estado_->emisores == 0; };
  if (hasta) estado_->hay_trabajo.wait_until(lock, *hasta, listo);
  else estado_->hay_trabajo.wait(lock, listo);
  if (estado_->cola.empty()) return nullptr;
  auto job = std::move(estado_->cola.front());
  estado_->cola.pop_front();
  return job;
}

}  // namespace kiv_pdf_core::engine::canal

namespace kiv_pdf_core::engine::canal {

bool Receptor::terminado() const {
  if (!estado_) return true;
  std::lock_guard lock(estado_->cerrojo);
  return estado_->cola.empty() && estado_->emisores == 0;
}

Emisor Receptor::emisor() const {
  if (!estado_) return Emisor();
  {
    std::lock_guard lock(estado_->cerrojo);
    ++estado_->emisores;
  }
  return Emisor(estado_);
}

}  // namespace kiv_pdf_core::engine::canal
