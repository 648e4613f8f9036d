#pragma once
// The signing commands that need no signer: the settings, the PKCS#11 modules found on the
// machine, the tokens of a module and the signing certificates on a token. They run on the blocking pool (files,
// modules).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "estado/estado.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::firma_digital {

void firma_ajustes(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos);
void firma_guardar_ajustes(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosGuardarAjustes args);
// The modules at their usual places, as texts (what is not UTF-8 as U+FFFD); never fails.
void pkcs11_bibliotecas(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos);
void pkcs11_tokens(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosTokens args);
void pkcs11_certificados(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosCertificados args);

// The blocking step of pkcs11_tokens; a step that throws ends as Interno.
std::expected<std::vector<kiv_pdf_firma::TokenPkcs11>, kiv_pdf_firma::ErrorFirma> tarea_pkcs11_tokens(
    std::filesystem::path modulo);

// The blocking step of pkcs11_certificados. It owns the PIN and wipes it as soon as the listing
// returns, whatever it returned; a step that throws ends as Interno.
std::expected<std::vector<kiv_pdf_firma::CertificadoToken>, kiv_pdf_firma::ErrorFirma> tarea_pkcs11_certificados(
    std::filesystem::path modulo, std::uint64_t ranura, kiv_pdf_core::Secreto pin);

}  // namespace kiv_pdf::firma_digital
