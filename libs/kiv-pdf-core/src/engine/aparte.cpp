/*
 * Keeps, for each document with work running beside the engine thread, its cut, the reason for it
 * and the jobs waiting behind it. An entry lasts from the launch to `terminar`, which hands back
 * the reason and the queue; work that runs elsewhere is known only through weak pointers to its
 * watch. Where a reason is given it is stored before the cut, and the first one stays, so whoever
 * handles the end can tell a close from a spent budget.
 */
#include "engine/aparte.hpp"

#include "engine/motor.hpp"

namespace kiv_pdf_core::engine {

Apartes::~Apartes() {
  // The pool then waits for the threads, which end soon after their cut.
  for (auto& [doc, aparte] : obras_) aparte->corte.cortar();
}

void Apartes::esperar(types::DocumentId doc, std::unique_ptr<MotorJob> job, bool cierra) {
  // Throws when the document has no work, so `ocupado` must hold before the call.
  Aparte& aparte = *obras_.at(doc);
  if (cierra && !aparte.corte.cortado()) {
    aparte.motivo = Motivo::Cierre;
    aparte.corte.cortar();
  }
  if (cierra) cerrar(doc);
  aparte.en_espera.push_back(std::move(job));
}

Apartes::Fin Apartes::terminar(types::DocumentId doc) {
  const auto donde = obras_.find(doc);
  if (donde == obras_.end()) return {};
  std::unique_ptr<Aparte> aparte = std::move(donde->second);
  obras_.erase(donde);
  return Fin{aparte->motivo, std::move(aparte->en_espera)};
}

// Picks the error that replaces the work's own answer, or none to keep it. A page that finished
// just as its budget ran out keeps its picture, but a close gives NoSuchDoc even over a success.
std::optional<EngineError> respuesta_del_corte(Motivo motivo, bool fallida) {
  switch (motivo) {
    case Motivo::Cierre:
      return EngineError(EngineError::Caso::NoSuchDoc);
    case Motivo::Presupuesto:
      if (fallida) return EngineError(EngineError::Caso::PaginaGrande);
      break;
    case Motivo::Cancelacion:
      if (fallida) return EngineError(EngineError::Caso::Cancelado);
      break;
    case Motivo::Ninguno:
      break;
  }
  return std::nullopt;
}

void Vigilancia::cortar(Motivo motivo) noexcept {
  Motivo ninguno = Motivo::Ninguno;
  // Takes effect only from Ninguno: a close after a budget cut leaves Presupuesto in place.
  motivo_.compare_exchange_strong(ninguno, motivo);
  corte_.cortar();
}

void Apartes::vigilar(types::DocumentId doc, std::weak_ptr<Vigilancia> vigilancia) {
  vigiladas_.emplace(doc, std::move(vigilancia));
}

void Apartes::cerrar(types::DocumentId doc) {
  const auto [desde, hasta] = vigiladas_.equal_range(doc);
  for (auto it = desde; it != hasta; ++it)
    if (const auto v = it->second.lock()) v->cortar(Motivo::Cierre);
  vigiladas_.erase(desde, hasta);
}

std::optional<Apartes::Reloj::time_point> Apartes::proximo_limite() {
  std::optional<Reloj::time_point> proximo;
  const auto considerar = [&](const mupdf::Corte& corte) {
    // A work already cut would otherwise give its past deadline again at each call.
    if (corte.cortado()) return;
    const auto limite = corte.limite();
    if (!proximo || limite < *proximo) proximo = limite;
  };
  for (const auto& [doc, aparte] : obras_) considerar(aparte->corte);
  // Work that ended elsewhere is forgotten here.
  std::erase_if(vigiladas_, [&](const auto& par) {
    const auto v = par.second.lock();
    if (v) considerar(v->corte());
    return v == nullptr;
  });
  return proximo;
}

void Apartes::vigilar(Reloj::time_point ahora) {
  for (auto& [doc, aparte] : obras_) {
    if (aparte->corte.cortado() || aparte->corte.limite() > ahora) continue;
    aparte->motivo = Motivo::Presupuesto;
    aparte->corte.cortar();
  }
  for (const auto& [doc, vigilada] : vigiladas_) {
    const auto v = vigilada.lock();
    if (v && !v->corte().cortado() && v->corte().limite() <= ahora) v->cortar(Motivo::Presupuesto);
  }
}

}  // namespace kiv_pdf_core::engine
