/*
 * Runs queued work on detached threads, started on demand and ended after a spell without work.
 * `lanzar` queues under the lock, then wakes a waiting thread or starts one in `servir`; the
 * destructor closes the queue and waits for the thread count to reach zero.
 */
#include "tareas/pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace kiv_pdf::tareas {

struct Pool::Estado {
  std::mutex cerrojo;
  std::condition_variable hay_trabajo;
  std::condition_variable sin_hilos;  // the last thread has ended
  std::deque<Pool::Tarea> cola;
  std::size_t hilos = 0;
  std::size_t ociosos = 0;
  bool cerrado = false;
  std::size_t maximo;
  std::chrono::milliseconds reposo;
  Arrancar arrancar;
};

void Pool::arrancar_hilo(std::function<void()> servir) {
  std::thread hilo(std::move(servir));
  pthread_setname_np(hilo.native_handle(), "kiv-pdf-pool");
  hilo.detach();
}

// Holds its own reference to the state: the last thread still has to unlock the mutex after its
// notice lets the destructor finish.
void Pool::servir(std::shared_ptr<Estado> estado) {
  std::unique_lock lock(estado->cerrojo);
  for (;;) {
    while (estado->cola.empty() && !estado->cerrado) {
      ++estado->ociosos;
      const bool despierto =
          estado->hay_trabajo.wait_for(lock, estado->reposo, [&] { return !estado->cola.empty() || estado->cerrado; });
      --estado->ociosos;
      if (!despierto) break;
    }
    // Closing alone does not end a thread: it leaves only once the queue is empty, so pending work
    // still runs.
    if (estado->cola.empty()) break;
    auto tarea = std::move(estado->cola.front());
    estado->cola.pop_front();
    lock.unlock();
    try {
      tarea.trabajo();
    } catch (const std::bad_alloc&) {
      if (tarea.sin_hilo) tarea.sin_hilo();
    }
    // The work's captures go before the thread waits again.
    tarea = {};
    lock.lock();
  }
  if (--estado->hilos == 0) estado->sin_hilos.notify_all();
}

Pool::Pool(std::size_t maximo, std::chrono::milliseconds reposo, Arrancar arrancar)
    : estado_(std::make_shared<Estado>()) {
  // With a limit of zero no thread could ever start, and queued work would stay there.
  estado_->maximo = maximo == 0 ? 1 : maximo;
  estado_->reposo = reposo;
  estado_->arrancar = arrancar ? std::move(arrancar) : Arrancar(arrancar_hilo);
}

Pool::~Pool() {
  std::unique_lock lock(estado_->cerrojo);
  estado_->cerrado = true;
  estado_->hay_trabajo.notify_all();
  estado_->sin_hilos.wait(lock, [&] { return estado_->hilos == 0; });
}

void Pool::lanzar(std::move_only_function<void()> trabajo, std::move_only_function<void()> sin_hilo) {
  bool nuevo_hilo = false;
  {
    std::lock_guard lock(estado_->cerrojo);
    estado_->cola.push_back({std::move(trabajo), std::move(sin_hilo)});
    // The queue already counts the new work: with one idle thread and one work still unclaimed, 1
    // < 2 starts another thread. Counting it here, under the lock, keeps concurrent calls within
    // the limit.
    if (estado_->ociosos < estado_->cola.size() && estado_->hilos < estado_->maximo) {
      ++estado_->hilos;
      nuevo_hilo = true;
    }
  }
  if (!nuevo_hilo) {
    estado_->hay_trabajo.notify_one();
    return;
  }
  try {
    estado_->arrancar([estado = estado_] { servir(estado); });
  } catch (const std::exception&) {  // no thread (std::system_error), or no memory for its start
    // No new thread: the work waits in the queue for one of the running threads. With none
    // running, nothing would ever serve the queue: each work there is told so instead.
    std::deque<Tarea> varadas;
    {
      std::lock_guard lock(estado_->cerrojo);
      --estado_->hilos;
      // Taken out under the lock but answered after it is released, so a `sin_hilo` may call
      // `lanzar` again without deadlock.
      if (estado_->hilos == 0) varadas.swap(estado_->cola);
    }
    for (auto& tarea : varadas) {
      if (tarea.sin_hilo) tarea.sin_hilo();
      tarea = {};
    }
  }
}

std::size_t Pool::hilos() const {
  std::lock_guard lock(estado_->cerrojo);
  return estado_->hilos;
}

}  // namespace kiv_pdf::tareas
