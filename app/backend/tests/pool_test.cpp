#include "tareas/pool.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kiv_pdf::tareas {
namespace {

// A gate the test opens once: work that waits at it holds its thread.
class Puerta {
public:
  void esperar() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return abierta_; });
  }
  // Notifies under the lock: a waiter that returns may destroy the gate at once.
  void abrir() {
    std::lock_guard lock(m_);
    abierta_ = true;
    cv_.notify_all();
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool abierta_ = false;
};

class Contador {
public:
  void sumar() {
    std::lock_guard lock(m_);
    ++n_;
    cv_.notify_all();
  }
  void esperar(int n) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return n_ >= n; });
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_ = 0;
};

TEST(Pool, LongWorkNeverHoldsUpShortWork) {
  Pool pool;
  Puerta puerta;
  Contador largos, cortos, terminados;
  // Eight long tasks take eight threads; the short ones must still finish while those wait.
  for (int i = 0; i < 8; ++i) {
    pool.lanzar([&] {
      largos.sumar();
      puerta.esperar();
      terminados.sumar();
    });
  }
  largos.esperar(8);
  for (int i = 0; i < 20; ++i) pool.lanzar([&] { cortos.sumar(); });
  cortos.esperar(20);
  puerta.abrir();
  // The long tasks use the gate and counters until they end.
  terminados.esperar(8);
}

TEST(Pool, IdleThreadsEnd) {
  Pool pool(512, std::chrono::milliseconds(20));
  Contador hechos;
  for (int i = 0; i < 5; ++i) {
    pool.lanzar([&] { hechos.sumar(); });
    hechos.esperar(i + 1);
  }
  while (pool.hilos() != 0) std::this_thread::yield();
}

TEST(Pool, StopsGrowingAtItsLimitAndQueues) {
  Pool pool(2);
  Puerta puerta;
  Contador empezados, hechos;
  for (int i = 0; i < 6; ++i) {
    pool.lanzar([&] {
      empezados.sumar();
      puerta.esperar();
      hechos.sumar();
    });
  }
  empezados.esperar(2);
  EXPECT_EQ(pool.hilos(), 2u);
  puerta.abrir();
  hechos.esperar(6);
}

}  // namespace
}  // namespace kiv_pdf::tareas
