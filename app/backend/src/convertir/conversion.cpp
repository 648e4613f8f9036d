/*
 * Lets one conversion at a time hold a shared slot and lets a cancellation reach it. empezar fills
 * the slot with a fresh flag and the guard's destructor empties it. Starting, ending, registering
 * a watch and cancelling all take the same mutex, so a cancellation falls wholly before or after
 * each of the others.
 */
#include "convertir/conversion.hpp"

#include <utility>

namespace kiv_pdf::convertir {

std::expected<ConversionEnCurso, ErrorConversion> Conversion::empezar(const std::shared_ptr<Conversion>& estado) {
  std::lock_guard cerrojo(estado->cerrojo_);
  if (estado->ranura_) return std::unexpected(ErrorConversion(ErrorConversion::Caso::Ocupado));
  estado->ranura_ = std::make_shared<std::atomic<bool>>(false);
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
  // A cancellation that came before this call found no watch to cut, so the raised flag is acted
  // on here; a later one finds the watch stored below.
  if (bandera_->load() && vigilancia) vigilancia->cortar(kiv_pdf_core::engine::Motivo::Cancelacion);
  estado_->vigilancia_ = std::move(vigilancia);
}

void cancelar_conversion(Conversion& estado) {
  std::lock_guard cerrojo(estado.cerrojo_);
  if (estado.ranura_) estado.ranura_->exchange(true);
  if (estado.vigilancia_) estado.vigilancia_->cortar(kiv_pdf_core::engine::Motivo::Cancelacion);
}

Sumidero enviar_avance(puente::Canal canal) {
  return [canal = std::move(canal)](std::uint64_t hecho, std::uint64_t total) {
    try {
      canal.enviar({.hecho = hecho, .total = total});
    } catch (...) {
      // A page that cannot take the record does not stop the work.
    }
  };
}

kiv_pdf_core::convertir::Progreso avance_con_cancelacion(Sumidero sumidero, Bandera bandera) {
  return [sumidero = std::move(sumidero), bandera = std::move(bandera)](std::uint32_t hecho, std::uint32_t total) {
    sumidero(hecho, total);
    return !bandera->load();
  };
}

}  // namespace kiv_pdf::convertir
