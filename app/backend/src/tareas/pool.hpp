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
  // Starts `servir` on a new detached thread, or throws std::system_error.
  using Arrancar = std::function<void(std::function<void()> servir)>;

  // `maximo` threads at most; a thread with nothing to do for `reposo` ends. `arrancar` is how a
  // thread is made (a named one by default; tests make it fail).
  explicit Pool(std::size_t maximo = 512, std::chrono::milliseconds reposo = std::chrono::seconds(10),
                Arrancar arrancar = {});
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Waits for the threads: each finishes the work it runs and the work left in the queue, lets go
  // of what that work holds, and ends. Nothing a work holds outlives the pool, so a program that
  // ends after it leaves nothing half released.
  ~Pool();

  // Runs `trabajo` on an idle thread, or on a new one when none is idle. When no thread can be
  // made and none runs, `sin_hilo` runs instead, on the caller's thread (for this work and any
  // other left in the queue), and the work is dropped unrun. A work that runs out of memory
  // (std::bad_alloc) is answered by its `sin_hilo` too, on its thread, which goes on.
  void lanzar(std::move_only_function<void()> trabajo, std::move_only_function<void()> sin_hilo = {});

  std::size_t hilos() const;

  struct Tarea {
    std::move_only_function<void()> trabajo;
    std::move_only_function<void()> sin_hilo;
  };

private:
  struct Estado;
  static void servir(std::shared_ptr<Estado> estado);
  static void arrancar_hilo(std::function<void()> servir);
  std::shared_ptr<Estado> estado_;
};

}  // namespace kiv_pdf::tareas
