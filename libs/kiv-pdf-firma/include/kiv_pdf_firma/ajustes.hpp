#pragma once
// The signing settings, kept in "ajustes-firma.json": read with
// json::leer_archivo<AjustesFirma>, written with json::texto_archivo (kiv_pdf_core/json/archivo.hpp).
// Every field has a default, so {} and [] read as the default settings.

#include "kiv_pdf_core/json/tabla.hpp"

#include <string>

namespace kiv_pdf_firma {

struct AjustesFirma {
  std::string tsa;     // the time-stamp server's address; empty for no time stamp
  bool ltv = false;    // add long-term validation data after signing
  std::string pkcs11;  // the PKCS#11 module the interface proposes
};

constexpr auto tabla_json(std::type_identity<AjustesFirma>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("AjustesFirma", json::con_defecto("tsa", &AjustesFirma::tsa),
                        json::con_defecto("ltv", &AjustesFirma::ltv),
                        json::con_defecto("pkcs11", &AjustesFirma::pkcs11));
}

}  // namespace kiv_pdf_firma
