#include "convertir/avance.hpp"

#include <utility>

namespace kiv_pdf::convertir {

Sumidero enviar_avance(puente::Canal canal) {
  return [canal = std::move(canal)](std::uint64_t hecho, std::uint64_t total) {
    try {
      canal.enviar({.hecho = hecho, .total = total});
    } catch (...) {
      // A page that cannot take the record does not stop the work.
    }
  };
}

kiv_pdf_core::convertir::Progreso avance_con_cancelacion(Sumidero sumidero, estado::Bandera bandera) {
  return [sumidero = std::move(sumidero), bandera = std::move(bandera)](std::uint32_t hecho, std::uint32_t total) {
    sumidero(hecho, total);
    return !bandera->load();
  };
}

}  // namespace kiv_pdf::convertir
