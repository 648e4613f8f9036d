#pragma once
// Owners of the OpenSSL objects the signature code uses, and the text of OpenSSL's last error.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <memory>
#include <string>

namespace kiv_pdf_firma::ossl {

template <auto liberar>
struct Liberar {
  template <typename T>
  void operator()(T* p) const {
    liberar(p);
  }
};

using Clave = std::unique_ptr<EVP_PKEY, Liberar<EVP_PKEY_free>>;
using ContextoClave = std::unique_ptr<EVP_PKEY_CTX, Liberar<EVP_PKEY_CTX_free>>;
using ContextoResumen = std::unique_ptr<EVP_MD_CTX, Liberar<EVP_MD_CTX_free>>;
// Secret numbers are wiped when released.
using Numero = std::unique_ptr<BIGNUM, Liberar<BN_clear_free>>;
using ContextoNumeros = std::unique_ptr<BN_CTX, Liberar<BN_CTX_free>>;
using Grupo = std::unique_ptr<EC_GROUP, Liberar<EC_GROUP_free>>;
using Punto = std::unique_ptr<EC_POINT, Liberar<EC_POINT_clear_free>>;
using Pkcs12 = std::unique_ptr<PKCS12, Liberar<PKCS12_free>>;
using Pkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Liberar<PKCS8_PRIV_KEY_INFO_free>>;

// OpenSSL's description of the oldest error in the thread's queue, which it empties.
inline std::string ultimo_error(const char* si_no_hay) {
  const unsigned long codigo = ERR_peek_error();
  std::string texto = si_no_hay;
  if (codigo != 0) {
    char bufer[256];
    ERR_error_string_n(codigo, bufer, sizeof bufer);
    texto = bufer;
  }
  ERR_clear_error();
  return texto;
}

}  // namespace kiv_pdf_firma::ossl
