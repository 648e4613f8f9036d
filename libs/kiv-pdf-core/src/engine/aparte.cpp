#include "kiv_pdf_core/engine/aparte.hpp"

#include "kiv_pdf_core/engine/motor.hpp"

namespace kiv_pdf_core::engine {

Apartes::~Apartes() {
  for (auto& [doc, aparte] : obras_) {
    aparte->corte.cortar();
    if (aparte->hilo.joinable()) aparte->hilo.join();
  }
}

void Apartes::esperar(types::DocumentId doc, std::unique_ptr<MotorJob> job, bool cierra) {
  Aparte& aparte = *obras_.at(doc);
  if (cierra && !aparte.corte.cortado()) {
    aparte.motivo = Motivo::Cierre;
    aparte.corte.cortar();
  }
  aparte.en_espera.push_back(std::move(job));
}

Apartes::Fin Apartes::terminar(types::DocumentId doc) {
  const auto donde = obras_.find(doc);
  if (donde == obras_.end()) return {};
  std::unique_ptr<Aparte> aparte = std::move(donde->second);
  obras_.erase(donde);
  if (aparte->hilo.joinable()) aparte->hilo.join();
  return Fin{aparte->motivo, std::move(aparte->en_espera)};
}

std::optional<Apartes::Reloj::time_point> Apartes::proximo_limite() const {
  std::optional<Reloj::time_point> proximo;
  for (const auto& [doc, aparte] : obras_) {
    if (aparte->corte.cortado()) continue;
    const auto limite = aparte->corte.limite();
    if (!proximo || limite < *proximo) proximo = limite;
  }
  return proximo;
}

void Apartes::vigilar(Reloj::time_point ahora) {
  for (auto& [doc, aparte] : obras_) {
    if (aparte->corte.cortado() || aparte->corte.limite() > ahora) continue;
    aparte->motivo = Motivo::Presupuesto;
    aparte->corte.cortar();
  }
}

}  // namespace kiv_pdf_core::engine
