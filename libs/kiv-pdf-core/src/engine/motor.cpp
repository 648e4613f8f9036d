#include "engine/motor.hpp"

#include <utility>

namespace kiv_pdf_core::engine {

void despachar(Motor& motor, std::unique_ptr<MotorJob> job) {
  if (const auto doc = job->documento(); doc && motor.apartes.ocupado(*doc)) {
    const bool cierra = job->cierra();
    motor.apartes.esperar(*doc, std::move(job), cierra);
    return;
  }
  job->ejecutar(motor);
}

void bucle_motor(canal::Receptor entrada, std::chrono::steady_clock::duration presupuesto_pagina) {
  Motor motor;
  motor.presupuesto_pagina = presupuesto_pagina;
  // Declared after the state so that it goes first: queued jobs are destroyed before running
  // work is cut, and that before the documents and the cache.
  canal::Receptor receptor = std::move(entrada);
  motor.entrada = &receptor;
  for (;;) {
    // Wakes for the next job, or when a running work's page budget runs out.
    if (auto job = receptor.recibir(motor.apartes.proximo_limite())) despachar(motor, std::move(job));
    else if (receptor.terminado()) break;
    motor.apartes.vigilar(std::chrono::steady_clock::now());
  }
}

void hilo_motor(canal::Receptor receptor) {
  try {
    bucle_motor(std::move(receptor));
  } catch (...) {
    // Nobody waits for this thread; the closed channel tells every caller from now on.
  }
}

}  // namespace kiv_pdf_core::engine
