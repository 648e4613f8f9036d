#pragma once
// The engine thread's state, its jobs and its loop.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/engine/render_cache.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/motor.hpp"

#include <cstdint>
#include <unordered_map>

namespace kiv_pdf_core::engine {

// Seen only by the engine thread, lent to each job in turn.
struct Motor {
  std::unordered_map<types::DocumentId, doc::Documento> documentos;
  RenderCache cache;
  types::DocumentId siguiente_id = 1;
};

// One queued request. Running it consumes it and sends its reply; destroying it unrun closes
// its reply channel empty.
class MotorJob {
public:
  virtual ~MotorJob() = default;
  virtual void ejecutar(Motor& motor) = 0;
};

// Serves jobs in arrival order until every sender is gone and the queue is empty.
void bucle_motor(canal::Receptor receptor);
// The thread's main routine: a failure that escapes a job ends the thread, not the process.
void hilo_motor(canal::Receptor receptor);

}  // namespace kiv_pdf_core::engine
