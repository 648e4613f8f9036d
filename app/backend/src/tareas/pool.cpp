#include "tareas/pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kiv_pdf::tareas {

struct Pool::Estado {
  std::mutex cerrojo;
  std::condition_variable hay_trabajo;
  std::deque<std::move_only_function<void()>> cola;
  std::size_t hilos = 0;
  std::size_t ociosos = 0;
  bool cerrado = false;
  std::size_t maximo;
  std::chrono::milliseconds reposo;
};

void Pool::servir(std::shared_ptr<Estado> estado) {
  std::unique_lock lock(estado->cerrojo);
  for (;;) {
    while (estado->cola.empty() && !estado->cerrado) {
      ++estado->ociosos;
      const bool despierto = estado->hay_trabajo.wait_for(lock, estado->reposo, [&] {
        return !estado->cola.empty() || estado->cerrado;
      });
      --estado->ociosos;
      if (!despierto) break;
    }
    if (estado->cola.empty()) break;
    auto trabajo = std::move(estado->cola.front());
    estado->cola.pop_front();
    lock.unlock();
    trabajo();
    // The work's captures go before the thread waits again.
    trabajo = nullptr;
    lock.lock();
  }
  --estado->hilos;
}

Pool::Pool(std::size_t maximo, std::chrono::milliseconds reposo) : estado_(std::make_shared<Estado>()) {
  estado_->maximo = maximo == 0 ? 1 : maximo;
  estado_->reposo = reposo;
}

Pool::~Pool() {
  {
    std::lock_guard lock(estado_->cerrojo);
    estado_->cerrado = true;
  }
  estado_->hay_trabajo.notify_all();
}

void Pool::lanzar(std::move_only_function<void()> trabajo) {
  bool nuevo_hilo = false;
  {
    std::lock_guard lock(estado_->cerrojo);
    estado_->cola.push_back(std::move(trabajo));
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
    std::thread hilo(servir, estado_);
    pthread_setname_np(hilo.native_handle(), "kiv-pdf-pool");
    hilo.detach();
  } catch (const std::system_error&) {
    // No new thread: the work waits in the queue for one of the running threads.
    std::lock_guard lock(estado_->cerrojo);
    --estado_->hilos;
  }
}

std::size_t Pool::hilos() const {
  std::lock_guard lock(estado_->cerrojo);
  return estado_->hilos;
}

}  // namespace kiv_pdf::tareas
