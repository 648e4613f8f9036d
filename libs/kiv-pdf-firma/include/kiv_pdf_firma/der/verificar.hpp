#pragma once
// Digests and signature values named by their DER algorithm identifiers, for every stage that checks one.

#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <span>

namespace kiv_pdf_firma::der::verificar {

// A digest computed piece by piece, for content that comes in parts (a file read in blocks).
class Resumidor {
public:
  // SHA-1, -256, -384 or -512; another algorithm is Algoritmo "resumen" and its OID.
  static std::expected<Resumidor, ErrorFirma> crear(der::Vista algoritmo);
  Resumidor(Resumidor&&) noexcept;
  Resumidor& operator=(Resumidor&&) noexcept;
  ~Resumidor();
  void agregar(der::Vista trozo);
  std::expected<der::Bytes, ErrorFirma> terminar();

private:
  struct Estado;
  explicit Resumidor(std::unique_ptr<Estado> estado);
  std::unique_ptr<Estado> estado_;
};

// The digest named by `algoritmo` (SHA-1, -256, -384 or -512) of the slices as if joined.
std::expected<der::Bytes, ErrorFirma> resumen(der::Vista algoritmo, std::span<const der::Vista> trozos);
// Whether `firma` is a valid signature of `resumen` by the key of `certificado`.
std::expected<bool, ErrorFirma> verificar_valor_firma(der::Vista certificado, der::Vista alg_firma,
                                                      der::Vista alg_resumen, der::Vista resumen, der::Vista firma);
// The size in bits of the certificate's key when it is RSA; none for another key or an unreadable one.
std::optional<int> bits_rsa(der::Vista certificado);
// A signature over one byte string; every failure is false.
bool verificar_firma_datos(der::Vista certificado, der::Vista alg_firma, der::Vista datos, der::Vista firma);

}  // namespace kiv_pdf_firma::der::verificar
