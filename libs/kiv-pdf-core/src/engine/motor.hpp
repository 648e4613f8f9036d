#pragma once
// The engine thread's state, its jobs and its loop.

#include "engine/aparte.hpp"
#include "engine/render_cache.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kiv_pdf_core::engine {

// Seen only by the engine thread, lent to each job in turn.
struct Motor {
  std::unordered_map<types::DocumentId, doc::Documento> documentos;
  RenderCache cache;
  types::DocumentId siguiente_id = 1;
  // How long one page may draw or be searched.
  std::chrono::steady_clock::duration presupuesto_pagina = kPresupuestoPagina;
  // Where long work sends its end; set by the loop.
  const canal::Receptor* entrada = nullptr;
  // Declared last, so it goes first: running work is cut and waited for before the documents go.
  Apartes apartes;
};

// One queued request. Running it consumes it and sends its reply; destroying it unrun closes
// its reply channel empty.
class MotorJob {
public:
  virtual ~MotorJob() = default;
  virtual void ejecutar(Motor& motor) = 0;
  // The open document the job works on, if it names one: it waits while that one is busy.
  virtual std::optional<types::DocumentId> documento() const { return std::nullopt; }
  // A close, which also cuts its document's running work.
  virtual bool cierra() const { return false; }
};

// Runs the job, or queues it behind the running work of its document.
void despachar(Motor& motor, std::unique_ptr<MotorJob> job);

// Serves jobs in arrival order until every sender is gone, the queue is empty and no work is
// running; `presupuesto_pagina` is a knob for tests.
void bucle_motor(canal::Receptor receptor, std::chrono::steady_clock::duration presupuesto_pagina = kPresupuestoPagina);
// The thread's main routine: a failure that escapes a job ends the thread, not the process.
void hilo_motor(canal::Receptor receptor);

}  // namespace kiv_pdf_core::engine
