#pragma once
// The listings of PKCS#11 tokens and of the certificates on a token.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_firma/certificado.hpp"

#include <cstdint>
#include <string>

namespace kiv_pdf_firma {

// A slot that holds a token; the interface hands `ranura` back in `Origen`.
struct TokenPkcs11 {
  std::uint64_t ranura = 0;
  std::string nombre;  // the token's label
};

constexpr auto tabla_json(std::type_identity<TokenPkcs11>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("TokenPkcs11", json::campo("ranura", &TokenPkcs11::ranura),
                        json::campo("nombre", &TokenPkcs11::nombre));
}

struct CertificadoToken {
  std::uint64_t ranura = 0;
  std::string token;  // the label of the token that holds it
  std::string id;     // the object's identifier, lower-case hexadecimal; handed back in `Origen`
  CertificadoInfo info;
};

constexpr auto tabla_json(std::type_identity<CertificadoToken>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("CertificadoToken", json::campo("ranura", &CertificadoToken::ranura),
                        json::campo("token", &CertificadoToken::token), json::campo("id", &CertificadoToken::id),
                        json::campo("info", &CertificadoToken::info));
}

}  // namespace kiv_pdf_firma
