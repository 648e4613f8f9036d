#pragma once
// The engine's job channel: unbounded, many senders, one receiver, first in first out.

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace kiv_pdf_core::engine {

class MotorJob;

namespace canal {

struct Estado;

// One sending end. Copies are further sending ends; when the last one goes the channel is
// closed for sending, and the receiver still gets what is queued.
class Emisor {
public:
  Emisor() = default;
  Emisor(const Emisor& otro);
  Emisor& operator=(const Emisor& otro);
  Emisor(Emisor&& otro) noexcept = default;
  Emisor& operator=(Emisor&& otro) noexcept;
  ~Emisor();

  // Queues the job, never waiting for room. When the receiver is gone the job comes back unrun.
  std::unique_ptr<MotorJob> enviar(std::unique_ptr<MotorJob> job) const;

private:
  friend std::pair<Emisor, class Receptor> crear();
  friend class Receptor;
  explicit Emisor(std::shared_ptr<Estado> estado);
  void soltar();

  std::shared_ptr<Estado> estado_;
};

// The one receiving end. Destroying it destroys every queued job unrun.
class Receptor {
public:
  Receptor() = default;
  Receptor(Receptor&&) noexcept = default;
  Receptor& operator=(Receptor&& otro) noexcept;
  ~Receptor();

  // Waits for the next job; null once every sender is gone and the queue is empty, or when
  // `hasta` comes first.
  std::unique_ptr<MotorJob> recibir(std::optional<std::chrono::steady_clock::time_point> hasta = std::nullopt);
  // Every sender is gone and nothing is left to receive.
  bool terminado() const;
  // A further sending end, for work of the engine that answers later through its own queue.
  Emisor emisor() const;

private:
  friend std::pair<Emisor, Receptor> crear();
  explicit Receptor(std::shared_ptr<Estado> estado);
  void soltar();

  std::shared_ptr<Estado> estado_;
};

std::pair<Emisor, Receptor> crear();

}  // namespace canal
}  // namespace kiv_pdf_core::engine
