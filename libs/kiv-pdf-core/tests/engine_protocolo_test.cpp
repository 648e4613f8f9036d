/*
 * Runs an engine thread over a channel and checks what a requester can rely on: jobs run one at a
 * time on that thread, and a request that fails or is dropped ends in an error instead of a hang.
 * Most tests go through pedir, which waits for the answer. The rest queue jobs of their own with
 * enviar, where a null return means the channel took the job and a non-null one hands it back.
 */
#include "engine/peticion.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kiv_pdf_core::engine {
namespace {

// An engine thread over a channel of the test's own, so that tests can send jobs of their own.
struct MotorDePrueba {
  canal::Emisor emisor;
  std::thread hilo;

  MotorDePrueba() {
    auto [e, r] = canal::crear();
    emisor = std::move(e);
    hilo = std::thread(hilo_motor, std::move(r));
  }
  ~MotorDePrueba() {
    // The sender is dropped before the join: the engine's loop ends once its channel has no sender
    // left, so joining first would wait forever. A copy of the sender still alive elsewhere would
    // hold up the join in the same way.
    emisor = canal::Emisor();
    hilo.join();
  }
};

struct Registro {
  std::atomic<int> corriendo{0};
  std::atomic<bool> solapados{false};
  std::mutex cerrojo;
  std::vector<std::pair<int, int>> orden;  // (sender, sequence)
  std::thread::id hilo;
};

// trabajo_anotar receives only the engine and its two numbers, so it reaches the running test's
// record through this pointer, which must be set before the first such job is sent.
Registro* registro = nullptr;

Resultado<int> trabajo_anotar(Motor&, int emisor, int secuencia) {
  // fetch_add returns the count before the addition, so anything but 0 means another job is inside
  // this function at the same moment.
  if (registro->corriendo.fetch_add(1) != 0) registro->solapados = true;
  {
    std::lock_guard lock(registro->cerrojo);
    registro->orden.emplace_back(emisor, secuencia);
    registro->hilo = std::this_thread::get_id();
  }
  // Yields while the count is still raised, which gives a second job, if one could run, the chance
  // to be caught overlapping.
  std::this_thread::yield();
  registro->corriendo.fetch_sub(1);
  // Each pair gets its own answer while the sequence stays under 1000: sender 3 with sequence 7
  // gives 3007, so a reply delivered to the wrong requester shows up.
  return emisor * 1000 + secuencia;
}

Resultado<int> trabajo_que_falla(Motor&, int) { throw std::logic_error("invariante roto"); }

// An int carries no message, unlike a std::exception, so the reply can hold only the general text.
Resultado<int> trabajo_que_falla_sin_mensaje(Motor&, int) { throw 7; }

Resultado<int> trabajo_doble(Motor&, int x) { return 2 * x; }

TEST(EngineProtocol, JobsFromTenThreadsAreServedOneAtATimeInOrder) {
  Registro r;
  registro = &r;
  MotorDePrueba motor;
  constexpr int kHilos = 10;
  constexpr int kPorHilo = 50;
  std::vector<std::thread> hilos;
  std::atomic<int> respuestas_malas{0};
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([&, h, emisor = motor.emisor] {
      for (int s = 0; s < kPorHilo; ++s) {
        // Each thread waits for its answer before it sends again, so its own jobs enter the
        // channel in sequence.
        auto v = pedir(emisor, trabajo_anotar, h, s);
        if (!v || *v != h * 1000 + s) ++respuestas_malas;
      }
    });
  for (auto& h : hilos) h.join();

  EXPECT_EQ(respuestas_malas, 0);
  EXPECT_FALSE(r.solapados);
  EXPECT_EQ(r.hilo, motor.hilo.get_id());
  ASSERT_EQ(r.orden.size(), std::size_t{kHilos * kPorHilo});
  std::vector<int> siguiente(kHilos, 0);
  // Senders may interleave freely, but each one's sequence must count 0, 1, 2 and so on. With the
  // total of 500 checked above, this also rules out lost and repeated jobs.
  for (const auto& [h, s] : r.orden) EXPECT_EQ(s, siguiente.at(h)++) << "sender " << h;
  registro = nullptr;
}

// The reply keeps what the failure said, so the page's error tells which invariant broke.
TEST(EngineProtocol, AnUnexpectedFailureIsRepliedAndTheNextJobIsServed) {
  MotorDePrueba motor;
  const struct {
    Trabajo<int, int> trabajo;
    const char* detalle;
  } casos[] = {
      {trabajo_que_falla, "fallo inesperado en el motor: «invariante roto»"},
      {trabajo_que_falla_sin_mensaje, "fallo inesperado en el motor"},
  };
  for (const auto& c : casos) {
    auto fallo = pedir(motor.emisor, c.trabajo, 1);
    ASSERT_FALSE(fallo);
    EXPECT_EQ(fallo.error(), EngineError(EngineError::Caso::Internal, c.detalle));
    // The same engine must still answer after the throw, which shows that its loop survived.
    auto siguiente = pedir(motor.emisor, trabajo_doble, 21);
    ASSERT_TRUE(siguiente);
    EXPECT_EQ(*siguiente, 42);
  }
}

TEST(EngineProtocol, ARequestToAGoneEngineIsNotRun) {
  auto [emisor, receptor] = canal::crear();
  // Assigning an empty receiver destroys the real one, so the channel refuses the job instead of
  // queueing it.
  receptor = canal::Receptor();
  auto v = pedir(emisor, trabajo_doble, 1);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), EngineError(EngineError::Caso::Internal, "el motor no está disponible"));
}

// A job whose own run fails outside the guard takes the engine down with the jobs queued
// behind it.
class JobQueRompe final : public MotorJob {
public:
  explicit JobQueRompe(std::promise<void>& empezado, std::shared_future<void> seguir)
      : empezado_(empezado), seguir_(std::move(seguir)) {}
  void ejecutar(Motor&) override {
    // Tells the test that the engine is now busy with this job, then holds it there until the test
    // has queued another one behind it.
    empezado_.set_value();
    seguir_.wait();
    throw std::runtime_error("fuera de la guarda");
  }

private:
  std::promise<void>& empezado_;
  std::shared_future<void> seguir_;
};

TEST(EngineProtocol, AFailureOutsideTheGuardEndsTheEngine) {
  MotorDePrueba motor;
  std::promise<void> empezado;
  std::promise<void> seguir;
  ASSERT_EQ(motor.emisor.enviar(std::make_unique<JobQueRompe>(empezado, seguir.get_future().share())), nullptr);
  // Without this wait the next job could not be known to sit behind one that is already running.
  empezado.get_future().wait();
  // Queued behind the breaking job: destroyed unrun, so its reply closes empty.
  auto [envio, recibo] = respuesta::crear<int>();
  ASSERT_EQ(motor.emisor.enviar(std::make_unique<TrabajoEnCola<int, int>>(trabajo_doble, std::move(envio), 1)),
            nullptr);
  seguir.set_value();
  // The wait ends with no value because the queued job, destroyed unrun, took the sending end of
  // its reply with it.
  EXPECT_FALSE(recibo.esperar().has_value());
  auto despues = pedir(motor.emisor, trabajo_doble, 1);
  ASSERT_FALSE(despues);
  EXPECT_EQ(despues.error().texto(), "el motor no está disponible");
}

TEST(EngineProtocol, AJobDestroyedUnrunIsNoReply) {
  auto [emisor, receptor] = canal::crear();
  // Takes the job out of the channel and destroys it without running it. The request was accepted,
  // so the error differs from the one for an engine that is gone.
  std::thread destructor([r = std::move(receptor)]() mutable { r.recibir().reset(); });
  auto v = pedir(emisor, trabajo_doble, 1);
  destructor.join();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), EngineError(EngineError::Caso::Internal, "el motor no respondió"));
}

TEST(EngineChannel, QueuedJobsAreDeliveredAfterTheLastSenderGoes) {
  auto [emisor, receptor] = canal::crear();
  struct Nada final : MotorJob {
    void ejecutar(Motor&) override {}
  };
  {
    canal::Emisor copia = emisor;
    ASSERT_EQ(copia.enviar(std::make_unique<Nada>()), nullptr);
    ASSERT_EQ(emisor.enviar(std::make_unique<Nada>()), nullptr);
    // The copy is now the last sender, and it goes at the end of this block with both jobs still
    // queued.
    emisor = canal::Emisor();
  }
  EXPECT_NE(receptor.recibir(), nullptr);
  EXPECT_NE(receptor.recibir(), nullptr);
  // Null comes only after both queued jobs were delivered: it means that the channel is empty and
  // has no sender left.
  EXPECT_EQ(receptor.recibir(), nullptr);
}

}  // namespace
}  // namespace kiv_pdf_core::engine
