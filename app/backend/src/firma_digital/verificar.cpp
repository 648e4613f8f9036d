#include "firma_digital/verificar.hpp"

#include <utility>

#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::firma_digital {

using kiv_pdf_firma::ErrorFirma;
using kiv_pdf_firma::VerificacionFirma;

std::expected<std::vector<VerificacionFirma>, ErrorFirma> tarea_verificar_firmas(
    const kiv_pdf_core::engine::Engine& motor, kiv_pdf_core::types::DocumentId id) {
  return marco::tarea(
      "firma_digital::tarea_verificar_firmas", [&]() -> std::expected<std::vector<VerificacionFirma>, ErrorFirma> {
        // Closing the document ends the verification: no page budget bounds it.
        auto vigilancia = motor.vigilancia(id, kiv_pdf_core::engine::Plazo::Ninguno);
        if (!vigilancia) return std::unexpected(ErrorFirma(std::move(vigilancia.error())));
        auto firmas = motor.listar_firmas(id);
        if (!firmas) return std::unexpected(ErrorFirma(std::move(firmas.error())));
        auto bytes = motor.bytes_documento(id);
        if (!bytes) return std::unexpected(ErrorFirma(std::move(bytes.error())));
        auto dss = motor.resumen_dss(id);
        if (!dss) return std::unexpected(ErrorFirma(std::move(dss.error())));
        // The engine's own buffer, shared and read in place.
        const kiv_pdf_core::mupdf::BajoCorte bajo(&(*vigilancia)->corte());
        auto hechas =
            kiv_pdf_firma::verificacion::verificar::verificar_documento(*bytes, *firmas, *dss, &(*vigilancia)->corte());
        if (auto otra = kiv_pdf_core::engine::respuesta_del_corte((*vigilancia)->motivo(), true))
          return std::unexpected(ErrorFirma(std::move(*otra)));
        return hechas;
      });
}

void verificar_firmas(estado::Aplicacion& app, puente::Llamada& llamada, kiv_pdf_core::comandos::ArgumentosId args) {
  const kiv_pdf_core::engine::Engine propio = app.motor;
  marco::responder(llamada.respuesta, tarea_verificar_firmas(propio, args.id));
}

void llavero_identidades(estado::Aplicacion&, puente::Llamada& llamada, kiv_pdf_core::comandos::SinArgumentos) {
  // No operating-system key ring is reached on this system: always an empty list.
  llamada.respuesta.resolver("[]");
}

}  // namespace kiv_pdf::firma_digital
