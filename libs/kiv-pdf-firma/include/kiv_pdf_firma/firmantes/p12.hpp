#pragma once
// The signer of a password-protected PKCS#12 file (.p12, .pfx): the file's first usable key with
// its certificate, and the chain found among the file's certificates; it signs in memory.

#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/firmantes/firmante.hpp"

#include <expected>
#include <memory>
#include <string_view>

namespace kiv_pdf_firma::firmantes::p12 {

class FirmanteP12 final : public Firmante {
public:
  struct Clave;  // the private key, wiped when released

  FirmanteP12(std::unique_ptr<Clave> clave, der::Bytes certificado, std::vector<der::Bytes> cadena, TipoClave tipo);
  ~FirmanteP12() override;

  std::span<const std::uint8_t> certificado() const override { return certificado_; }
  const std::vector<der::Bytes>& cadena() const override { return cadena_; }
  bool es_ec() const override { return tipo_ != TipoClave::Rsa; }
  // RSA PKCS#1 v1.5; ECDSA with the nonce of RFC 6979, so the same digest gives the same bytes.
  std::expected<der::Bytes, ErrorFirma> firmar(std::span<const std::uint8_t, 32> resumen) override;

  TipoClave tipo_clave() const { return tipo_; }

private:
  std::unique_ptr<Clave> clave_;
  der::Bytes certificado_;
  std::vector<der::Bytes> cadena_;
  TipoClave tipo_;
};

// Opens the file's bytes with the password as typed (its UTF-8 bytes; an empty one is tried as
// empty and as absent for the MAC). Keeps nothing of either argument.
std::expected<std::unique_ptr<FirmanteP12>, ErrorFirma> abrir_p12(der::Vista datos,
                                                                  const kiv_pdf_core::Secreto& contrasena);

// The nonce k of RFC 6979 (big-endian, as long as the order) for the private scalar `x` and the
// hash value `h1`, with HMAC over the digest named `resumen` ("SHA256", "SHA384"); for the RFC's
// own vectors. Empty when the arguments are unusable.
der::Bytes nonce_rfc6979(der::Vista orden, der::Vista x, der::Vista h1, std::string_view resumen);

}  // namespace kiv_pdf_firma::firmantes::p12
