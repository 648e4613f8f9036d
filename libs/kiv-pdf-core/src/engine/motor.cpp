#include "kiv_pdf_core/engine/motor.hpp"

#include <utility>

namespace kiv_pdf_core::engine {

void bucle_motor(canal::Receptor entrada) {
  Motor motor;
  // Declared after the state so that it goes first: queued jobs are destroyed before the
  // documents and the cache.
  canal::Receptor receptor = std::move(entrada);
  while (auto job = receptor.recibir()) job->ejecutar(motor);
}

void hilo_motor(canal::Receptor receptor) {
  try {
    bucle_motor(std::move(receptor));
  } catch (...) {
    // Nobody waits for this thread; the closed channel tells every caller from now on.
  }
}

}  // namespace kiv_pdf_core::engine
