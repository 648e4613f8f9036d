/*
 * Builds and reads the CMS SignedData of a CAdES signature. To write one, atributos_firmados signs
 * the DER set of signed attributes and fills a SignedData, and codificar_cms later turns that into
 * a ContentInfo; unsigned attributes can be added between the two calls, as the signature does not
 * cover them. To read one, leer_signed_data decodes DER, or has OpenSSL turn BER into DER first,
 * and leer_der copies the fields into a CmsLeido. Reading checks shape and matches the signer to a
 * certificate, but does not verify the signature or compare digests.
 */
#include "kiv_pdf_firma/cms/cades.hpp"

#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "ossl.hpp"

#include <openssl/cms.h>

#include <algorithm>
#include <limits>

namespace kiv_pdf_firma::cms::cades {

namespace {

namespace et = der::etiqueta;
using der::Bytes;
using der::Elemento;
using der::Vista;

// A complete DER element, spliced as it stands into both the SignedData's digest algorithms and
// the SignerInfo in codificar_cms, so the two places agree.
constexpr std::uint8_t kAlgSha256[] = {0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::uint8_t kAlgEcdsaSha256[] = {0x30, 0x0A, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
constexpr std::uint8_t kAlgRsaSha256[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                          0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};

bool igual(Vista a, Vista b) { return std::ranges::equal(a, b); }

ErrorFirma formato(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Formato, causa, std::move(texto));
}

ErrorFirma estructura(const Elemento& e) {
  return formato(ErrorFirma::Causa::Der, "estructura inesperada at DER byte " + std::to_string(e.posicion));
}

Bytes sha256(Vista bytes) {
  const Vista trozo[] = {bytes};
  return *der::verificar::resumen(der::oids::kSha256, trozo);
}

// SigningCertificateV2 { certs { ESSCertIDv2 { certHash, issuerSerial } } }, hashAlgorithm left to
// its default, SHA-256.
Bytes referencia_certificado(Vista certificado, const der::certificado::Certificado& leido) {
  const Bytes emisor = der::codificar(*leido.emisor);
  // A Name is itself a CHOICE, so the [4] tag wraps the issuer's whole SEQUENCE instead of
  // replacing its tag. leer_emisor_serie unwraps it the same way.
  const Bytes nombres = der::secuencia({der::tlv(et::contexto(4), emisor)});
  const Bytes emisor_serie = der::secuencia({nombres, der::codificar(*leido.serie)});
  // The hash covers the certificate bytes as the signer supplies them, not a re-encoding.
  const Bytes id = der::secuencia({der::octetos(sha256(certificado)), emisor_serie});
  return der::secuencia({der::secuencia({id})});
}

// The first Attribute of `tipo` in a set of attributes, or null.
const Elemento* buscar(const Elemento* atributos, Vista tipo) {
  // Null stands for an absent set, so callers can pass f.firmados or f.sin_firmar without testing
  // them first.
  if (atributos == nullptr) return nullptr;
  // An element of the wrong shape is passed over rather than refused, so a malformed attribute
  // looks the same as a missing one.
  for (const Elemento& a : atributos->hijos)
    if (a.etiqueta == et::kSecuencia && a.hijos.size() == 2 && a.hijos[0].etiqueta == et::kOid &&
        a.hijos[1].etiqueta == et::kConjunto && igual(a.hijos[0].contenido, tipo))
      return &a;
  return nullptr;
}

// The first value of the first Attribute of `tipo`, or null.
const Elemento* primer_valor(const Elemento* atributos, Vista tipo) {
  const Elemento* a = buscar(atributos, tipo);
  // Indexing hijos[1] needs no check here, because buscar returns only attributes with exactly two
  // children.
  return a == nullptr ? nullptr : a->hijos[1].hijo(0);
}

// IssuerSerial { issuer GeneralNames, serialNumber }: the first directoryName and the serial.
bool leer_emisor_serie(const Elemento& es, ReferenciaCertificado& ref) {
  if (es.etiqueta != et::kSecuencia || es.hijos.size() != 2 || es.hijos[0].etiqueta != et::kSecuencia ||
      es.hijos[1].etiqueta != et::kEntero)
    return false;
  // When no directoryName is found the issuer is left unset, but the serial is still stored and
  // the reference still counts as readable.
  for (const Elemento& nombre : es.hijos[0].hijos)
    if (nombre.etiqueta == et::contexto(4) && nombre.hijos.size() == 1 && nombre.hijos[0].etiqueta == et::kSecuencia) {
      ref.emisor = der::codificar(nombre.hijos[0]);
      break;
    }
  // The serial is kept as content bytes without tag and length, unlike the issuer, which is stored
  // as a full DER element.
  ref.serie.emplace(es.hijos[1].contenido.begin(), es.hijos[1].contenido.end());
  return true;
}

// SigningCertificate { certs { ESSCertID { certHash, issuerSerial OPTIONAL } } } (SHA-1), or
// SigningCertificateV2, whose ESSCertIDv2 may name its hash algorithm first (SHA-256 when not).
std::optional<ReferenciaCertificado> leer_referencia(const Elemento* valor, bool v2) {
  // A second child is tolerated but not read; the reference comes from the first child, certs.
  if (valor == nullptr || valor->etiqueta != et::kSecuencia || valor->hijos.empty() || valor->hijos.size() > 2)
    return std::nullopt;
  const Elemento& certs = valor->hijos[0];
  if (certs.etiqueta != et::kSecuencia || certs.hijos.empty()) return std::nullopt;
  // Only the first identifier is read, since that is the one that names the signing certificate;
  // further ones may name other certificates of its chain.
  const Elemento& id = certs.hijos[0];
  if (id.etiqueta != et::kSecuencia) return std::nullopt;
  std::size_t i = 0;
  const der::oids::Oid por_omision = v2 ? der::oids::kSha256 : der::oids::kSha1;
  ReferenciaCertificado ref{{por_omision.begin(), por_omision.end()}, {}, {}, {}};
  // A leading SEQUENCE can only be the algorithm, as the hash is an OCTET STRING. With it, the
  // hash is child 1 and the issuer and serial child 2; without it they are children 0 and 1. In
  // version 1 a leading SEQUENCE fails the hash check below.
  if (const Elemento* alg = id.hijo(0); v2 && alg != nullptr && alg->etiqueta == et::kSecuencia) {
    const Elemento* o = alg->hijo(0);
    if (o == nullptr || o->etiqueta != et::kOid) return std::nullopt;
    ref.algoritmo.assign(o->contenido.begin(), o->contenido.end());
    ++i;
  }
  const Elemento* huella = id.hijo(i);
  // At most one element may follow the hash: an identifier with an algorithm has up to three
  // children, one without it up to two.
  if (huella == nullptr || huella->etiqueta != et::kOctetos || id.hijos.size() > i + 2) return std::nullopt;
  ref.huella.assign(huella->contenido.begin(), huella->contenido.end());
  if (const Elemento* es = id.hijo(i + 1); es != nullptr && !leer_emisor_serie(*es, ref)) return std::nullopt;
  return ref;
}

// Tells whether a SignerIdentifier points at this certificate. A SEQUENCE is matched by issuer and
// serial; the other form partes lets through, a primitive [0], is matched against the
// certificate's subject key identifier.
bool nombra(const Elemento& sid, const der::certificado::Certificado& c) {
  if (sid.etiqueta == et::kSecuencia) {
    return sid.hijos.size() == 2 && sid.hijos[1].etiqueta == et::kEntero &&
           der::certificado::mismo_nombre(*c.emisor, sid.hijos[0]) && igual(c.serie->contenido, sid.hijos[1].contenido);
  }
  const auto ski = der::certificado::extension(c, der::oids::kSubjectKeyIdentifier);
  // Any state but Unica means no match, so a certificate without a single usable key identifier
  // cannot be picked this way.
  if (ski.estado != der::certificado::Extension::Estado::Unica) return false;
  // The extension value is itself an encoded OCTET STRING, so one layer has to be decoded before
  // its content compares with the [0] content.
  auto id = der::decodificar(ski.valor);
  return id && id->etiqueta == et::kOctetos && igual(id->contenido, sid.contenido);
}

Bytes copia(Vista v) { return {v.begin(), v.end()}; }

// The fields of a SignerInfo, checked for shape.
struct Firmante {
  // These point into the caller's element tree and hold good only while it lives. The two
  // attribute sets are null when absent, and not const because der::ordenar works on them in
  // place.
  const Elemento* sid = nullptr;
  const Elemento* alg_resumen = nullptr;
  Elemento* firmados = nullptr;
  const Elemento* alg_firma = nullptr;
  const Elemento* firma = nullptr;
  Elemento* sin_firmar = nullptr;
};

// Walks the SignerInfo by position, with i stepping over the optional attribute sets. Five
// children is the minimum: version, signer identifier, digest algorithm, signature algorithm and
// signature.
std::expected<Firmante, ErrorFirma> partes(Elemento& si) {
  Firmante f;
  if (si.etiqueta != et::kSecuencia || si.hijos.size() < 5) return std::unexpected(estructura(si));
  std::size_t i = 1;
  f.sid = &si.hijos[i++];
  f.alg_resumen = &si.hijos[i++];
  if (si.hijos[i].etiqueta == et::contexto(0)) f.firmados = &si.hijos[i++];
  // With signed attributes present i is 4 here, so a SignerInfo of five children fails (5 < 6)
  // before hijos[5] could be read.
  if (si.hijos.size() < i + 2) return std::unexpected(estructura(si));
  f.alg_firma = &si.hijos[i++];
  f.firma = &si.hijos[i++];
  if (i < si.hijos.size()) f.sin_firmar = &si.hijos[i++];
  const bool sid_bien = f.sid->etiqueta == et::kSecuencia || f.sid->etiqueta == et::contexto(0, false);
  const auto es_alg = [](const Elemento* a) {
    return a->etiqueta == et::kSecuencia && !a->hijos.empty() && a->hijos[0].etiqueta == et::kOid;
  };
  // Requiring i to equal the child count refuses anything after the unsigned attributes, and the
  // [1] check refuses some other element in their place.
  if (si.hijos[0].etiqueta != et::kEntero || !sid_bien || !es_alg(f.alg_resumen) || !es_alg(f.alg_firma) ||
      f.firma->etiqueta != et::kOctetos || i != si.hijos.size() ||
      (f.sin_firmar != nullptr && f.sin_firmar->etiqueta != et::contexto(1)))
    return std::unexpected(estructura(si));
  for (Elemento* conjunto : {f.firmados, f.sin_firmar})
    if (conjunto != nullptr)
      if (auto bien = der::ordenar(*conjunto); !bien) return std::unexpected(der::a_error(bien.error()));
  return f;
}

}  // namespace

// The value must already be a full DER element, since it becomes the whole content of the SET as
// it is.
Bytes atributo(Vista tipo, Vista valor) { return der::secuencia({der::oid(tipo), der::tlv(et::kConjunto, valor)}); }

// The plain SET tag gives the form that is hashed and signed. codificar_cms writes the same set
// under [0], so a hash of the bytes found in the CMS would not match.
Bytes atributos_der(const der::Conjunto& atributos) { return atributos.codificar(et::kConjunto); }

// Takes the SHA-256 of the content to sign. That digest goes into the messageDigest attribute, and
// the key signs the hash of the attribute set, so the content is covered indirectly.
std::expected<SignedData, ErrorFirma> atributos_firmados(kiv_pdf_firma::Firmante& firmante,
                                                         std::span<const std::uint8_t, 32> resumen) {
  const Vista propio = firmante.certificado();
  auto leido = der::certificado::leer(propio);
  if (!leido) return std::unexpected(std::move(leido.error()));
  SignedData datos;
  SignerInfo& si = datos.firmante;
  // The values pair with the types below by index; a new attribute needs an entry in both arrays
  // and a higher loop bound.
  const Bytes valores[] = {der::oid(der::oids::kData), der::octetos(resumen), referencia_certificado(propio, *leido)};
  const Vista tipos[] = {der::oids::kContentType, der::oids::kMessageDigest, der::oids::kSigningCertificateV2};
  for (std::size_t i = 0; i < 3; ++i)
    if (auto bien = si.atributos_firmados.insertar(atributo(tipos[i], valores[i])); !bien)
      return std::unexpected(der::a_error(bien.error()));
  // All signed attributes must be in the set by now: inserting one later would change the encoding
  // and break the signature.
  const Bytes digest = sha256(atributos_der(si.atributos_firmados));
  auto firma = firmante.firmar(std::span<const std::uint8_t, 32>(digest.data(), 32));
  if (!firma) return std::unexpected(std::move(firma.error()));
  si.alg_firma = firmante.es_ec() ? copia(kAlgEcdsaSha256) : copia(kAlgRsaSha256);
  si.emisor = der::codificar(*leido->emisor);
  si.serie = der::codificar(*leido->serie);
  si.firma = std::move(*firma);
  (void)datos.certificados.insertar(der::codificar(leido->raiz));
  // One unreadable chain certificate fails the whole call. The duplicate check compares encodings,
  // so a chain that repeats the signer's own certificate still yields it once.
  for (const Bytes& otro : firmante.cadena()) {
    auto c = der::certificado::leer(otro);
    if (!c) return std::unexpected(std::move(c.error()));
    Bytes codificado = der::codificar(c->raiz);
    if (datos.certificados.contiene(codificado)) continue;
    (void)datos.certificados.insertar(std::move(codificado));
  }
  return datos;
}

std::expected<Bytes, ErrorFirma> codificar_cms(const SignedData& datos) {
  const SignerInfo& si = datos.firmante;
  // One version value serves both the SignedData and the SignerInfo: 1 fits a signer named by
  // issuer and serial and content of type data.
  const Bytes version = der::entero(1);
  const Bytes sid = der::secuencia({si.emisor, si.serie});
  const Bytes firmados = si.atributos_firmados.codificar(et::contexto(0));
  const Bytes firma = der::octetos(si.firma);
  // Without unsigned attributes this is empty and adds no bytes to the sequence, so the [1] field
  // is left out rather than written as an empty set.
  const Bytes sin_firmar = si.atributos_sin_firmar ? si.atributos_sin_firmar->codificar(et::contexto(1)) : Bytes{};
  der::Conjunto firmantes;
  if (auto bien =
          firmantes.insertar(der::secuencia({version, sid, kAlgSha256, firmados, si.alg_firma, firma, sin_firmar}));
      !bien)
    return std::unexpected(der::a_error(bien.error()));
  // The encapsulated content info carries just its type and no content: the signature is detached,
  // and the signed bytes are known to the CMS only through messageDigest.
  const Bytes signed_data =
      der::secuencia({version, der::tlv(et::kConjunto, kAlgSha256), der::secuencia({der::oid(der::oids::kData)}),
                      datos.certificados.codificar(et::contexto(0)), firmantes.codificar()});
  return der::secuencia({der::oid(der::oids::kSignedData), der::tlv(et::contexto(0), signed_data)});
}

namespace {

using Cms = std::unique_ptr<CMS_ContentInfo, ossl::Liberar<CMS_ContentInfo_free>>;

// A ContentInfo in BER, as streaming writers make it (indefinite lengths), encoded again in DER by
// OpenSSL: the signed attributes come out in the DER form their signature is over. Only zeros may
// follow one of indefinite length (a PDF pads its contents with them); nothing may follow another.
std::optional<Bytes> en_der(Vista bytes) {
  // OpenSSL takes the length as a long, so a larger input must be refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return std::nullopt;
  const unsigned char* p = bytes.data();
  const Cms cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  if (cms == nullptr) {
    // Clears OpenSSL's error queue so that this expected failure is not mistaken for the cause of
    // a later one.
    ERR_clear_error();
    return std::nullopt;
  }
  // The d2i call moved p just past the bytes it consumed, so what lies beyond is the trailing data
  // to judge.
  const Vista resto = bytes.subspan(static_cast<std::size_t>(p - bytes.data()));
  // A second byte of 0x80 marks indefinite length after a one-byte tag. Input starting 30 80 may
  // thus end in zero padding, while a definite-length one with a single extra zero is refused.
  const bool indefinido = bytes.size() >= 2 && bytes[1] == 0x80;
  if (indefinido ? !std::ranges::all_of(resto, [](std::uint8_t b) { return b == 0; }) : !resto.empty())
    return std::nullopt;
  // A null pointer makes i2d allocate the buffer itself, which is why it is released with
  // OPENSSL_free after the copy.
  unsigned char* der = nullptr;
  const int n = i2d_CMS_ContentInfo(cms.get(), &der);
  if (n <= 0) {
    ERR_clear_error();
    return std::nullopt;
  }
  Bytes salida(der, der + n);
  OPENSSL_free(der);
  return salida;
}

std::expected<CmsLeido, ErrorFirma> leer_der(Elemento& ci);

}  // namespace

std::expected<CmsLeido, ErrorFirma> leer_signed_data(Vista bytes) {
  auto raiz = der::decodificar(bytes);
  if (raiz) return leer_der(*raiz);
  // Not DER: read as BER, when it is BER; the DER reader's error otherwise.
  const auto der = en_der(bytes);
  if (!der) return std::unexpected(der::a_error(raiz.error()));
  auto otra = der::decodificar(*der);
  if (!otra) return std::unexpected(der::a_error(otra.error()));
  return leer_der(*otra);
}

namespace {

// Expects a decoded ContentInfo and returns copies of its fields. The tree is taken as non-const
// because the certificate and attribute sets are put in order in place.
std::expected<CmsLeido, ErrorFirma> leer_der(Elemento& ci) {
  if (ci.etiqueta != et::kSecuencia || ci.hijos.size() != 2 || ci.hijos[0].etiqueta != et::kOid ||
      ci.hijos[1].etiqueta != et::contexto(0) || ci.hijos[1].hijos.size() != 1)
    return std::unexpected(estructura(ci));
  if (!igual(ci.hijos[0].contenido, der::oids::kSignedData))
    return std::unexpected(formato(ErrorFirma::Causa::NoCms, "no es un SignedData"));
  Elemento& sd = ci.hijos[1].hijos[0];
  if (sd.etiqueta != et::kSecuencia || sd.hijos.size() < 4) return std::unexpected(estructura(sd));
  std::size_t i = 0;
  const Elemento& encap = sd.hijos[2];
  if (sd.hijos[0].etiqueta != et::kEntero || sd.hijos[1].etiqueta != et::kConjunto ||
      encap.etiqueta != et::kSecuencia || encap.hijos.empty() || encap.hijos.size() > 2 ||
      encap.hijos[0].etiqueta != et::kOid)
    return std::unexpected(estructura(sd));
  i = 3;
  Elemento* certificados = nullptr;
  // Certificates [0] and revocation lists [1] are both optional, and the signer set must come
  // last. With neither, i stays 3 and there must be four children; with both it reaches 5 and
  // there must be six. The lists are stepped over unread.
  if (sd.hijos[i].etiqueta == et::contexto(0)) certificados = &sd.hijos[i++];
  if (i < sd.hijos.size() && sd.hijos[i].etiqueta == et::contexto(1)) ++i;
  if (i + 1 != sd.hijos.size() || sd.hijos[i].etiqueta != et::kConjunto) return std::unexpected(estructura(sd));
  Elemento& firmantes = sd.hijos[i];

  CmsLeido cms;
  // Runs parallel to cms.certificados: both grow together, so the index of a match here also picks
  // the encoded certificate there.
  std::vector<der::certificado::Certificado> certs;
  if (certificados != nullptr) {
    if (auto bien = der::ordenar(*certificados); !bien) return std::unexpected(der::a_error(bien.error()));
    for (const Elemento& c : certificados->hijos) {
      // A certificate set may also hold other, context-tagged certificate formats; these are
      // skipped without an error.
      if (c.etiqueta != et::kSecuencia) continue;
      auto leido = der::certificado::leer(c.entero);
      if (!leido) return std::unexpected(std::move(leido.error()));
      cms.certificados.push_back(der::codificar(leido->raiz));
      certs.push_back(std::move(*leido));
    }
  }
  if (firmantes.hijos.empty()) return std::unexpected(formato(ErrorFirma::Causa::SinFirmante, "sin firmante"));
  // Every signer must be well formed, even though the result describes the first one alone.
  for (Elemento& otro : firmantes.hijos)
    if (auto forma = partes(otro); !forma) return std::unexpected(std::move(forma.error()));
  // Dereferenced without a test because the loop above has already accepted this same element.
  const Firmante f = *partes(firmantes.hijos[0]);

  // No match is not an error: certificado_firmante just stays unset, and the caller has to check
  // for it.
  for (std::size_t j = 0; j < certs.size(); ++j)
    if (nombra(*f.sid, certs[j])) {
      cms.certificado_firmante = cms.certificados[j];
      break;
    }
  if (const Elemento* md = primer_valor(f.firmados, der::oids::kMessageDigest);
      md != nullptr && md->etiqueta == et::kOctetos)
    cms.resumen_mensaje = copia(md->contenido);
  if (const Elemento* token = primer_valor(f.sin_firmar, der::oids::kTimeStampToken))
    cms.sello = der::codificar(*token);
  if (f.firmados != nullptr) {
    // The attributes exactly as this signer's input holds them, whatever their order there.
    Bytes atributos = copia(f.firmados->entero);
    // In the message the set carries the [0] tag, but the signature is over it as a SET. Both tags
    // take one byte, so swapping the first one leaves the length and content intact.
    atributos[0] = et::kConjunto;
    cms.atributos_der = std::move(atributos);
  }
  cms.tiene_hora_firma = buscar(f.firmados, der::oids::kSigningTime) != nullptr;
  cms.tiene_atributo_certificado = buscar(f.firmados, der::oids::kSigningCertificateV2) != nullptr ||
                                   buscar(f.firmados, der::oids::kSigningCertificate) != nullptr;
  // Version 2 goes first, so its reference comes first when both attributes exist. An attribute
  // that is present but unreadable raises the flag and does not hide the other.
  for (const bool v2 : {true, false}) {
    const Vista tipo = v2 ? der::oids::kSigningCertificateV2 : der::oids::kSigningCertificate;
    if (buscar(f.firmados, tipo) == nullptr) continue;
    if (auto ref = leer_referencia(primer_valor(f.firmados, tipo), v2))
      cms.referencias_certificado.push_back(std::move(*ref));
    else cms.referencia_ilegible = true;
  }
  if (const Elemento* tipo = primer_valor(f.firmados, der::oids::kContentType);
      tipo != nullptr && tipo->etiqueta == et::kOid)
    cms.tipo_contenido_atributo = copia(tipo->contenido);
  cms.firma = copia(f.firma->contenido);
  // Just the algorithm OIDs are kept here and below; any parameters beside them are dropped.
  cms.alg_resumen = copia(f.alg_resumen->hijos[0].contenido);
  cms.alg_firma = copia(f.alg_firma->hijos[0].contenido);
  cms.tipo_contenido = copia(encap.hijos[0].contenido);
  // Set whenever a second element is present, even if it is not the single OCTET STRING that
  // contenido needs, so encapsula can be true while contenido is unset.
  cms.encapsula = encap.hijo(1) != nullptr;
  if (const Elemento* envoltura = encap.hijo(1); envoltura != nullptr && envoltura->etiqueta == et::contexto(0) &&
                                                 envoltura->hijos.size() == 1 &&
                                                 envoltura->hijos[0].etiqueta == et::kOctetos)
    cms.contenido = copia(envoltura->hijos[0].contenido);
  return cms;
}

}  // namespace

}  // namespace kiv_pdf_firma::cms::cades
