#pragma once
// The engine's job channel: unbounded, many senders, one receiver, first in first out.

#include <memory>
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

  // Waits for the next job; null once every sender is gone and the queue is empty.
  std::unique_ptr<MotorJob> recibir();

private:
  friend std::pair<Emisor, Receptor> crear();
  explicit Receptor(std::shared_ptr<Estado> estado);
  void soltar();

  std::shared_ptr<Estado> estado_;
};

std::pair<Emisor, Receptor> crear();

}  // namespace canal
}  // namespace kiv_pdf_core::engine
