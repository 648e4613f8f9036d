#pragma once
// The description of one X.509 certificate, as the interface shows it.

#include "kiv_pdf_core/json/tabla.hpp"

#include <optional>
#include <string>

namespace kiv_pdf_firma {

struct CertificadoInfo {
  std::string nombre;  // the subject's name for display
  std::string emisor;  // the issuer's name for display
  // The subject's serial-number attribute (a personal identifier).
  std::optional<std::string> identificador;
  std::string serie;  // lower-case hexadecimal, two digits per byte
  std::string desde;  // YYYY-MM-DDTHH:MM:SSZ
  std::string hasta;
  std::string huella;  // SHA-256 of the DER, lower-case hexadecimal
  bool uso_firma = false;
};

constexpr auto tabla_json(std::type_identity<CertificadoInfo>) {
  using C = CertificadoInfo;
  namespace json = kiv_pdf_core::json;
  return json::registro("CertificadoInfo", json::campo("nombre", &C::nombre), json::campo("emisor", &C::emisor),
                        json::campo("identificador", &C::identificador), json::campo("serie", &C::serie),
                        json::campo("desde", &C::desde), json::campo("hasta", &C::hasta),
                        json::campo("huella", &C::huella), json::campo("uso_firma", &C::uso_firma));
}

}  // namespace kiv_pdf_firma
