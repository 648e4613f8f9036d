#include "tareas/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

// A program ends after its pool: what a work holds must be let go by then, whether the work runs
// or waits in the queue, or the leak checker finds it half released at the exit.
TEST(Pool, AnEndingPoolWaitsForEachWorkToRunAndLetGoOfWhatItHolds) {
  std::atomic<int> hechos{0}, soltados{0};
  Contador empezados;
  Puerta puerta;
  {
    Pool pool(1);
    const auto testigo = [&] { return std::shared_ptr<void>(nullptr, [&](void*) { ++soltados; }); };
    pool.lanzar([&, t = testigo()] {
      empezados.sumar();
      puerta.esperar();
      ++hechos;
    });
    for (int i = 0; i < 3; ++i) pool.lanzar([&, t = testigo()] { ++hechos; });
    empezados.esperar(1);
    puerta.abrir();
  }
  EXPECT_EQ(hechos, 4);
  EXPECT_EQ(soltados, 4);
}

TEST(Pool, WorkThatNoThreadCanTakeIsToldSoWhenNoneRunsAndWaitsWhenOneDoes) {
  std::atomic<int> hechos{0};
  // No thread can be made at all.
  Pool sin_hilos(4, std::chrono::seconds(10), [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  int avisos = 0;
  sin_hilos.lanzar([&] { ++hechos; }, [&] { ++avisos; });
  EXPECT_EQ(avisos, 1);
  EXPECT_EQ(sin_hilos.hilos(), 0u);

  // One thread runs; the next cannot be made, so the work waits for the running one.
  std::atomic<int> hechos_uno{0}, intentos{0};
  Pool uno(4, std::chrono::seconds(10), [&](std::function<void()> servir) {
    if (intentos++ > 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(servir)).detach();
  });
  Puerta puerta;
  Contador empezados, terminados;
  int avisos_uno = 0;
  uno.lanzar([&] {
    empezados.sumar();
    puerta.esperar();
    ++hechos_uno;
    terminados.sumar();
  });
  empezados.esperar(1);
  uno.lanzar(
      [&] {
        ++hechos_uno;
        terminados.sumar();
      },
      [&] { ++avisos_uno; });
  EXPECT_EQ(avisos_uno, 0);
  puerta.abrir();
  terminados.esperar(2);
  EXPECT_EQ(hechos_uno, 2);
  EXPECT_EQ(hechos, 0);
}

}  // namespace
}  // namespace kiv_pdf::tareas
