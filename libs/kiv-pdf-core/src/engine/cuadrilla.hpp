#pragma once
// The threads that run the engine's work beside it (engine/aparte.hpp), kept for as long as the
// engine lives.
//
// Why kept: a thread that draws its first page faults MuPDF's band buffers in page by page and
// starts with an empty heap of its own; a thread that drew the page before has both ready. So a
// few threads, as many as the machine runs at once, wait between works instead of ending.
//
// Why it still grows: each work holds its thread until the work ends, and a page that never ends
// drawing holds it until its budget or a close cuts it. A work is never queued behind another:
// when every thread is busy, a new one serves it, and a thread beyond the kept few ends with its
// work.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv_pdf_core::engine {

class Cuadrilla {
public:
  // What a task's caller hears of its end (a reply sent through a queue), given once the task's
  // thread is ready for the next one: a task asked for right after the end finds it waiting.
  using Entrega = std::move_only_function<void()>;
  // The work, which gives back its delivery.
  using Tarea = std::move_only_function<Entrega()>;

  // As many threads kept as the machine runs at once, within a small range.
  static std::size_t tamano_de_la_maquina() noexcept;

  explicit Cuadrilla(std::size_t fijos = tamano_de_la_maquina());
  Cuadrilla(const Cuadrilla&) = delete;
  Cuadrilla& operator=(const Cuadrilla&) = delete;
  // Waits for every thread: whoever owns the pool has cut the tasks still running.
  ~Cuadrilla();

  // Runs `tarea` on a waiting thread, or on a new one when none waits. False when no thread could
  // be started; `tarea` is then dropped unrun.
  bool encargar(Tarea tarea);

private:
  struct Obrero {
    std::thread hilo;
    std::condition_variable despertar;
    Tarea tarea;
    bool acabado = false;
  };

  void servir(Obrero& obrero);
  // Waits for the threads that have ended and forgets them; with the lock held.
  void recoger();

  const std::size_t fijos_;
  std::mutex cerrojo_;
  std::list<Obrero> obreros_;    // changed only by the owner's thread
  std::vector<Obrero*> libres_;  // waiting for a task
  bool parar_ = false;
};

}  // namespace kiv_pdf_core::engine
