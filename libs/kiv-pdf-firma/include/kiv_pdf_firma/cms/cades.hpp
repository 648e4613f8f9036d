#pragma once
// The CMS signed data of the signatures: built around a signer and a document digest, encoded as
// DER, and read back from any DER ContentInfo of type signed data (signatures and time stamps).

#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/firmantes/firmante.hpp"

#include <expected>
#include <optional>
#include <span>

namespace kiv_pdf_firma::cms::cades {

// The one SignerInfo of a signature under construction.
struct SignerInfo {
  der::Bytes emisor;                 // the issuer Name of the signer's certificate (DER)
  der::Bytes serie;                  // its serial number (DER INTEGER)
  der::Conjunto atributos_firmados;  // encoded Attributes
  der::Bytes alg_firma;              // AlgorithmIdentifier (DER)
  der::Bytes firma;                  // the signature octets
  std::optional<der::Conjunto> atributos_sin_firmar;
};

struct SignedData {
  der::Conjunto certificados;  // encoded Certificates
  SignerInfo firmante;
};

// The signed data of a detached signature over `resumen`; the signer signs exactly once.
std::expected<SignedData, ErrorFirma> atributos_firmados(Firmante& firmante, std::span<const std::uint8_t, 32> resumen);
// The DER of the ContentInfo.
std::expected<der::Bytes, ErrorFirma> codificar_cms(const SignedData& datos);
// A set of attributes as the SET OF over which it is signed.
der::Bytes atributos_der(const der::Conjunto& atributos);
// One Attribute with its single value.
der::Bytes atributo(der::Vista tipo, der::Vista valor);

// One signing-certificate attribute's first ESSCertID (v1: SHA-1) or ESSCertIDv2.
struct ReferenciaCertificado {
  der::Bytes algoritmo;  // OID content octets
  der::Bytes huella;
  std::optional<der::Bytes> emisor;  // the issuerSerial's directoryName (DER Name), when given
  std::optional<der::Bytes> serie;   // and its serial number, INTEGER content octets
};

// A CMS as read: every field from the first SignerInfo in DER order.
struct CmsLeido {
  std::vector<der::Bytes> certificados;
  der::Bytes firma;
  std::optional<der::Bytes> certificado_firmante;
  std::optional<der::Bytes> atributos_der;
  std::optional<der::Bytes> resumen_mensaje;
  std::optional<der::Bytes> sello;
  std::optional<der::Bytes> contenido;  // the eContent's octets
  bool encapsula = false;               // an eContent is present, whatever its shape
  // One for each signing-certificate attribute present, v2 and v1; an attribute present but not
  // readable sets `referencia_ilegible` instead.
  std::vector<ReferenciaCertificado> referencias_certificado;
  bool referencia_ilegible = false;
  der::Bytes alg_resumen;  // OID content octets, as the three below
  der::Bytes alg_firma;
  der::Bytes tipo_contenido;
  bool tiene_hora_firma = false;
  bool tiene_atributo_certificado = false;
  std::optional<der::Bytes> tipo_contenido_atributo;
};

// `bytes` must be exactly one DER ContentInfo, or one in BER (then padded with zeros or nothing).
std::expected<CmsLeido, ErrorFirma> leer_signed_data(der::Vista bytes);

}  // namespace kiv_pdf_firma::cms::cades
