/*
 * Exercises the CMS signature code from both ends: cms_de has a signer sign a SHA-256 digest and
 * encodes the result, and the tests then look at single bytes, read the CMS back, cut it short,
 * pad it or rebuild it with other signers. The rebuilding helpers take a decoded CMS apart and
 * wrap its pieces again, so that one part changes while the rest keeps its bytes. Both readers are
 * covered: leer_signed_data, which parses the whole structure, and leer_der, which returns the
 * signed attributes as the bytes that were signed. The last tests run the command-line program
 * against openssl in both directions.
 */
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/verificar.hpp"
#include "kiv_pdf_firma/der/der_crudo.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv_pdf_firma {
namespace {

using namespace pruebas;
using der::Bytes;
using der::Vista;
namespace et = der::etiqueta;

Bytes bytes(std::string_view texto) { return {texto.begin(), texto.end()}; }

Bytes sha256(Vista datos) {
  const Vista trozo[] = {datos};
  return *der::verificar::resumen(der::oids::kSha256, trozo);
}

// The result is built apart from the inputs, so a buffer may be one of its own parts: `contenido =
// concatenar({contenido, x})` appends, because the views are read before the assignment replaces
// the buffer.
Bytes concatenar(std::initializer_list<Vista> partes) {
  Bytes out;
  for (const Vista p : partes) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Yields null after a recorded failure, since ASSERT cannot be used in a function that returns a
// value. Callers assert on the pointer before using it.
std::unique_ptr<firmantes::p12::FirmanteP12> firmante(Clase c) {
  auto f = firmantes::p12::abrir_p12(leer(pki().p12(c)), contrasena());
  EXPECT_TRUE(f);
  return f ? std::move(*f) : nullptr;
}

// A signer with a given certificate and chain and a fixed signature value.
class FirmanteFijo final : public Firmante {
public:
  FirmanteFijo(Bytes certificado, std::vector<Bytes> cadena)
      : cert_(std::move(certificado)), cadena_(std::move(cadena)) {}
  std::span<const std::uint8_t> certificado() const override { return cert_; }
  const std::vector<Bytes>& cadena() const override { return cadena_; }
  // Agrees with the fixed value firmar returns: a SEQUENCE holding two INTEGERs of 1, which is the
  // DER shape of an ECDSA signature.
  bool es_ec() const override { return true; }
  std::expected<Bytes, ErrorFirma> firmar(std::span<const std::uint8_t, 32> resumen) override {
    ++llamadas;
    // Kept so that a test can compare what the signer was handed with the digest of the attributes
    // found in the CMS.
    firmado.assign(resumen.begin(), resumen.end());
    return Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
  }
  int llamadas = 0;
  Bytes firmado;

private:
  Bytes cert_;
  std::vector<Bytes> cadena_;
};

// The length is not checked here, so `b` must hold at least 32 bytes, and it must outlive the
// span, which points into it.
std::span<const std::uint8_t, 32> de32(const Bytes& b) { return std::span<const std::uint8_t, 32>(b.data(), 32); }

// Two steps: atributos_firmados builds the signed attributes and has `f` sign them, then
// codificar_cms writes the finished data as DER. The signer is called in the first step, so the
// encoding can be repeated without signing again.
Bytes cms_de(Firmante& f, const Bytes& digest) {
  auto datos = cms::cades::atributos_firmados(f, de32(digest));
  EXPECT_TRUE(datos);
  auto der = cms::cades::codificar_cms(*datos);
  EXPECT_TRUE(der);
  return *der;
}

// The decoded SignedData of a ContentInfo.
const der::Elemento& signed_data(const der::Elemento& ci) { return ci.hijos.at(1).hijos.at(0); }

TEST(Cades, BytesOfTheSignedAttributesAndAlgorithms) {
  auto rsa = firmante(Clase::Rsa2048);
  auto ec = firmante(Clase::P256);
  ASSERT_TRUE(rsa && ec);
  const Bytes d = sha256(bytes("documento"));
  const Bytes propio(ec->certificado().begin(), ec->certificado().end());
  FirmanteFijo fijo(propio, {});
  const Bytes cms = cms_de(fijo, d);
  EXPECT_EQ(fijo.llamadas, 1);

  // The content type attribute in full: its length 0x18 is 24, made of an 11-byte OID and a
  // 13-byte SET holding the second OID.
  const Bytes tipo = de_hex("301806092A864886F70D010903310B06092A864886F70D010701");
  // The prefix ends in 04 20, the header of a 32-byte OCTET STRING, so appending the digest
  // completes the attribute: 0x2F is 47, that is 11 for the OID and 36 for the SET.
  const Bytes resumen = concatenar({de_hex("302F06092A864886F70D01090431220420"), d});
  const auto atributos = der::der_crudo::leer_der(cms);
  ASSERT_TRUE(atributos);
  // Keeps the subspans below in range; the 4 covers a tag, a length marker and two length bytes.
  ASSERT_GT(atributos->size(), 4 + tipo.size() + resumen.size());
  // 31, a long-form length, then the content type, the digest and the certificate reference.
  EXPECT_EQ((*atributos)[0], 0x31);
  // In the long form the low seven bits of the second byte count the length bytes that follow:
  // 0x81 gives a header of 3 bytes, 0x82 one of 4.
  const std::size_t cabecera = 2 + ((*atributos)[1] & 0x7F);
  EXPECT_TRUE(std::ranges::equal(Vista(*atributos).subspan(cabecera, tipo.size()), tipo));
  EXPECT_TRUE(std::ranges::equal(Vista(*atributos).subspan(cabecera + tipo.size(), resumen.size()), resumen));
  // The signature covers the attributes under the SET tag 0x31, although inside the SignerInfo
  // they stand under the context tag 0.
  EXPECT_EQ(fijo.firmado, sha256(*atributos)) << "the signer signs the digest of exactly these bytes";

  // The certificate reference: SigningCertificateV2 { { ESSCertIDv2 { certHash, issuerSerial } } }.
  auto leido = cms::cades::leer_signed_data(cms);
  ASSERT_TRUE(leido) << leido.error().mensaje();
  auto raiz = der::decodificar(*atributos);
  ASSERT_TRUE(raiz);
  // Steps from the third attribute to its SET of values and to the one value in it; the next line
  // goes on through the list of certificates to its first entry.
  const der::Elemento& referencia = raiz->hijos.at(2).hijos.at(1).hijos.at(0);
  const der::Elemento& id = referencia.hijos.at(0).hijos.at(0);
  // SHA-256 is the default of hashAlgorithm and DER leaves defaults out, so the content opens at
  // once with the hash, an OCTET STRING (04) of 32 bytes (20).
  EXPECT_EQ(id.contenido[0], 0x04) << "no hashAlgorithm";
  EXPECT_EQ(id.contenido[1], 0x20);
  EXPECT_EQ(Bytes(id.hijos.at(0).contenido.begin(), id.hijos.at(0).contenido.end()), sha256(propio));
  // The issuer is a GeneralName of the directoryName kind, whose tag is context 4.
  EXPECT_EQ(id.hijos.at(1).hijos.at(0).hijos.at(0).etiqueta, et::contexto(4));

  struct Caso {
    Firmante& f;
    // The two expected identifiers differ in their parameters: the ECDSA one has none, while the
    // RSA one closes with a NULL, 05 00.
    std::string alg_firma;
  } casos[] = {{*ec, "300A06082A8648CE3D040302"}, {*rsa, "300D06092A864886F70D01010B0500"}};
  for (const Caso& caso : casos) {
    const Bytes cms_caso = cms_de(caso.f, d);
    auto ci = der::decodificar(cms_caso);
    ASSERT_TRUE(ci);
    const der::Elemento& sd = signed_data(*ci);
    const Bytes sha256_id = de_hex("300B0609608648016503040201");
    // The SET of digest algorithms holds one identifier, without a NULL: 0x0D is its 13 bytes, a
    // 2-byte header and 11 of content.
    EXPECT_EQ(der::codificar(sd.hijos.at(1)), concatenar({Bytes{0x31, 0x0D}, sha256_id}));
    // The signerInfos come last in the SignedData. Within a SignerInfo the children run: version,
    // signer identifier, digest algorithm, signed attributes, signature algorithm, signature.
    const der::Elemento& si = sd.hijos.back().hijos.at(0);
    EXPECT_EQ(der::codificar(si.hijos.at(2)), sha256_id);
    EXPECT_EQ(der::codificar(si.hijos.at(4)), de_hex(caso.alg_firma));
    EXPECT_EQ(sd.hijos.at(0).contenido[0], 1);
    EXPECT_EQ(si.hijos.at(0).contenido[0], 1);
  }
}

TEST(Cades, CertificatesOnceEachInDerOrder) {
  const Bytes propio = pki().certificado(Clase::P256);
  const Bytes raiz = pki().raiz(), sub = pki().sub();
  // The order check at the end rests on this. DER compares bytes, and after the shared tag come
  // the length bytes, so the shorter encoding sorts first.
  ASSERT_GT(raiz.size(), sub.size());
  // Root first, repeated, with the signer's own certificate among them.
  FirmanteFijo fijo(propio, {raiz, sub, propio, raiz});
  const Bytes cms = cms_de(fijo, sha256(bytes("x")));
  auto ci = der::decodificar(cms);
  ASSERT_TRUE(ci);
  const der::Elemento& certs = signed_data(*ci).hijos.at(3);
  ASSERT_EQ(certs.etiqueta, et::contexto(0));
  std::vector<Bytes> escritos;
  for (const auto& c : certs.hijos) escritos.emplace_back(c.entero.begin(), c.entero.end());
  // Five certificates go in, the signer's own plus four in the chain, and three must come out.
  std::vector<Bytes> esperados{propio, raiz, sub};
  std::ranges::sort(esperados, [](const Bytes& a, const Bytes& b) { return der::antes(a, b); });
  EXPECT_EQ(escritos, esperados);
  EXPECT_LT(std::ranges::find(escritos, sub), std::ranges::find(escritos, raiz)) << "the intermediate comes first";
}

TEST(Cades, ReadsBackWhatItWrote) {
  auto f = firmante(Clase::P384);
  ASSERT_TRUE(f);
  const Bytes d = sha256(bytes("contenido"));
  auto datos = cms::cades::atributos_firmados(*f, de32(d));
  ASSERT_TRUE(datos);
  const Bytes cms = *cms::cades::codificar_cms(*datos);
  auto leido = cms::cades::leer_signed_data(cms);
  ASSERT_TRUE(leido) << leido.error().mensaje();
  const Bytes propio(f->certificado().begin(), f->certificado().end());
  EXPECT_EQ(leido->firma, datos->firmante.firma);
  EXPECT_EQ(leido->certificado_firmante, propio);
  EXPECT_EQ(leido->atributos_der, cms::cades::atributos_der(datos->firmante.atributos_firmados));
  EXPECT_EQ(leido->resumen_mensaje, d);
  ASSERT_EQ(leido->referencias_certificado.size(), 1u);
  const auto& ref = leido->referencias_certificado[0];
  EXPECT_EQ(ref.algoritmo, Bytes(der::oids::kSha256.begin(), der::oids::kSha256.end()));
  EXPECT_EQ(ref.huella, sha256(propio));
  const auto leido_propio = der::certificado::leer(propio);
  ASSERT_TRUE(leido_propio);
  // The serial is compared as the raw content of its INTEGER, so a leading zero byte would count
  // as a difference.
  EXPECT_EQ(ref.serie, Bytes(leido_propio->serie->contenido.begin(), leido_propio->serie->contenido.end()));
  EXPECT_EQ(ref.emisor, der::codificar(*leido_propio->emisor));
  EXPECT_EQ(leido->alg_resumen, Bytes(der::oids::kSha256.begin(), der::oids::kSha256.end()));
  EXPECT_EQ(leido->alg_firma, Bytes(der::oids::kEcdsaSha256.begin(), der::oids::kEcdsaSha256.end()));
  EXPECT_EQ(leido->tipo_contenido, Bytes(der::oids::kData.begin(), der::oids::kData.end()));
  EXPECT_EQ(leido->tipo_contenido_atributo, Bytes(der::oids::kData.begin(), der::oids::kData.end()));
  // Without a signing time the attributes depend on the document and the certificate alone, which
  // the test that signs the same input twice relies on.
  EXPECT_FALSE(leido->tiene_hora_firma);
  EXPECT_TRUE(leido->tiene_atributo_certificado);
  EXPECT_FALSE(leido->sello);
  // The signature is detached: the CMS carries no copy of the document, so whoever checks it must
  // supply the content.
  EXPECT_FALSE(leido->contenido);
  // The signer's certificate, the intermediate and the root.
  EXPECT_EQ(leido->certificados.size(), 3u);

  // A time-stamp token added as an unsigned attribute comes back as it was put.
  const Bytes token = der::secuencia({der::oid(der::oids::kSignedData), der::tlv(et::contexto(0), der::secuencia({}))});
  der::Conjunto sin_firmar;
  ASSERT_TRUE(sin_firmar.insertar(cms::cades::atributo(der::oids::kTimeStampToken, token)));
  // Unsigned attributes lie outside what the signature covers, so they can be set after signing
  // and the same data encoded again.
  datos->firmante.atributos_sin_firmar = std::move(sin_firmar);
  auto sellado = cms::cades::leer_signed_data(*cms::cades::codificar_cms(*datos));
  ASSERT_TRUE(sellado);
  EXPECT_EQ(sellado->sello, token);
}

TEST(Cades, RefusedInputs) {
  auto f = firmante(Clase::P256);
  ASSERT_TRUE(f);
  const Bytes cms = cms_de(*f, sha256(bytes("x")));
  Bytes con_ceros = cms;
  // Padding after a complete CMS: the strict reader refuses it and names the offset where the
  // extra bytes begin, which is the size of the CMS itself.
  con_ceros.resize(cms.size() + 64, 0x00);
  const Bytes datos =
      der::secuencia({der::oid(der::oids::kData), der::tlv(et::contexto(0), der::octetos(bytes("hola")))});
  auto ci = der::decodificar(cms);
  ASSERT_TRUE(ci);
  // The same SignedData with an empty signerInfos.
  const der::Elemento& sd = signed_data(*ci);
  Bytes contenido;
  // Copies each child except the last, the signerInfos, which the next step replaces with an empty
  // SET (31 00).
  for (std::size_t i = 0; i + 1 < sd.hijos.size(); ++i) contenido = concatenar({contenido, sd.hijos[i].entero});
  contenido = concatenar({contenido, Bytes{0x31, 0x00}});
  const Bytes sin_firmante = der::secuencia(
      {der::oid(der::oids::kSignedData), der::tlv(et::contexto(0), der::tlv(et::kSecuencia, contenido))});
  struct Caso {
    std::string_view nombre;
    Bytes entrada;
    std::string esperado;
  } casos[] = {
      {"zeros after the CMS", con_ceros,
       "formato no reconocido: bytes sobrantes at DER byte " + std::to_string(cms.size())},
      {"data content", datos, "formato no reconocido: no es un SignedData"},
      {"no signer", sin_firmante, "formato no reconocido: sin firmante"},
  };
  for (const Caso& caso : casos) {
    auto leido = cms::cades::leer_signed_data(caso.entrada);
    ASSERT_FALSE(leido) << caso.nombre;
    EXPECT_EQ(leido.error().mensaje(), caso.esperado) << caso.nombre;
  }
  // Cutting the padding off makes the same buffer readable again, so the zeros alone caused the
  // refusal.
  EXPECT_TRUE(cms::cades::leer_signed_data(Vista(con_ceros).first(cms.size())));
  EXPECT_EQ(der::der_crudo::leer_der(con_ceros), der::der_crudo::leer_der(cms))
      << "the raw reader ignores what follows";
}

TEST(Cades, EveryTruncationOfARealCmsIsRefused) {
  auto f = firmante(Clase::Rsa2048);
  ASSERT_TRUE(f);
  const Bytes cms = cms_de(*f, sha256(bytes("x")));
  // Starts at zero, so empty input is covered too, and stops one byte short of the whole.
  for (std::size_t largo = 0; largo < cms.size(); ++largo) {
    const Vista corto = Vista(cms).first(largo);
    auto leido = cms::cades::leer_signed_data(corto);
    ASSERT_FALSE(leido) << largo;
    EXPECT_EQ(leido.error().caso(), ErrorFirma::Caso::Formato);
    // A cut anywhere is damaged data, or a SignedData whose parts do not hold.
    EXPECT_NE(leido.error().causa(), ErrorFirma::Causa::Ninguna) << largo;
    // The raw reader ignores bytes after the CMS but not missing ones: it refuses even a cut that
    // falls after the attributes it would return.
    EXPECT_FALSE(der::der_crudo::leer_der(corto)) << largo;
  }
}

// The SignedData of `cms` with `firmantes` as its signerInfos, in the order given.
Bytes con_firmantes(const Bytes& cms, std::initializer_list<Vista> firmantes) {
  auto ci = der::decodificar(cms);
  EXPECT_TRUE(ci);
  const der::Elemento& sd = signed_data(*ci);
  Bytes contenido;
  for (std::size_t i = 0; i + 1 < sd.hijos.size(); ++i) contenido = concatenar({contenido, sd.hijos[i].entero});
  // The signers are joined without sorting, so a test can write a SET that breaks DER order. The
  // lengths around it are computed anew.
  contenido = concatenar({contenido, der::tlv(et::kConjunto, concatenar(firmantes))});
  return der::secuencia(
      {der::oid(der::oids::kSignedData), der::tlv(et::contexto(0), der::tlv(et::kSecuencia, contenido))});
}

// A SignerInfo whose signed attributes are `atributos` (a SET OF, first byte 0x31) in place of its own.
Bytes con_atributos(const der::Elemento& si, Vista atributos) {
  Bytes contenido;
  for (const auto& h : si.hijos) {
    if (h.etiqueta == et::contexto(0)) {
      Bytes a(atributos.begin(), atributos.end());
      // Inside a SignerInfo the attributes carry an implicit context tag, so swapping the first
      // byte is enough; the length and content stay as they are. The signature value is copied
      // unchanged and so no longer matches if the attributes differ.
      a[0] = et::contexto(0);
      contenido = concatenar({contenido, a});
    } else {
      contenido = concatenar({contenido, h.entero});
    }
  }
  return der::tlv(et::kSecuencia, contenido);
}

TEST(Cades, AForgedSecondSignerDoesNotMakeAChangedDocumentIntact) {
  auto f = firmante(Clase::P256);
  ASSERT_TRUE(f);
  const Bytes documento = bytes("el documento firmado");
  const Bytes genuino = cms_de(*f, sha256(documento));
  auto ci = der::decodificar(genuino);
  ASSERT_TRUE(ci);
  const der::Elemento& si = signed_data(*ci).hijos.back().hijos.at(0);
  const Bytes propio(f->certificado().begin(), f->certificado().end());
  // A changed document whose forged SignerInfo sorts before the genuine one; the forgery copies
  // the genuine signature value and changes only the message digest.
  for (int variante = 0;; ++variante) {
    ASSERT_LT(variante, 64);
    const Bytes cambiado = bytes("el documento cambiado " + std::to_string(variante));
    const Bytes otro = cms_de(*f, sha256(cambiado));
    auto oci = der::decodificar(otro);
    ASSERT_TRUE(oci);
    const auto atributos = der::der_crudo::leer_der(otro);
    ASSERT_TRUE(atributos);
    const Bytes falso = con_atributos(si, *atributos);
    if (!der::antes(falso, si.entero)) continue;
    // The forgery is written second on purpose: a reader that took the signers as stored would
    // return the genuine digest and fail the comparison below.
    const Bytes forjado = con_firmantes(genuino, {si.entero, falso});
    auto leido = cms::cades::leer_signed_data(forjado);
    ASSERT_TRUE(leido) << leido.error().mensaje();
    EXPECT_EQ(leido->resumen_mensaje, sha256(cambiado)) << "the forged signer is the first in DER order";
    const Vista trozo[] = {cambiado};
    auto valida = cms::verificar::comprobar_firma_cms(*leido, trozo);
    ASSERT_TRUE(valida);
    // The check itself runs, hence the value, but answers false: the digest matches the changed
    // document, while the copied signature was made over the genuine attributes.
    EXPECT_FALSE(*valida);
    break;
  }
  // A lone genuine signer still checks out.
  auto solo = cms::cades::leer_signed_data(con_firmantes(genuino, {si.entero}));
  ASSERT_TRUE(solo);
  const Vista trozo[] = {documento};
  EXPECT_TRUE(*cms::verificar::comprobar_firma_cms(*solo, trozo));
}

TEST(Cades, AttributesOutOfDerOrderAreKeptAsTheyStand) {
  auto f = firmante(Clase::P256);
  ASSERT_TRUE(f);
  const Bytes cms = cms_de(*f, sha256(bytes("x")));
  auto ci = der::decodificar(cms);
  ASSERT_TRUE(ci);
  const der::Elemento& si = signed_data(*ci).hijos.back().hijos.at(0);
  const der::Elemento& firmados = si.hijos.at(3);
  // The certificate reference first, then the digest, then the content type.
  const Bytes desordenados = der::tlv(
      et::kConjunto, concatenar({firmados.hijos[2].entero, firmados.hijos[1].entero, firmados.hijos[0].entero}));
  const Bytes otro = con_firmantes(cms, {con_atributos(si, desordenados)});
  auto leido = cms::cades::leer_signed_data(otro);
  ASSERT_TRUE(leido) << leido.error().mensaje();
  // The signature covers the bytes as they stand, so sorting them while reading would give a
  // different digest. This test reads without verifying, as the reordering has already broken the
  // signature.
  EXPECT_EQ(leido->atributos_der, desordenados);
  EXPECT_EQ(der::der_crudo::leer_der(otro), desordenados);
  EXPECT_EQ(leido->resumen_mensaje, sha256(bytes("x")));
}

// The kiv-pdf-firmante program, with the password on its standard input.
kiv_pdf_core::pruebas::Orden firmante_cli(const std::string& argumentos, std::string_view clave = kContrasena) {
  // The password goes between single quotes and so must not contain one. `argumentos` reaches the
  // shell as it is, which is why callers pass their paths through comillas. Discarding the error
  // stream leaves just the program's own output to compare.
  return correr("printf '%s\\n' '" + std::string(clave) + "' | " + comillas(KIV_PDF_FIRMANTE) + " " + argumentos,
                kiv_pdf_core::pruebas::Errores::Descartados);
}

std::string huella(const fs::path& der) {
  // With -r openssl prints the hash before the file name, so the first 64 characters are the 32
  // bytes in hexadecimal.
  const auto o = correr("openssl dgst -sha256 -r " + comillas(der), kiv_pdf_core::pruebas::Errores::Descartados);
  return o.salida.substr(0, 64);
}

TEST(Cades, OpensslAcceptsTheCmsOfEveryKeyKind) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto documento = tmp.archivo("documento.bin", bytes(std::string(100000, 'k') + "fin"));
  // The end of the program's JSON: the fingerprints of the chain, intermediate before root, up to
  // the closing brace.
  const std::string cadena =
      R"("cadena":[")" + huella(pki() / "sub.der") + R"(",")" + huella(pki() / "raiz.der") + R"("]})";
  for (const Clase c : {Clase::Rsa2048, Clase::Rsa3072, Clase::P256, Clase::P384})
    for (const bool legado : {false, true}) {
      SCOPED_TRACE(std::string(nombre(c)) + (legado ? " legacy" : ""));
      const auto salida = tmp / "firma.der";
      const auto o =
          firmante_cli("cms " + comillas(pki().p12(c, legado)) + " " + comillas(documento) + " " + comillas(salida));
      ASSERT_EQ(o.estado, 0) << o.salida;
      EXPECT_NE(o.salida.find(R"("nombre":"Ana Pérez")"), std::string::npos) << o.salida;
      EXPECT_NE(o.salida.find(cadena), std::string::npos) << o.salida;
      // The document is given apart because the CMS does not hold it. The CA file names the root,
      // so the intermediate has to come from the CMS. -cades also checks the certificate
      // reference, and -purpose any lifts the check on what the certificate is meant for.
      const auto v = correr("openssl cms -verify -binary -inform DER -in " + comillas(salida) + " -content " +
                            comillas(documento) + " -CAfile " + comillas(pki() / "raiz.pem") +
                            " -purpose any -cades -out /dev/null");
      EXPECT_EQ(v.estado, 0) << v.salida;
      const auto otra = tmp / "otra.der";
      ASSERT_EQ(firmante_cli("cms " + comillas(pki().p12(c, legado)) + " " + comillas(documento) + " " + comillas(otra))
                    .estado,
                0);
      // Equal files need a repeatable signature as well as attributes without a time; an ECDSA
      // signature with a random nonce would differ on each run.
      EXPECT_EQ(leer(salida), leer(otra)) << "the same input signed twice";
    }
  const auto p521 =
      firmante_cli("cms " + comillas(pki().p12(Clase::P521)) + " " + comillas(documento) + " " + comillas(tmp / "x"));
  // A P-521 key is refused with its own error type and exit status 1, not signed.
  EXPECT_EQ(p521.estado, 1);
  EXPECT_EQ(p521.salida, "{\"tipo\":\"SinClave\"}\n");
  const auto mala = firmante_cli("resumen " + comillas(pki().p12(Clase::P256)) + " " + std::string(64, 'a'), "otra");
  EXPECT_EQ(mala.estado, 1);
  EXPECT_EQ(mala.salida, "{\"tipo\":\"Contrasena\"}\n");
}

TEST(Cades, ReadsTheCmsOpensslMakes) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto documento = tmp.archivo("documento.bin", bytes("contenido firmado por openssl"));
  // Same length as the signed text, differing in letter case alone, so the failure reported below
  // comes from the content.
  const auto cambiado = tmp.archivo("cambiado.bin", bytes("contenido firmado por OpenSSL"));
  struct Caso {
    std::string_view nombre, opciones;
    bool hora, referencia;
  } casos[] = {
      {"default attributes", "", true, false},
      {"no attributes", "-noattr", false, false},
      {"cades", "-cades", true, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto cms = tmp / "openssl.der";
    // The signer's certificate and the one added by -certfile make the two counted in the expected
    // output. With -noattr the signature is made over the content directly, so the reader must
    // also cope with a SignerInfo that has no signed attributes.
    pki().orden("cms -sign -binary -md sha256 " + std::string(caso.opciones) + " -in " + comillas(documento) +
                " -signer p256.pem -inkey p256.key -certfile sub.pem -outform DER -out " + comillas(cms));
    const std::string esperado = std::string(R"({"firma_valida":true,"tiene_hora_firma":)") +
                                 (caso.hora ? "true" : "false") + R"(,"tiene_atributo_certificado":)" +
                                 (caso.referencia ? "true" : "false") +
                                 R"(,"certificados":2,"firmante":{"nombre":"Ana Pérez")";
    const auto o = firmante_cli("leer " + comillas(cms) + " " + comillas(documento));
    ASSERT_EQ(o.estado, 0) << o.salida;
    // Compares the opening of the JSON, up to the signer's name; what follows is left unchecked.
    EXPECT_EQ(o.salida.substr(0, esperado.size()), esperado);
    const auto otro = firmante_cli("leer " + comillas(cms) + " " + comillas(cambiado));
    // Twenty characters reach as far as "fals", enough to tell false from true.
    EXPECT_EQ(otro.salida.substr(0, 20), R"({"firma_valida":fals)");
  }
}

}  // namespace
}  // namespace kiv_pdf_firma
