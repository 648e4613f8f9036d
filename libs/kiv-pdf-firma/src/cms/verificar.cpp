#include "kiv_pdf_firma/cms/verificar.hpp"

#include "kiv_pdf_firma/der/verificar.hpp"

namespace kiv_pdf_firma::cms::verificar {

std::expected<bool, ErrorFirma> comprobar_firma_cms(const cades::CmsLeido& cms, std::span<const der::Vista> contenido) {
  auto d = der::verificar::resumen(cms.alg_resumen, contenido);
  if (!d) return std::unexpected(std::move(d.error()));
  if (cms.atributos_der) {
    if (!cms.resumen_mensaje || *cms.resumen_mensaje != *d) return false;
    const der::Vista atributos[] = {*cms.atributos_der};
    d = der::verificar::resumen(cms.alg_resumen, atributos);
    if (!d) return std::unexpected(std::move(d.error()));
  }
  if (!cms.certificado_firmante)
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Formato, ErrorFirma::Causa::SinCertificado, "sin certificado del firmante"));
  return der::verificar::verificar_valor_firma(*cms.certificado_firmante, cms.alg_firma, cms.alg_resumen, *d, cms.firma);
}

}  // namespace kiv_pdf_firma::cms::verificar
