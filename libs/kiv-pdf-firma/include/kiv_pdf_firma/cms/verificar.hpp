#pragma once
// The check of one CMS signer, shared by time stamps and signature verification.

#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"

#include <expected>
#include <span>

namespace kiv_pdf_firma::cms::verificar {

// The message digest and signature value of one CMS signer over `contenido`.
std::expected<bool, ErrorFirma> comprobar_firma_cms(const cades::CmsLeido& cms,
                                                    std::span<const der::Vista> contenido);

}  // namespace kiv_pdf_firma::cms::verificar
