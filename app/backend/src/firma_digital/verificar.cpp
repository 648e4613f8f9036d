#include "firma_digital/verificar.hpp"

#include <cstdint>
#include <span>
#include <utility>

#include "marco/tarea.hpp"

namespace kiv_pdf::firma_digital {

using kiv_pdf_firma::ErrorFirma;
using kiv_pdf_firma::VerificacionFirma;

std::expected<std::vector<VerificacionFirma>, ErrorFirma> tarea_verificar_firmas(
    const kiv_pdf_core::engine::Engine& motor, kiv_pdf_core::types::DocumentId id) {
  return marco::tarea(
      "firma_digital::tarea_verificar_firmas", [&]() -> std::expected<std::vector<VerificacionFirma>, ErrorFirma> {
        auto firmas = motor.listar_firmas(id);
        if (!firmas) return std::unexpected(ErrorFirma(std::move(firmas.error())));
        auto dss = motor.resumen_dss(id);
        if (!dss) return std::unexpected(ErrorFirma(std::move(dss.error())));
        // On the engine's own opening, which its cross-reference data was parsed into once: the
        // document's close cuts the walk (no page budget bounds it) and answers for it.
        std::vector<VerificacionFirma> hechas;
        auto leidas = motor.leer_revisiones(id, [&](pdf_document* apertura, std::span<const std::uint8_t> bytes,
                                                    kiv_pdf_core::mupdf::Corte& corte) {
          hechas = kiv_pdf_firma::verificacion::verificar::verificar_documento(bytes, *firmas, *dss, &corte, apertura);
        });
        if (!leidas) return std::unexpected(ErrorFirma(std::move(leidas.error())));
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
