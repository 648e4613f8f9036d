/*
 * Lets one conversion run at a time: a filled slot refuses the next, and destroying the guard
 * empties it. Starting, cancelling, attaching the cut and ending all take the same mutex.
 */
#include "estado/conversion.hpp"

#include <utility>

namespace kiv_pdf::estado {

using kiv_pdf_core::convertir::ErrorConversion;

std::expected<ConversionEnCurso, kiv_pdf_core::convertir::ErrorConversion> Conversion::empezar(
    const std::shared_ptr<Conversion>& estado) {
  std::lock_guard cerrojo(estado->cerrojo_);
  if (estado->ranura_) return std::unexpected(ErrorConversion(ErrorConversion::Caso::Ocupado));
  estado->ranura_ = std::make_shared<std::atomic<bool>>(false);
  // The temporary is moved into the result and destroyed with the mutex still held; its null
  // estado_ makes the destructor return before locking again.
  return ConversionEnCurso(estado, estado->ranura_);
}

ConversionEnCurso::~ConversionEnCurso() {
  if (!estado_) return;  // moved from
  std::lock_guard cerrojo(estado_->cerrojo_);
  estado_->ranura_.reset();
  estado_->vigilancia_.reset();
}

void ConversionEnCurso::vigilar(std::shared_ptr<kiv_pdf_core::engine::Vigilancia> vigilancia) {
  std::lock_guard cerrojo(estado_->cerrojo_);
  // Checking and storing under one lock leaves no gap in which a cancellation could miss the cut.
  if (bandera_->load() && vigilancia) vigilancia->cortar(kiv_pdf_core::engine::Motivo::Cancelacion);
  estado_->vigilancia_ = std::move(vigilancia);
}

void cancelar_conversion(Conversion& estado) {
  std::lock_guard cerrojo(estado.cerrojo_);
  if (estado.ranura_) estado.ranura_->exchange(true);
  if (estado.vigilancia_) estado.vigilancia_->cortar(kiv_pdf_core::engine::Motivo::Cancelacion);
}

}  // namespace kiv_pdf::estado
