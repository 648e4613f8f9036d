#pragma once
// Why long work of a document was cut, what it then answers, and the watch that the engine keeps
// over such work when it runs on a thread that is not the engine's.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <atomic>
#include <chrono>
#include <optional>

namespace kiv_pdf_core::engine {

// For work that no page budget bounds (a whole verification, pictures to PDF): only a
// cancellation or a close cuts it.
inline constexpr std::chrono::steady_clock::duration kSinPresupuesto = std::chrono::hours(24 * 365 * 100);

// Whether watched work has the page budget (each page restarts it) or none at all.
enum class Plazo { Pagina, Ninguno };

// Why a work was cut.
enum class Motivo { Ninguno, Cierre, Presupuesto, Cancelacion };

// What a cut work answers instead of its own result, if anything: a close wins over any result,
// a page past its budget or a cancellation over a failure.
std::optional<EngineError> respuesta_del_corte(Motivo motivo, bool fallida);

// Work of one document on a copy of its own, on a thread that is not the engine's (a conversion's
// pages): the engine watches its cut as it watches its own works, cutting a page past its budget
// and all such work of a document that closes; whoever runs the work may cut it too.
class Vigilancia {
public:
  explicit Vigilancia(std::chrono::steady_clock::duration presupuesto) : corte_(presupuesto) {}
  Vigilancia(const Vigilancia&) = delete;
  Vigilancia& operator=(const Vigilancia&) = delete;

  // For the working thread: lent to each page's drawing or text extraction.
  mupdf::Corte& corte() noexcept { return corte_; }
  const mupdf::Corte& corte() const noexcept { return corte_; }
  // From any thread; the first reason stays.
  void cortar(Motivo motivo) noexcept;
  Motivo motivo() const noexcept { return motivo_.load(); }

private:
  mupdf::Corte corte_;
  std::atomic<Motivo> motivo_{Motivo::Ninguno};
};

}  // namespace kiv_pdf_core::engine
