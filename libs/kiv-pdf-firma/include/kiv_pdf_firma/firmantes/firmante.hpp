#pragma once
// A signing identity: a private key with its certificate and chain, wherever the key lives. The
// signer is owned by one request and used on the thread that made it; destroying it ends its use
// of the key (each implementation says what it closes and wipes).

#include "kiv_pdf_firma/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace kiv_pdf_firma {

class Firmante {
public:
  virtual ~Firmante() = default;
  Firmante(const Firmante&) = delete;
  Firmante& operator=(const Firmante&) = delete;

  // The DER of the signer's certificate, valid while the signer lives.
  virtual std::span<const std::uint8_t> certificado() const = 0;
  // The DER of the further certificates of its chain, without its own; possibly empty.
  virtual const std::vector<std::vector<std::uint8_t>>& cadena() const = 0;
  // True for an elliptic-curve key, false for RSA.
  virtual bool es_ec() const = 0;
  // Signs a SHA-256 digest: a DER ECDSA-Sig-Value for EC, a PKCS#1 v1.5 signature over the
  // SHA-256 DigestInfo, as long as the modulus, for RSA.
  virtual std::expected<std::vector<std::uint8_t>, ErrorFirma> firmar(std::span<const std::uint8_t, 32> resumen) = 0;

protected:
  Firmante() = default;
};

}  // namespace kiv_pdf_firma
