#pragma once
// The verification of a document's signatures, and the identities of an operating-system key
// ring (none on this system).

#include <expected>
#include <vector>

#include "estado/estado.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::firma_digital {

void verificar_firmas(estado::Aplicacion& app, puente::Llamada& llamada, kiv_pdf_core::comandos::ArgumentosId args);
void llavero_identidades(estado::Aplicacion& app, puente::Llamada& llamada, kiv_pdf_core::comandos::SinArgumentos);

// The signatures and the store asked of the engine in that order, then each signature checked on
// the engine's opening of the document, beside its thread.
std::expected<std::vector<kiv_pdf_firma::VerificacionFirma>, kiv_pdf_firma::ErrorFirma> tarea_verificar_firmas(
    const kiv_pdf_core::engine::Engine& motor, kiv_pdf_core::types::DocumentId id);

}  // namespace kiv_pdf::firma_digital
