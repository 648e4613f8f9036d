#pragma once
// RFC 3161 time stamps: a token asked of a time-stamp authority for a signature value and checked
// against the request, attached to the signature as its unsigned attribute, and read back.

#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/red.hpp"
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf_firma::cms::sello {

// The genTime of a TSTInfo, in UTC.
struct Hora {
  std::uint16_t anio = 0;
  std::uint8_t mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
};

// The TSTInfo of a token, its fields in their order.
struct TstInfo {
  der::Bytes version;                   // INTEGER content octets
  der::Bytes politica;                  // OBJECT IDENTIFIER content octets
  der::Bytes alg_imprint;               // the imprint's hash algorithm, OBJECT IDENTIFIER content octets
  der::Bytes imprint;                   // the imprint's hashed message
  der::Bytes serie;                     // INTEGER content octets
  Hora hora;                            // genTime, fractions of a second left out
  std::optional<der::Bytes> precision;  // the Accuracy, DER
  bool ordenado = false;
  std::optional<der::Bytes> nonce;        // INTEGER content octets
  std::optional<der::Bytes> tsa;          // the [0] GeneralName, DER
  std::optional<der::Bytes> extensiones;  // the [1] Extensions, DER
};

struct SelloLeido {
  cms::cades::CmsLeido cms;
  TstInfo tst;
};

// Asks the TSA at `url` for a token over the SHA-256 of `firma` (a SignerInfo's signature octets)
// and checks that the answer belongs to this request; the token's DER, or the first check's error.
std::expected<der::Bytes, ErrorFirma> pedir_sello(ClienteHttp& cliente, std::string_view url, der::Vista firma);
// Reads a token into its CMS and TSTInfo; it checks nothing against a signature or a time.
std::expected<SelloLeido, ErrorFirma> comprobar_sello(der::Vista token);
// Adds `token` to the first SignerInfo's unsigned attributes as id-aa-timeStampToken. On failure
// `signed_data` is left as it was.
std::expected<void, ErrorFirma> agregar_sello(cms::cades::SignedData& signed_data, der::Vista token);

// The certificate is a time-stamping authority's: its extended key usage is critical and names
// id-kp-timeStamping and nothing else, as RFC 3161 asks; every problem is false.
bool es_certificado_tsa(std::span<const std::uint8_t> certificado);
// The one check of a token's signer, for signing and verification alike (each checks the imprint
// against what it stamps): a time-stamping authority whose signature over the TSTInfo holds. The
// first failure: UsoTsa or FirmaTsa, or the signature check's own error.
std::expected<void, ErrorFirma> comprobar_token(const SelloLeido& sello);
// YYYY-MM-DDTHH:MM:SSZ.
std::string formatear_hora(const Hora& hora);

}  // namespace kiv_pdf_firma::cms::sello
