#include "firma_digital/verificar.hpp"

#include <utility>

#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"

namespace kiv_pdf::firma_digital {

using kiv_pdf_firma::ErrorFirma;
using kiv_pdf_firma::VerificacionFirma;

std::expected<std::vector<VerificacionFirma>, ErrorFirma> tarea_verificar_firmas(const kiv_pdf_core::engine::Engine& motor,
                                                                                kiv_pdf_core::types::DocumentId id) {
  return comandos::tarea("firma_digital::tarea_verificar_firmas",
                         [&]() -> std::expected<std::vector<VerificacionFirma>, ErrorFirma> {
                           auto firmas = motor.listar_firmas(id);
                           if (!firmas) return std::unexpected(ErrorFirma(std::move(firmas.error())));
                           auto bytes = motor.bytes_documento(id);
                           if (!bytes) return std::unexpected(ErrorFirma(std::move(bytes.error())));
                           auto dss = motor.resumen_dss(id);
                           if (!dss) return std::unexpected(ErrorFirma(std::move(dss.error())));
                           // The engine's own buffer, shared and read in place.
                           return kiv_pdf_firma::verificar::verificar_documento(**bytes, *firmas, *dss);
                         });
}

void verificar_firmas(main::Aplicacion& app, puente::Llamada& llamada, kiv_pdf_core::comandos::ArgumentosId args) {
  const kiv_pdf_core::engine::Engine propio = app.motor;
  comandos::responder(llamada.respuesta, tarea_verificar_firmas(propio, args.id));
}

void llavero_identidades(main::Aplicacion&, puente::Llamada& llamada, kiv_pdf_core::comandos::SinArgumentos) {
  // No operating-system key ring is reached on this system: always an empty list.
  llamada.respuesta.resolver("[]");
}

}  // namespace kiv_pdf::firma_digital
