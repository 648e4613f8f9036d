#pragma once
// What the job of a long request (a page drawn, a search, an open) gives the engine thread: its
// reply at once (a cached page, a document that is not open), or work on the document to run
// beside the engine thread (engine/aparte.hpp).

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/engine/respuesta.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <functional>
#include <optional>

namespace kiv_pdf_core::engine {

struct Motor;

template <class T>
struct Obra {
  // The document the work holds while it runs (an open's key until it has an id).
  types::DocumentId documento = 0;
  // Runs on the work's own thread, with the document to itself.
  std::function<Resultado<T>(mupdf::Corte&)> trabajo;
  // Back on the engine thread with a result to reply, before the reply goes (to cache it, to
  // keep the document an open made).
  std::function<void(Motor&, T&)> al_terminar;
  // Work that no page budget bounds (a walk of every revision of the document): only the close,
  // or the engine's end, cuts it.
  bool sin_presupuesto = false;
};

template <class T>
struct Paso {
  std::optional<Resultado<T>> respuesta;  // when set, the reply; no work runs
  Obra<T> obra;
};

template <class T>
Paso<T> responder(Resultado<T> respuesta) {
  return Paso<T>{std::move(respuesta), {}};
}

template <class T>
Paso<T> trabajar(Obra<T> obra) {
  return Paso<T>{std::nullopt, std::move(obra)};
}

// A long request's job function, run on the engine thread.
template <class T, class... Args>
using TrabajoLargo = Paso<T> (*)(Motor&, Args...);

}  // namespace kiv_pdf_core::engine
