#pragma once
// The check of one CMS signer, shared by time stamps and signature verification.

#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>

namespace kiv_pdf_firma::cms::verificar {

// The message digest and signature value of one CMS signer over `contenido`.
std::expected<bool, ErrorFirma> comprobar_firma_cms(const cades::CmsLeido& cms, std::span<const der::Vista> contenido);

// Why a digest algorithm is too weak to rely on (SHA-1 and MD5 have practical collisions).
std::optional<std::string> resumen_debil(der::Vista algoritmo);
// Why the signer's algorithms are too weak to rely on: a SHA-1 or MD5 digest or signature
// algorithm, or an RSA key under 2048 bits; none when they hold.
std::optional<std::string> algoritmo_debil(const cades::CmsLeido& cms);

}  // namespace kiv_pdf_firma::cms::verificar
