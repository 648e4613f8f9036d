/*
 * Collects OCSP responses and CRLs for a set of certificates over HTTP, and separately decides
 * whether evidence already held covers a whole chain. Both paths share the same signature checks,
 * so an answer counts when it verifies under the issuer's key or, for OCSP, under a responder that
 * issuer authorised. Collection also checks the answer's times and reads the revocation status,
 * while the chain check looks at neither. Parsed certificates are held next to views of their raw
 * bytes, so the input buffers must stay alive and unmoved while either path runs.
 */
#include "kiv_pdf_firma/cms/revocacion.hpp"

#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/der_crudo.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

namespace kiv_pdf_firma::cms::revocacion {

namespace {

namespace et = der::etiqueta;
using der::Bytes;
using der::Elemento;
using der::Vista;
using der::certificado::Certificado;

constexpr std::string_view kTipoPedido = "application/ocsp-request";
// How far an answer's times may stand from our clock.
constexpr std::int64_t kHolgura = 300;
constexpr std::uint8_t kEnumerado = 0x0A;
constexpr std::uint8_t kUri = 0x86;  // GeneralName uniformResourceIdentifier
// SHA-1 with its parameters NULL, present.
constexpr std::uint8_t kAlgSha1[] = {0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00};

bool igual(Vista a, Vista b) { return std::ranges::equal(a, b); }

Bytes sha1(Vista bytes) {
  const Vista trozo[] = {bytes};
  return *der::verificar::resumen(der::oids::kSha1, trozo);
}

// A BIT STRING's octets; one with unused bits is an empty signature, which never verifies.
Vista octetos_firma(const Elemento& bits) {
  if (bits.etiqueta != et::kBits || bits.contenido.empty() || bits.contenido[0] != 0) return {};
  return bits.contenido.subspan(1);
}

// The OBJECT IDENTIFIER of an AlgorithmIdentifier, or nothing.
std::optional<Vista> algoritmo(const Elemento& alg) {
  if (alg.etiqueta != et::kSecuencia || alg.hijos.empty() || alg.hijos[0].etiqueta != et::kOid) return std::nullopt;
  return alg.hijos[0].contenido;
}

// The key a CertID names: the SHA-1 of the subjectPublicKey's octets, without the unused-bits octet.
Bytes hash_clave(const Certificado& c) {
  // The second child is read without a check, so the Certificado must already have a complete key
  // structure when it gets here.
  const Vista bits = c.clave->hijos[1].contenido;
  return sha1(bits.empty() ? bits : bits.subspan(1));
}

// Days from 1970-01-01 to a Gregorian date, negative before it. For 2000-03-01 the era is 5 and
// the day within it 0, giving 5 * 146097 - 719468 = 11017.
std::int64_t dias_desde_civil(std::int64_t anio, unsigned mes, unsigned dia) {
  // The year is counted from March, so that a leap day falls at its end; January and February
  // belong to the year before.
  anio -= mes <= 2;
  // Division truncates toward zero, so negative years are shifted to round down: January of year 0
  // becomes year -1, era -1, year 399 of that era.
  const std::int64_t era = (anio >= 0 ? anio : anio - 399) / 400;
  const auto anio_era = static_cast<unsigned>(anio - era * 400);
  // The fraction gives the days before a month counted from March: April is month 1, and (153 + 2)
  // / 5 = 31, the length of March.
  const unsigned dia_anio = (153 * (mes > 2 ? mes - 3 : mes + 9) + 2) / 5 + dia - 1;
  const unsigned dia_era = anio_era * 365 + anio_era / 4 - anio_era / 100 + dia_anio;
  return era * 146097 + static_cast<std::int64_t>(dia_era) - 719468;
}

// A UTCTime or GeneralizedTime to the second (fractions left out), in seconds since 1970.
std::optional<std::int64_t> segundos(const Elemento& e) {
  const Vista c = e.contenido;
  std::size_t cifras_anio;
  // The lengths fit YYMMDDHHMMSSZ and YYYYMMDDHHMMSSZ, so a time without seconds or with a zone
  // offset in place of Z is refused.
  if (e.etiqueta == et::kUtc && c.size() == 13) {
    cifras_anio = 2;
  } else if (e.etiqueta == et::kGeneralizada && c.size() >= 15) {
    cifras_anio = 4;
  } else {
    return std::nullopt;
  }
  // Index just after the seconds, 12 or 14. Either the closing Z stands there, or a dot followed
  // by at least one more character before the Z: with four-digit years, ".5Z" makes 17 characters
  // and passes, while ".Z" makes 16 and does not.
  const std::size_t fin = cifras_anio + 10;
  const bool fraccion = c.size() == fin + 1 || (c.size() > fin + 2 && c[fin] == '.');
  if (c.back() != 'Z' || !fraccion) return std::nullopt;
  // Position fin is left out because it may hold the dot, which was checked above; the last
  // character is the Z.
  for (std::size_t i = 0; i + 1 < c.size(); ++i)
    if (i != fin && (c[i] < '0' || c[i] > '9')) return std::nullopt;
  const auto numero = [&](std::size_t desde, std::size_t largo) {
    unsigned n = 0;
    for (std::size_t i = desde; i < desde + largo; ++i) n = n * 10 + (c[i] - '0');
    return n;
  };
  std::int64_t anio = numero(0, cifras_anio);
  // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
  if (cifras_anio == 2) anio += anio >= 50 ? 1900 : 2000;
  const std::size_t r = cifras_anio;
  const unsigned mes = numero(r, 2), dia = numero(r + 2, 2), hora = numero(r + 4, 2), minuto = numero(r + 6, 2),
                 segundo = numero(r + 8, 2);
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (mes < 1 || mes > 12 || dia < 1 || dia > 31 || hora > 23 || minuto > 59 || segundo > 60) return std::nullopt;
  return dias_desde_civil(anio, mes, dia) * 86400 + hora * 3600 + minuto * 60 + segundo;
}

// thisUpdate no later than now + 300 s, nextUpdate (when given) no earlier than now - 300 s.
bool vigente(const Elemento& desde, const Elemento* hasta, const Reloj& reloj) {
  // An absent end and an unreadable one both leave fin empty; the test below tells them apart, so
  // that a malformed nextUpdate fails instead of passing as no limit. With the clock at 1000, a
  // start of 1300 passes and 1301 fails; an end of 700 passes and 699 fails.
  const auto inicio = segundos(desde);
  const auto fin = hasta != nullptr ? segundos(*hasta) : std::nullopt;
  if (!inicio || (hasta != nullptr && !fin)) return false;
  const std::int64_t ahora = reloj();
  return *inicio <= ahora + kHolgura && (!fin || *fin >= ahora - kHolgura);
}

// The URIs of an extension's GeneralNames chosen by `elegir`, or none when it cannot be read.
template <typename Elegir>
std::vector<std::string> direcciones(const Certificado& c, Vista oid_extension, Elegir elegir) {
  const auto ext = der::certificado::extension(c, oid_extension);
  if (ext.estado != der::certificado::Extension::Estado::Unica) return {};
  auto valor = der::decodificar(ext.valor);
  if (!valor || valor->etiqueta != et::kSecuencia) return {};
  std::vector<std::string> urls;
  // One malformed entry discards the whole list, including addresses already gathered from earlier
  // entries.
  for (const Elemento& entrada : valor->hijos)
    if (entrada.etiqueta != et::kSecuencia || !elegir(entrada, urls)) return {};
  return urls;
}

// Other kinds of GeneralName are passed over without an error. The length is given explicitly
// because the content has no terminating NUL.
void agregar_uri(const Elemento& nombre, std::vector<std::string>& urls) {
  if (nombre.etiqueta == kUri)
    urls.emplace_back(reinterpret_cast<const char*>(nombre.contenido.data()), nombre.contenido.size());
}

// AccessDescription { accessMethod, accessLocation }: the id-ad-ocsp URIs.
std::vector<std::string> direcciones_ocsp(const Certificado& c) {
  return direcciones(c, der::oids::kAuthorityInfoAccess, [](const Elemento& ad, std::vector<std::string>& urls) {
    if (ad.hijos.size() != 2 || ad.hijos[0].etiqueta != et::kOid) return false;
    // An entry with another access method is still well formed, so it adds nothing but does not
    // make the extension unreadable.
    if (igual(ad.hijos[0].contenido, der::oids::kAdOcsp)) agregar_uri(ad.hijos[1], urls);
    return true;
  });
}

// DistributionPoint { [0] distributionPoint, [1] reasons, [2] cRLIssuer }: the URIs of the fullNames.
std::vector<std::string> direcciones_crl(const Certificado& c) {
  return direcciones(c, der::oids::kCrlDistributionPoints, [](const Elemento& dp, std::vector<std::string>& urls) {
    const Elemento* nombre = dp.hijo(0);
    // The distributionPoint field is optional, so a point without it contributes no address and
    // the others still count.
    if (nombre == nullptr || nombre->etiqueta != et::contexto(0)) return true;
    if (nombre->hijos.size() != 1) return false;
    const Elemento& forma = nombre->hijos[0];
    // The other form, a name relative to the CRL issuer, holds no URI and is skipped.
    if (forma.etiqueta == et::contexto(0))
      for (const Elemento& n : forma.hijos) agregar_uri(n, urls);
    return true;
  });
}

// One input certificate that could be read, with its bytes.
struct Leido {
  // A view, so the buffer behind it must outlive this object. Signatures are checked against these
  // exact bytes, not against a re-encoding of the parsed form.
  Vista der;
  Certificado c;
};

// OCSPRequest { tbsRequest { requestList { Request { CertID { SHA-1, issuerNameHash,
// issuerKeyHash, serialNumber } } } } }: version, names, extensions and signature absent.
Bytes pedido_ocsp(const Leido& cert, const Leido& emisor) {
  // The name is hashed as a whole element, tag and length included, whereas the key hash covers
  // the content alone. The serial is copied in its original encoding so that it matches what the
  // issuer assigned.
  const Bytes id = der::secuencia({kAlgSha1, der::octetos(sha1(emisor.c.sujeto->entero)),
                                   der::octetos(hash_clave(emisor.c)), cert.c.serie->entero});
  // From the inside out, the four sequences are Request, requestList, tbsRequest and OCSPRequest.
  return der::secuencia({der::secuencia({der::secuencia({der::secuencia({id})})})});
}

// ResponderID: byName [1] a Name equal to the subject, or byKey [2] the SHA-1 of its key.
bool identifica(const Elemento& id, const Certificado& c) {
  // Both choices are explicitly tagged, so the tag must wrap exactly one element.
  if (id.hijos.size() != 1) return false;
  const Elemento& valor = id.hijos[0];
  if (id.etiqueta == et::contexto(1))
    return valor.etiqueta == et::kSecuencia && der::certificado::mismo_nombre(valor, *c.sujeto);
  if (id.etiqueta == et::contexto(2)) return valor.etiqueta == et::kOctetos && igual(valor.contenido, hash_clave(c));
  return false;
}

// A certificate's own signature by `emisor`, over its tbsCertificate exactly as encoded.
bool firmado_por(const Leido& cert, const Leido& emisor) {
  // Children 1 and 2 of the parsed root are the algorithm and the signature; they are indexed
  // without a check, so the certificate must already have its three parts.
  const auto partes = der::der_crudo::hijos(cert.der);
  const auto alg = algoritmo(cert.c.raiz.hijos[1]);
  if (!partes || partes->empty() || !alg) return false;
  return der::verificar::verificar_firma_datos(emisor.der, *alg, partes->front(), octetos_firma(cert.c.raiz.hijos[2]));
}

// An accepted answer for one certificate. When revocado is false the status was good, since an
// unknown status yields no Respuesta at all. The certificates are owned copies, independent of the
// response body.
struct Respuesta {
  bool revocado = false;
  std::vector<Bytes> certificados;
};

// The certificate that signs a BasicOCSPResponse: the issuer itself, or the first carried
// certificate the ResponderID names when the issuer issued it for OCSP signing.
std::optional<Vista> firmante_ocsp(const Elemento& id, const Elemento* certs, std::span<const Leido> llevados,
                                   const Leido& emisor) {
  if (identifica(id, emisor.c)) return emisor.der;
  if (certs == nullptr) return std::nullopt;
  for (const Leido& r : llevados) {
    if (!identifica(id, r.c)) continue;
    // All three conditions are needed: without the extended usage, any certificate of this issuer
    // could sign status answers, and the name alone does not prove who issued the responder.
    if (der::certificado::mismo_nombre(*r.c.emisor, *emisor.c.sujeto) &&
        der::certificado::tiene_uso_extendido(r.c, der::oids::kOcspSigning) && firmado_por(r, emisor))
      return r.der;
    // The first certificate that matches the ResponderID settles the matter; later ones are not
    // tried when it fails.
    return std::nullopt;
  }
  return std::nullopt;
}

// The BasicOCSPResponse of a successful answer whose signature verifies under the key of `emisor`
// or of a responder it issued for OCSP signing, with the certificates it carries; none otherwise.
std::optional<Elemento> basica_firmada(Vista cuerpo, const Leido& emisor, std::vector<Leido>& llevados) {
  auto raiz = der::decodificar(cuerpo);
  if (!raiz || raiz->etiqueta != et::kSecuencia || raiz->hijos.empty() || raiz->hijos.size() > 2) return std::nullopt;
  const Elemento& estado = raiz->hijos[0];
  // Status 0 is "successful"; the error statuses carry no response to read.
  if (estado.etiqueta != kEnumerado || estado.contenido.size() != 1 || estado.contenido[0] != 0) return std::nullopt;
  const Elemento* bytes = raiz->hijo(1);
  if (bytes == nullptr || bytes->etiqueta != et::contexto(0) || bytes->hijos.size() != 1) return std::nullopt;
  const Elemento& rb = bytes->hijos[0];
  if (rb.etiqueta != et::kSecuencia || rb.hijos.size() != 2 || rb.hijos[0].etiqueta != et::kOid ||
      rb.hijos[1].etiqueta != et::kOctetos || !igual(rb.hijos[0].contenido, der::oids::kOcspBasic))
    return std::nullopt;
  const Vista octetos = rb.hijos[1].contenido;
  // The response proper is a second DER structure packed in the OCTET STRING, so it needs its own
  // decoding.
  auto basica = der::decodificar(octetos);
  if (!basica || basica->etiqueta != et::kSecuencia || basica->hijos.size() < 3 || basica->hijos.size() > 4)
    return std::nullopt;
  const Elemento& datos = basica->hijos[0];
  const auto alg = algoritmo(basica->hijos[1]);
  const Elemento* certs = basica->hijo(3);
  if (datos.etiqueta != et::kSecuencia || !alg || basica->hijos[2].etiqueta != et::kBits) return std::nullopt;
  if (certs != nullptr &&
      (certs->etiqueta != et::contexto(0) || certs->hijos.size() != 1 || certs->hijos[0].etiqueta != et::kSecuencia))
    return std::nullopt;
  // The version is optional and shifts what follows. With it, the ResponderID is child 1 and the
  // responses child 3; without it, they are children 0 and 2. The element between them,
  // producedAt, is not examined.
  std::size_t i = datos.hijo(0) != nullptr && datos.hijos[0].etiqueta == et::contexto(0) ? 1 : 0;
  const Elemento* id = datos.hijo(i);
  const Elemento* respuestas = datos.hijo(i + 2);
  if (id == nullptr || respuestas == nullptr || respuestas->etiqueta != et::kSecuencia) return std::nullopt;

  // Callers may reuse the vector for several answers, so leftovers must go before the signer is
  // looked up. An earlier return leaves the old contents, which is why the list is meaningful only
  // on success. Carried certificates that cannot be read are left out.
  llevados.clear();
  if (certs != nullptr)
    for (const Elemento& e : certs->hijos[0].hijos)
      if (auto c = der::certificado::leer(e.entero)) llevados.push_back({e.entero, std::move(*c)});
  const auto firmante = firmante_ocsp(*id, certs, llevados, emisor);
  if (!firmante) return std::nullopt;
  // The signature covers the first child as it was received, so it is cut from the raw octets.
  const auto firmado = der::der_crudo::primer_hijo(octetos);
  if (!firmado || !der::verificar::verificar_firma_datos(*firmante, *alg, *firmado, octetos_firma(basica->hijos[2])))
    return std::nullopt;
  return std::move(*basica);
}

// The SingleResponses of a BasicOCSPResponse that `basica_firmada` accepted.
const Elemento& respuestas_de(const Elemento& basica) {
  // No null checks here: basica_firmada has established that the element at i + 2 exists. The
  // reference points into the argument, which must outlive it.
  const Elemento& datos = basica.hijos[0];
  const std::size_t i = datos.hijo(0) != nullptr && datos.hijos[0].etiqueta == et::contexto(0) ? 1 : 0;
  return *datos.hijo(i + 2);
}

// The checks of one OCSP answer for `cert`, in their order; none when any fails.
std::optional<Respuesta> aceptar_ocsp(Vista cuerpo, const Leido& cert, const Leido& emisor, const Reloj& reloj) {
  std::vector<Leido> llevados;
  const auto basica = basica_firmada(cuerpo, emisor, llevados);
  if (!basica) return std::nullopt;
  const Elemento* respuestas = &respuestas_de(*basica);

  const Bytes clave = hash_clave(emisor.c);
  // The first entry with the issuer's SHA-1 key hash and this serial is used, as the request was
  // built with SHA-1. The key hash is needed because serials are unique only within one issuer.
  const auto responde = std::ranges::find_if(respuestas->hijos, [&](const Elemento& r) {
    const Elemento* id_cert = r.hijo(0);
    return r.etiqueta == et::kSecuencia && id_cert != nullptr && id_cert->etiqueta == et::kSecuencia &&
           id_cert->hijos.size() == 4 && id_cert->hijos[2].etiqueta == et::kOctetos &&
           id_cert->hijos[3].etiqueta == et::kEntero && igual(id_cert->hijos[2].contenido, clave) &&
           igual(id_cert->hijos[3].contenido, cert.c.serie->contenido);
  });
  // certID, certStatus and thisUpdate are mandatory.
  if (responde == respuestas->hijos.end() || responde->hijos.size() < 3) return std::nullopt;
  const Elemento& situacion = responde->hijos[1];
  // nextUpdate is optional. If the fourth element has another tag, such as that of the extensions,
  // the answer is treated as having no end time.
  const Elemento* proxima = responde->hijo(3);
  const Elemento* hasta = nullptr;
  if (proxima != nullptr && proxima->etiqueta == et::contexto(0)) {
    if (proxima->hijos.size() != 1) return std::nullopt;
    hasta = &proxima->hijos[0];
  }
  if (!vigente(responde->hijos[2], hasta, reloj)) return std::nullopt;
  Respuesta r;
  // Revoked is a constructed [1]; good is a primitive [0], being an implicitly tagged NULL, hence
  // the false argument.
  if (situacion.etiqueta == et::contexto(1)) {
    r.revocado = true;
  } else if (situacion.etiqueta != et::contexto(0, false)) {
    return std::nullopt;  // unknown, or not a status at all
  }
  for (const Leido& l : llevados) r.certificados.push_back(der::codificar(l.c.raiz));
  return r;
}

// A CertificateList in `emisor`'s name whose signature verifies under `emisor`'s key.
bool crl_firmada(Vista cuerpo, const Leido& emisor) {
  auto raiz = der::decodificar(cuerpo);
  if (!raiz || raiz->etiqueta != et::kSecuencia || raiz->hijos.size() != 3) return false;
  const Elemento& tbs = raiz->hijos[0];
  const auto alg = algoritmo(raiz->hijos[1]);
  if (tbs.etiqueta != et::kSecuencia || !alg || raiz->hijos[2].etiqueta != et::kBits) return false;
  // An optional version comes first, then the algorithm and the issuer's name, so the name is
  // child 2 with a version and child 1 without.
  const std::size_t i = tbs.hijo(0) != nullptr && tbs.hijos[0].etiqueta == et::kEntero ? 1 : 0;
  const Elemento* nombre = tbs.hijo(i + 1);
  if (nombre == nullptr || nombre->etiqueta != et::kSecuencia ||
      !der::certificado::mismo_nombre(*nombre, *emisor.c.sujeto))
    return false;
  const auto partes = der::der_crudo::hijos(cuerpo);
  const Vista firmado = partes && !partes->empty() ? partes->front() : Vista{};
  return der::verificar::verificar_firma_datos(emisor.der, *alg, firmado, octetos_firma(raiz->hijos[2]));
}

// The checks of one CRL by the issuer; whether it lists `cert`, or none when a check fails.
std::optional<bool> aceptar_crl(Vista cuerpo, const Leido& cert, const Leido& emisor, const Reloj& reloj) {
  auto raiz = der::decodificar(cuerpo);
  if (!raiz || raiz->etiqueta != et::kSecuencia || raiz->hijos.size() != 3) return std::nullopt;
  const Elemento& tbs = raiz->hijos[0];
  const auto alg = algoritmo(raiz->hijos[1]);
  if (tbs.etiqueta != et::kSecuencia || !alg || raiz->hijos[2].etiqueta != et::kBits) return std::nullopt;
  std::size_t i = tbs.hijo(0) != nullptr && tbs.hijos[0].etiqueta == et::kEntero ? 1 : 0;
  const Elemento* nombre = tbs.hijo(i + 1);
  const Elemento* desde = tbs.hijo(i + 2);
  if (nombre == nullptr || desde == nullptr || nombre->etiqueta != et::kSecuencia) return std::nullopt;
  // Steps past the algorithm, issuer and thisUpdate. With a version, nextUpdate would be child 4
  // and the revoked list child 5, or child 4 when nextUpdate is absent.
  i += 3;
  const Elemento* hasta = nullptr;
  if (const Elemento* e = tbs.hijo(i); e != nullptr && (e->etiqueta == et::kUtc || e->etiqueta == et::kGeneralizada)) {
    hasta = e;
    ++i;
  }
  const Elemento* revocados = nullptr;
  // An issuer with nothing revoked omits the list; extensions found in its place have a context
  // tag and are not mistaken for it.
  if (const Elemento* e = tbs.hijo(i); e != nullptr && e->etiqueta == et::kSecuencia) revocados = e;

  if (!crl_firmada(cuerpo, emisor)) return std::nullopt;
  if (!vigente(*desde, hasta, reloj)) return std::nullopt;
  // False means a valid CRL that does not list the certificate, unlike an empty result, which
  // means the CRL cannot be used.
  if (revocados == nullptr) return false;
  // Being listed is enough to count as revoked; the entry's date and reason are not read.
  return std::ranges::any_of(revocados->hijos, [&](const Elemento& entrada) {
    const Elemento* serie = entrada.hijo(0);
    return serie != nullptr && serie->etiqueta == et::kEntero && igual(serie->contenido, cert.c.serie->contenido);
  });
}

// Keeps the order of first appearance; the search is linear.
void agregar_unico(std::vector<Bytes>& lista, Bytes bytes) {
  if (std::ranges::find(lista, bytes) == lista.end()) lista.push_back(std::move(bytes));
}

// The CertIDs (hash algorithm, issuer key hash, serial) an OCSP response answers for.
struct IdOcsp {
  // These views are returned after the decoded tree is gone, so they rely on its elements pointing
  // into the response's own bytes.
  Vista algoritmo, clave, serie;
};
// Verifies no signature, so its result serves just to pick candidates before basica_firmada. A
// malformed response gives an empty list, and a malformed entry is skipped.
std::vector<IdOcsp> ids_ocsp(const Elemento& respuesta) {
  std::vector<IdOcsp> ids;
  const Elemento* bytes = respuesta.hijo(1);
  if (respuesta.etiqueta != et::kSecuencia || bytes == nullptr || bytes->hijos.size() != 1) return ids;
  const Elemento& rb = bytes->hijos[0];
  if (rb.hijos.size() != 2 || !igual(rb.hijos[0].contenido, der::oids::kOcspBasic)) return ids;
  auto basica = der::decodificar(rb.hijos[1].contenido);
  if (!basica || basica->hijos.empty()) return ids;
  const Elemento& datos = basica->hijos[0];
  const std::size_t i = datos.hijo(0) != nullptr && datos.hijos[0].etiqueta == et::contexto(0) ? 1 : 0;
  const Elemento* respuestas = datos.hijo(i + 2);
  if (respuestas == nullptr || respuestas->etiqueta != et::kSecuencia) return ids;
  for (const Elemento& r : respuestas->hijos) {
    const Elemento* id = r.hijo(0);
    if (id == nullptr || id->hijos.size() != 4) continue;
    const auto alg = algoritmo(id->hijos[0]);
    if (alg) ids.push_back({*alg, id->hijos[2].contenido, id->hijos[3].contenido});
  }
  return ids;
}

}  // namespace

// The chain must run from the leaf upward, each certificate followed by its issuer. With leaf,
// intermediate and root, the first two need evidence and the self-issued root needs none. An empty
// chain, an unreadable certificate or a last one that is not self-issued gives false.
bool cubre_cadena(std::span<const Bytes> cadena, std::span<const Bytes> ocsps, std::span<const Bytes> crls) {
  std::vector<Leido> leidos;
  for (const Bytes& b : cadena) {
    auto c = der::certificado::leer(b);
    if (!c) return false;
    leidos.push_back({b, std::move(*c)});
  }
  // The raw bytes travel with the decoded form because the signature check works on them.
  // Responses that cannot be decoded are dropped, as another may still cover the chain.
  std::vector<std::pair<Vista, Elemento>> respuestas;
  for (const Bytes& b : ocsps)
    if (auto e = der::decodificar(b)) respuestas.emplace_back(b, std::move(*e));
  if (leidos.empty()) return false;
  std::vector<Leido> llevados;
  for (std::size_t i = 0; i < leidos.size(); ++i) {
    const Leido& cert = leidos[i];
    if (der::certificado::mismo_nombre(*cert.c.emisor, *cert.c.sujeto)) continue;
    if (i + 1 == leidos.size()) return false;  // its issuer is unknown
    // The chain was put together by names: the issuer is the one whose key signed the certificate.
    const Leido& emisor = leidos[i + 1];
    if (!firmado_por(cert, emisor)) return false;
    const Vista bits = emisor.c.clave->hijos[1].contenido;
    const Vista clave[] = {bits.empty() ? bits : bits.subspan(1)};
    // Whether it was revoked is not judged here; only that the issuer (or its responder) signed it.
    bool cubierto = false;
    for (const auto& [bytes, respuesta] : respuestas) {
      const bool nombra = std::ranges::any_of(ids_ocsp(respuesta), [&](const IdOcsp& id) {
        // The key is hashed with whatever algorithm the CertID names, so held responses are not
        // limited to SHA-1.
        const auto huella = der::verificar::resumen(id.algoritmo, clave);
        return huella && igual(*huella, id.clave) && igual(id.serie, cert.c.serie->contenido);
      });
      // The comparison of identifiers comes first and spares a signature check on responses about
      // other certificates.
      if (nombra && basica_firmada(bytes, emisor, llevados)) {
        cubierto = true;
        break;
      }
    }
    // A CRL covers every certificate of its issuer, so its signature suffices whether or not the
    // serial is listed.
    cubierto = cubierto || std::ranges::any_of(crls, [&](const Bytes& l) { return crl_firmada(l, emisor); });
    if (!cubierto) return false;
  }
  return true;
}

// Seconds since 1970, the same scale as segundos; a clock set before 1970 reads as 0.
std::int64_t ahora() {
  const auto desde_1970 =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(desde_1970.count(), 0);
}

DatosRevocacion datos_revocacion(ClienteHttp& cliente, std::span<const der::Bytes> certificados, const Reloj& reloj) {
  DatosRevocacion datos;
  // Input certificates are kept even when they cannot be parsed; exact duplicates are dropped.
  for (const Bytes& c : certificados) agregar_unico(datos.certificados, c);
  std::vector<Leido> leidos;
  for (const Bytes& c : certificados)
    if (auto leido = der::certificado::leer(c)) leidos.push_back({c, std::move(*leido)});

  for (const Leido& cert : leidos) {
    // A self-issued certificate has no separate issuer to ask, so it is skipped without being
    // reported as lacking data.
    if (der::certificado::mismo_nombre(*cert.c.sujeto, *cert.c.emisor)) continue;
    const std::string nombre = der::certificado::nombre_de(*cert.c.sujeto);
    const auto emisor = std::ranges::find_if(
        leidos, [&](const Leido& otro) { return der::certificado::mismo_nombre(*otro.c.sujeto, *cert.c.emisor); });
    // Without the issuer neither the CertID can be built nor an answer verified, so no request is
    // made.
    if (emisor == leidos.end()) {
      datos.sin_datos.push_back(nombre);
      continue;
    }

    const Bytes pedido = pedido_ocsp(cert, *emisor);
    bool hecho = false;
    // Addresses are tried in order until one gives an acceptable answer; a failed transfer and a
    // rejected answer both move on to the next.
    for (const std::string& url : direcciones_ocsp(cert.c)) {
      auto cuerpo = cliente.post(url, kTipoPedido, pedido);
      if (!cuerpo) continue;
      auto respuesta = aceptar_ocsp(*cuerpo, cert, *emisor, reloj);
      if (!respuesta) continue;
      datos.ocsp.push_back(std::move(*cuerpo));
      for (Bytes& llevado : respuesta->certificados) agregar_unico(datos.certificados, std::move(llevado));
      // A revoked status is still a valid answer: the response is kept as evidence and the search
      // stops.
      if (respuesta->revocado) datos.revocados.push_back(nombre);
      hecho = true;
      break;
    }
    // CRLs are a fallback, requested when no OCSP answer was accepted.
    for (const std::string& url : hecho ? std::vector<std::string>{} : direcciones_crl(cert.c)) {
      auto cuerpo = cliente.get(url);
      if (!cuerpo) continue;
      const auto listado = aceptar_crl(*cuerpo, cert, *emisor, reloj);
      if (!listado) continue;
      // Certificates of the same issuer often share one CRL, so an identical list is stored once.
      agregar_unico(datos.crl, std::move(*cuerpo));
      if (*listado) datos.revocados.push_back(nombre);
      hecho = true;
      break;
    }
    if (!hecho) datos.sin_datos.push_back(nombre);
  }
  return datos;
}

}  // namespace kiv_pdf_firma::cms::revocacion
