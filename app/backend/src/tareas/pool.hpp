#pragma once
// The blocking pool: threads for command work that waits (engine replies, files, child processes,
// the network). It grows on demand, so a long task never holds up a short one behind it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kiv_pdf::tareas {

class Pool {
public:
  // `maximo` threads at most; a thread with nothing to do for `reposo` ends.
  explicit Pool(std::size_t maximo = 512, std::chrono::milliseconds reposo = std::chrono::seconds(10));
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Threads still running finish their work and end on their own.
  ~Pool();

  // Runs `trabajo` on an idle thread, or on a new one when none is idle.
  void lanzar(std::move_only_function<void()> trabajo);

  std::size_t hilos() const;

private:
  struct Estado;
  static void servir(std::shared_ptr<Estado> estado);
  std::shared_ptr<Estado> estado_;
};

}  // namespace kiv_pdf::tareas
