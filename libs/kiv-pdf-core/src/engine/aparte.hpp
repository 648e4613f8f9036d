#pragma once
// Long work of one document (opening it, drawing a page, searching it) runs on a thread beside the
// engine's, so that a page that never ends drawing holds up only its own document. The threads
// are the engine's own and serve work after work (engine/cuadrilla.hpp).
//
// Why beside the engine thread: the engine serves one job at a time, and a runaway page (forms
// that draw each other over and over, millions of operators) would otherwise keep every tab
// waiting. The work's thread takes the document for itself (with its own MuPDF context); while it
// runs, the engine thread does not touch that document: jobs of the same document wait behind
// the work, in their order, and jobs of other documents go on. When the work ends, its thread
// sends the end through the engine's own queue, and the engine thread replies, takes the document
// back and serves the jobs that waited.
//
// How it is stopped: each work holds a MuPDF cookie (`mupdf::Corte`). A close of the document is
// a job like any other, so it reaches the engine thread while the work runs; it cuts the work at
// once and then waits its turn, so the document is closed as soon as the work lets go of it. The
// engine thread also watches each work's page budget and cuts a page that outlives it.

#include "engine/cuadrilla.hpp"
#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/engine/vigilancia.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kiv_pdf_core::engine {

class MotorJob;

// Real pages draw in well under a second; a page still at work after this is given up.
inline constexpr std::chrono::steady_clock::duration kPresupuestoPagina = std::chrono::seconds(20);

class Apartes {
public:
  using Reloj = std::chrono::steady_clock;

  struct Fin {
    Motivo motivo = Motivo::Ninguno;
    std::deque<std::unique_ptr<MotorJob>> en_espera;  // in arrival order
  };

  Apartes() = default;
  Apartes(const Apartes&) = delete;
  Apartes& operator=(const Apartes&) = delete;
  // Cuts every work still running and waits for its thread; their jobs are dropped unrun.
  ~Apartes();

  // The key an open works under until its document has an id: counted down from the top, where
  // no document's id ever gets (they count up from 1).
  types::DocumentId clave_de_apertura() noexcept { return aperturas_--; }

  bool ocupado(types::DocumentId doc) const { return obras_.contains(doc); }

  // A job of a busy document waits behind its work; a close cuts the work first.
  void esperar(types::DocumentId doc, std::unique_ptr<MotorJob> job, bool cierra);

  // Runs `obra(corte)` on a thread of the pool for `doc`, which must not be busy. `obra` owns what
  // it needs and gives back what sends its end through a sender of the engine's queue: by then it
  // touches neither the document nor the cut. False when no thread could be started: `obra` is
  // then dropped unrun. Once a thread has it, nothing here fails.
  template <class F>
  [[nodiscard]] bool lanzar(types::DocumentId doc, Reloj::duration presupuesto, F obra) {
    auto [donde, nueva] = obras_.emplace(doc, std::make_unique<Aparte>(presupuesto));
    mupdf::Corte* corte = &donde->second->corte;
    bool lanzada = false;
    try {
      lanzada = cuadrilla_.encargar([obra = std::move(obra), corte]() mutable -> Cuadrilla::Entrega {
        const mupdf::BajoCorte bajo(corte);
        return obra(*corte);
      });
    } catch (...) {
      obras_.erase(donde);
      throw;
    }
    if (!lanzada) obras_.erase(donde);
    return lanzada;
  }

  // After the work has sent its end: frees the document.
  Fin terminar(types::DocumentId doc);

  // Watches work of `doc` that runs elsewhere, for as long as it lives.
  void vigilar(types::DocumentId doc, std::weak_ptr<Vigilancia> vigilancia);
  // The document closes: its work running elsewhere is cut.
  void cerrar(types::DocumentId doc);

  // The nearest deadline of a work not yet cut.
  std::optional<Reloj::time_point> proximo_limite();
  // Cuts each work past its deadline.
  void vigilar(Reloj::time_point ahora);

private:
  struct Aparte {
    explicit Aparte(Reloj::duration presupuesto) : corte(presupuesto) {}
    mupdf::Corte corte;
    Motivo motivo = Motivo::Ninguno;
    std::deque<std::unique_ptr<MotorJob>> en_espera;
  };

  std::unordered_map<types::DocumentId, std::unique_ptr<Aparte>> obras_;
  std::unordered_multimap<types::DocumentId, std::weak_ptr<Vigilancia>> vigiladas_;
  types::DocumentId aperturas_ = ~types::DocumentId{0};
  // Declared last, so it goes first: its threads are waited for while the cuts they use live.
  Cuadrilla cuadrilla_;
};

}  // namespace kiv_pdf_core::engine
