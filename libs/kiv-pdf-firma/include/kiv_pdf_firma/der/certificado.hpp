#pragma once
// The description of one X.509 certificate, as the interface shows it; the kind of its key; the
// issuer chain of a certificate gathered from a pool; names compared and shown from their
// encoded attributes.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"

#include <expected>
#include <optional>
#include <string>
#include <vector>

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

// The kind of key a certificate carries.
enum class TipoClave : std::uint8_t { Rsa, P256, P384 };

namespace der::certificado {

// A certificate read by the DER layer: the decoded tree over the caller's bytes, which must outlive
// it, and its parts. Moving keeps the parts; copying is not offered.
struct Certificado {
  der::Elemento raiz;
  const der::Elemento* serie = nullptr;   // INTEGER
  const der::Elemento* emisor = nullptr;  // Name
  const der::Elemento* desde = nullptr;   // UTCTime or GeneralizedTime
  const der::Elemento* hasta = nullptr;
  const der::Elemento* sujeto = nullptr;       // Name
  const der::Elemento* clave = nullptr;        // SubjectPublicKeyInfo
  const der::Elemento* extensiones = nullptr;  // SEQUENCE OF Extension; null when absent

  Certificado() = default;
  Certificado(Certificado&&) = default;
  Certificado& operator=(Certificado&&) = default;
  Certificado(const Certificado&) = delete;
  Certificado& operator=(const Certificado&) = delete;
};

// Strict DER, the whole certificate walked; a serial of more than 21 content bytes is refused.
std::expected<Certificado, ErrorFirma> leer(der::Vista bytes);

// The value octets of an extension: absent, present once, or present more than once.
struct Extension {
  enum class Estado : std::uint8_t { Ausente, Unica, Repetida } estado = Estado::Ausente;
  der::Vista valor;
  bool critica = false;
};
Extension extension(const Certificado& certificado, der::Vista oid);
// The certificate's one extended key usage extension names the purpose `oid`.
bool tiene_uso_extendido(const Certificado& certificado, der::Vista oid);

std::expected<CertificadoInfo, ErrorFirma> describir_certificado(der::Vista bytes);
std::expected<TipoClave, ErrorFirma> tipo_clave(der::Vista bytes);
// The issuers of `bytes` found by name in `pool`, direct issuer first, at most 10; never fails.
std::vector<der::Bytes> armar_cadena(der::Vista bytes, std::span<const der::Bytes> pool);

// A Name for display: every CN in stored order (" / " between them), else its O, else its RFC
// 4514 form; controls that would act on the display shown as escapes (utf8::a_la_vista).
std::string nombre_de(const der::Elemento& nombre);
// The first attribute of type `oid` in stored order, as text.
std::optional<std::string> atributo(const der::Elemento& nombre, der::Vista oid);
// Attribute by attribute: the same type and the same value tag and bytes.
bool mismo_nombre(const der::Elemento& a, const der::Elemento& b);
// Lower case, two digits per byte, nothing between.
std::string hex(der::Vista bytes);

}  // namespace der::certificado
}  // namespace kiv_pdf_firma
