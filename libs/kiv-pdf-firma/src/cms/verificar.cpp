/*
 * Checks a parsed CMS signature against its content and names weak algorithms. The two jobs are
 * independent: comprobar_firma_cms gives no opinion on strength, and algoritmo_debil does not
 * verify anything. False means a mismatch, while an error means the check could not be completed.
 */
#include "kiv_pdf_firma/cms/verificar.hpp"

#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"

#include <algorithm>

namespace kiv_pdf_firma::cms::verificar {

std::expected<bool, ErrorFirma> comprobar_firma_cms(const cades::CmsLeido& cms, std::span<const der::Vista> contenido) {
  auto d = der::verificar::resumen(cms.alg_resumen, contenido);
  if (!d) return std::unexpected(std::move(d.error()));
  // With signed attributes the signature covers them rather than the content, so the content
  // digest must first equal the message digest they carry; then d is replaced by the digest of the
  // attributes.
  if (cms.atributos_der) {
    if (!cms.resumen_mensaje || *cms.resumen_mensaje != *d) return false;
    const der::Vista atributos[] = {*cms.atributos_der};
    d = der::verificar::resumen(cms.alg_resumen, atributos);
    if (!d) return std::unexpected(std::move(d.error()));
  }
  if (!cms.certificado_firmante)
    return std::unexpected(
        ErrorFirma(ErrorFirma::Caso::Formato, ErrorFirma::Causa::SinCertificado, "sin certificado del firmante"));
  return der::verificar::verificar_valor_firma(*cms.certificado_firmante, cms.alg_firma, cms.alg_resumen, *d,
                                               cms.firma);
}

std::optional<std::string> resumen_debil(der::Vista algoritmo) {
  if (std::ranges::equal(algoritmo, der::oids::kSha1)) return "algoritmo débil: resumen SHA-1";
  if (std::ranges::equal(algoritmo, der::oids::kMd5)) return "algoritmo débil: resumen MD5";
  return std::nullopt;
}

// Returns the first weakness found, in the order digest, signature algorithm, key size.
std::optional<std::string> algoritmo_debil(const cades::CmsLeido& cms) {
  if (auto debil = resumen_debil(cms.alg_resumen)) return debil;
  struct Debil {
    der::oids::Oid oid;
    const char* nombre;
  };
  constexpr Debil kFirmas[] = {{der::oids::kSha1ConRsa, "sha1WithRSAEncryption"},
                               {der::oids::kMd5ConRsa, "md5WithRSAEncryption"},
                               {der::oids::kEcdsaSha1, "ecdsa-with-SHA1"}};
  for (const Debil& d : kFirmas)
    if (std::ranges::equal(cms.alg_firma, d.oid)) return std::string("algoritmo débil: firma ") + d.nombre;
  // A key of exactly 2048 bits passes; one of 1024 is reported.
  if (cms.certificado_firmante)
    if (const auto bits = der::verificar::bits_rsa(*cms.certificado_firmante); bits && *bits < 2048)
      return "clave RSA débil: " + std::to_string(*bits) + " bits, menos de 2048";
  return std::nullopt;
}

}  // namespace kiv_pdf_firma::cms::verificar
