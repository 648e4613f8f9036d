// A DER value from outside, as a signature's CMS: the raw reader, the CMS reader, then every
// certificate it carries described, typed and chained, and its signer checked over no content.
// The same bytes are also read as one certificate.

#include "objetivos.hpp"

#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/verificar.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/der_crudo.hpp"

namespace kiv_pdf::fuzz {

void cms(Entrada bytes) {
  using namespace kiv_pdf_firma;
  (void)der::der_crudo::leer_der(bytes);
  if (auto hijos = der::der_crudo::hijos(bytes))
    for (const auto hijo : *hijos) (void)der::der_crudo::primer_hijo(hijo);
  if (auto leido = cms::cades::leer_signed_data(bytes)) {
    for (const auto& c : leido->certificados) {
      (void)der::certificado::describir_certificado(c);
      (void)der::certificado::tipo_clave(c);
      (void)der::certificado::armar_cadena(c, leido->certificados);
    }
    (void)cms::verificar::comprobar_firma_cms(*leido, {});
  }
  (void)der::certificado::describir_certificado(bytes);
}

}  // namespace kiv_pdf::fuzz
