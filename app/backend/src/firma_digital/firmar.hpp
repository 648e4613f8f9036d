#pragma once
// The commands that sign with a key: the digital signature of an open document, and the preview
// of a PKCS#12 file's certificate. Both build the signer the same way.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "estado/estado.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_firma/ajustes.hpp"
#include "kiv_pdf_firma/cms/firmar_pdf.hpp"
#include "kiv_pdf_firma/cms/resultado.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/firmantes/firmante.hpp"
#include "kiv_pdf_firma/firmantes/origen.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::firma_digital {

void firmar_digital(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosFirmarDigital args);
void certificado_p12(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosP12 args);

// The signer of a key source; the source is consumed and its secrets wiped on every path.
std::expected<std::unique_ptr<kiv_pdf_firma::Firmante>, kiv_pdf_firma::ErrorFirma> crear_firmante(
    kiv_pdf_firma::Origen origen);

// Signs the document and writes the result over `destino` only once the whole signing succeeded.
std::expected<kiv_pdf_firma::ResultadoFirma, kiv_pdf_firma::ErrorFirma> firmar_y_escribir(
    kiv_pdf_firma::cms::cades::MotorFirma& motor, kiv_pdf_core::types::DocumentId id, kiv_pdf_firma::Firmante& firmante,
    const kiv_pdf_firma::AjustesFirma& ajustes, std::optional<std::string> campo,
    std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia, const std::filesystem::path& destino,
    kiv_pdf_firma::cms::cades::ServiciosFirma& servicios);

// The blocking steps of the two commands; a step that throws ends as Interno.
std::expected<kiv_pdf_firma::ResultadoFirma, kiv_pdf_firma::ErrorFirma> tarea_firmar_digital(
    const kiv_pdf_core::engine::Engine& motor, kiv_pdf_core::types::DocumentId id, kiv_pdf_firma::Origen origen,
    std::optional<std::string> campo, std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia,
    kiv_pdf_firma::AjustesFirma ajustes, std::filesystem::path destino);
std::expected<kiv_pdf_firma::CertificadoInfo, kiv_pdf_firma::ErrorFirma> tarea_certificado_p12(
    std::filesystem::path ruta, kiv_pdf_core::Secreto contrasena);

}  // namespace kiv_pdf::firma_digital
