/*
 * Runs tasks on threads that are reused: a task goes to a waiting thread if there is one, else to
 * a new one. Pending tasks, flags and the list of waiting threads are guarded by one mutex,
 * released while a task or its delivery runs. After a task the thread first offers itself again if
 * few enough are waiting, then delivers, then waits or ends.
 */
#include "engine/cuadrilla.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <pthread.h>

namespace kiv_pdf_core::engine {

std::size_t Cuadrilla::tamano_de_la_maquina() noexcept {
  // `hardware_concurrency` may give 0 when the count is unknown, which becomes 2 here; 16 becomes
  // 8.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

Cuadrilla::Cuadrilla(std::size_t fijos) : fijos_(fijos) {}

Cuadrilla::~Cuadrilla() {
  {
    std::lock_guard lock(cerrojo_);
    parar_ = true;
    for (Obrero& o : obreros_) o.despertar.notify_one();
  }
  // Joined without the lock, which each thread needs to reach its end.
  for (Obrero& o : obreros_)
    if (o.hilo.joinable()) o.hilo.join();
}

bool Cuadrilla::encargar(Tarea tarea) {
  std::unique_lock lock(cerrojo_);
  recoger();
  if (!libres_.empty()) {
    Obrero* o = libres_.back();
    libres_.pop_back();
    o->tarea = std::move(tarea);
    o->despertar.notify_one();
    return true;
  }
  // The thread and `libres_` hold this address, which a list keeps valid while others come and go.
  Obrero& o = obreros_.emplace_back();
  o.tarea = std::move(tarea);
  try {
    o.hilo = std::thread([this, &o] { servir(o); });
  } catch (const std::exception&) {  // no thread (std::system_error), or no memory for its start
    auto sin_hilo = std::move(o.tarea);
    obreros_.pop_back();
    lock.unlock();
    return false;  // the task goes here, outside the lock
  }
  return true;
}

void Cuadrilla::recoger() {
  for (auto it = obreros_.begin(); it != obreros_.end();) {
    if (!it->acabado) {
      ++it;
      continue;
    }
    // It has nothing left to do but end.
    if (it->hilo.joinable()) it->hilo.join();
    it = obreros_.erase(it);
  }
}

void Cuadrilla::servir(Obrero& o) {
  pthread_setname_np(pthread_self(), "kiv-pdf-pagina");
  std::unique_lock lock(cerrojo_);
  for (;;) {
    o.despertar.wait(lock, [&] { return o.tarea || parar_; });
    if (!o.tarea) break;
    auto tarea = std::exchange(o.tarea, nullptr);
    lock.unlock();
    Entrega entrega = tarea();
    // Whatever the task held goes before the thread offers itself again.
    tarea = nullptr;
    lock.lock();
    const bool sigue = !parar_ && libres_.size() < fijos_;
    // A new task may arrive before the delivery is done; it stays in `tarea`, and the next wait
    // returns at once.
    if (sigue) libres_.push_back(&o);
    lock.unlock();
    if (entrega) entrega();
    entrega = nullptr;
    lock.lock();
    if (!sigue) break;
  }
  // Set with the lock held, so `recoger` sees it only once this thread needs the lock no more.
  o.acabado = true;
}

}  // namespace kiv_pdf_core::engine
