/*
 * Checks digests, signature verification and time-stamp certificates against real keys and the
 * openssl command line. The signature tests share one path: firmado opens the PKCS#12 of a key
 * class, hashes a text with SHA-256, signs the digest and hands back certificate, digest and
 * signature, which each test then verifies intact or with something altered. The verifiers for
 * signature values and CMS signers have two ways to say no, a false verdict when the check ran and
 * failed, and an error when it could not be carried out, and the tests hold them to the
 * difference.
 */
#include "kiv_pdf_firma/cms/verificar.hpp"
#include "kiv_pdf_firma/cms/sello.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_firma {
namespace {

using namespace pruebas;
using der::Bytes;
using der::Vista;

Bytes bytes(std::string_view t) { return {t.begin(), t.end()}; }

TEST(Verificar, DigestsOfSlicesAreDigestsOfTheirJoin) {
  const Bytes a = bytes("primera parte, "), b = bytes("segunda parte");
  const Bytes junto = bytes("primera parte, segunda parte");
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto archivo = tmp.archivo("junto.bin", junto);
  struct Caso {
    der::oids::Oid algoritmo;
    std::string_view openssl;
    std::size_t largo;
  } casos[] = {{der::oids::kSha1, "sha1", 20},
               {der::oids::kSha256, "sha256", 32},
               {der::oids::kSha384, "sha384", 48},
               {der::oids::kSha512, "sha512", 64}};
  for (const Caso& caso : casos) {
    // The slices are hashed in order as one stream, while openssl reads the joined text from a
    // file, so a lost or reordered slice shows up as a different digest.
    const Vista partes[] = {a, b};
    auto d = der::verificar::resumen(caso.algoritmo, partes);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), caso.largo);
    // With -r the output starts with the hex digest and the file name follows, so only the first
    // two characters per byte are compared: 40 for SHA-1, 128 for SHA-512.
    const auto o = correr("openssl dgst -" + std::string(caso.openssl) + " -r " + comillas(archivo));
    EXPECT_EQ(der::certificado::hex(*d), o.salida.substr(0, 2 * caso.largo)) << caso.openssl;
  }
  const Vista uno[] = {a};
  // Object identifiers are passed as their content bytes, without DER tag and length; the error
  // text spells the same identifier in dotted form.
  auto md5 = der::verificar::resumen(de_hex("2A864886F70D0205"), uno);
  ASSERT_FALSE(md5);
  EXPECT_EQ(md5.error().mensaje(), "algoritmo no soportado: resumen 1.2.840.113549.2.5");
}

struct Firmado {
  Bytes cert, digest, firma;
};

Firmado firmado(Clase c, std::string_view texto) {
  auto f = firmantes::p12::abrir_p12(leer(pki().p12(c)), contrasena());
  EXPECT_TRUE(f);
  const Bytes t = bytes(texto);
  const Vista trozo[] = {t};
  Bytes d = *der::verificar::resumen(der::oids::kSha256, trozo);
  // firmar takes a span of exactly 32 bytes, which a SHA-256 digest fills; a longer digest would
  // be cut to its first 32 bytes here without a compile error.
  auto firma = (*f)->firmar(std::span<const std::uint8_t, 32>(d.data(), 32));
  return {pki().certificado(c), d, *firma};
}

TEST(Verificar, SignatureValues) {
  const Firmado rsa = firmado(Clase::Rsa2048, "datos"), ec = firmado(Clase::P384, "datos");
  Bytes otro_digest = rsa.digest;
  // One flipped bit keeps the length at 32, so the rows using this digest fail on its value and
  // not on its size.
  otro_digest[0] ^= 1;
  // r and s of the EC signature as 96 raw bytes instead of DER.
  auto sig = der::decodificar(ec.firma);
  ASSERT_TRUE(sig);
  Bytes crudo;
  for (const auto& n : sig->hijos) {
    Bytes v(n.contenido.begin(), n.contenido.end());
    // A DER INTEGER is signed, so a P-384 value with its top bit set carries a leading zero and
    // takes 49 bytes. That byte must go before the padding below, or 48 - v.size() would wrap
    // around.
    if (v.size() > 48) v.erase(v.begin());
    // DER also drops needless leading zeros; a 47-byte value gets one back here, so r and s each
    // fill 48 bytes.
    v.insert(v.begin(), 48 - v.size(), 0);
    crudo.insert(crudo.end(), v.begin(), v.end());
  }
  const Bytes pss = de_hex("2A864886F70D01010A"), md5 = de_hex("2A864886F70D0205");
  // Only the certificate matters: its row borrows the digest and signature of the P-384 signer,
  // and the curve is refused with an error whatever they hold.
  const Firmado p521{pki().certificado(Clase::P521), {}, {}};
  // alg_firma picks RSA or ECDSA, and a key of the other kind is an error. The digest algorithm
  // comes from alg_resumen, so an RSA signature announced as sha1WithRSA still verifies with
  // SHA-256. Naming SHA-384 makes RSA fail, because its padding embeds the digest algorithm; ECDSA
  // embeds none, so a 32-byte digest named SHA-512 passes.
  struct Caso {
    std::string_view nombre;
    const Firmado& f;
    der::oids::Oid alg_firma, alg_resumen;
    Bytes digest, firma;
    // A bool is the expected verdict, a string the expected error. String literals select
    // std::string because the C++20 rules for variant exclude the pointer to bool conversion.
    std::variant<bool, std::string> esperado;
  } casos[] = {
      {"rsa", rsa, der::oids::kSha256ConRsa, der::oids::kSha256, rsa.digest, rsa.firma, true},
      {"rsa announced as sha1WithRSA", rsa, der::oids::kSha1ConRsa, der::oids::kSha256, rsa.digest, rsa.firma, true},
      {"rsaEncryption", rsa, der::oids::kRsaEncryption, der::oids::kSha256, rsa.digest, rsa.firma, true},
      {"rsa with another digest", rsa, der::oids::kSha256ConRsa, der::oids::kSha256, otro_digest, rsa.firma, false},
      {"rsa digest said to be sha384", rsa, der::oids::kSha256ConRsa, der::oids::kSha384, rsa.digest, rsa.firma, false},
      {"rsa-pss", rsa, pss, der::oids::kSha256, rsa.digest, rsa.firma,
       "AlgoritmoFirma: algoritmo no soportado: firma 1.2.840.113549.1.1.10"},
      {"rsa with md5", rsa, der::oids::kSha256ConRsa, md5, rsa.digest, rsa.firma,
       "AlgoritmoResumen: algoritmo no soportado: resumen 1.2.840.113549.2.5"},
      {"ecdsa", ec, der::oids::kEcdsaSha256, der::oids::kSha256, ec.digest, ec.firma, true},
      {"ecdsa as id-ecPublicKey", ec, der::oids::kEcPublicKey, der::oids::kSha512, ec.digest, ec.firma, true},
      {"ecdsa over another digest", ec, der::oids::kEcdsaSha384, der::oids::kSha256, otro_digest, ec.firma, false},
      {"raw r and s", ec, der::oids::kEcdsaSha256, der::oids::kSha256, ec.digest, crudo, false},
      {"ecdsa named with an rsa key", rsa, der::oids::kEcdsaSha256, der::oids::kSha256, rsa.digest, rsa.firma,
       "Curva: algoritmo no soportado: curva"},
      {"p-521", p521, der::oids::kEcdsaSha256, der::oids::kSha256, ec.digest, ec.firma,
       "Curva: algoritmo no soportado: curva"},
      {"rsa named with an ec key", ec, der::oids::kSha256ConRsa, der::oids::kSha256, ec.digest, ec.firma,
       "ClaveNoRsa: formato no reconocido: la clave no es RSA"},
  };
  for (const Caso& caso : casos) {
    auto r =
        der::verificar::verificar_valor_firma(caso.f.cert, caso.alg_firma, caso.alg_resumen, caso.digest, caso.firma);
    if (const bool* valida = std::get_if<bool>(&caso.esperado)) {
      ASSERT_TRUE(r) << caso.nombre << ": " << r.error().mensaje();
      EXPECT_EQ(*r, *valida) << caso.nombre;
    } else {
      ASSERT_FALSE(r) << caso.nombre;
      // The cause the page words, then the back end's own text.
      EXPECT_EQ(std::string(r.error().nombre_causa()) + ": " + r.error().mensaje(),
                std::get<std::string>(caso.esperado))
          << caso.nombre;
    }
  }
}

TEST(Verificar, CmsSignerChecks) {
  const Firmado ec = firmado(Clase::P256, "contenido");
  const Bytes contenido = bytes("contenido");
  const Vista trozo[] = {contenido};
  // Without signed attributes the signature covers the content's digest directly.
  cms::cades::CmsLeido directo;
  directo.alg_resumen.assign(der::oids::kSha256.begin(), der::oids::kSha256.end());
  directo.alg_firma.assign(der::oids::kEcdsaSha256.begin(), der::oids::kEcdsaSha256.end());
  directo.firma = ec.firma;
  directo.certificado_firmante = ec.cert;
  EXPECT_TRUE(*cms::verificar::comprobar_firma_cms(directo, trozo));

  cms::cades::CmsLeido con_atributos = directo;
  // These two bytes are an empty SET. Having attributes at all makes the message digest mandatory,
  // and resumen_mensaje is still unset.
  con_atributos.atributos_der = Bytes{0x31, 0x00};
  EXPECT_FALSE(*cms::verificar::comprobar_firma_cms(con_atributos, trozo)) << "attributes without a message digest";
  con_atributos.resumen_mensaje = ec.digest;
  // The message digest now matches, so the check gets as far as needing the certificate, and its
  // absence is an error instead of a false verdict.
  con_atributos.certificado_firmante.reset();
  auto sin_cert = cms::verificar::comprobar_firma_cms(con_atributos, trozo);
  ASSERT_FALSE(sin_cert);
  EXPECT_EQ(sin_cert.error().mensaje(), "formato no reconocido: sin certificado del firmante");
  // The same missing certificate now gives false, which pins the order: the message digest is
  // compared before the certificate is looked for.
  con_atributos.resumen_mensaje->back() ^= 1;
  EXPECT_FALSE(*cms::verificar::comprobar_firma_cms(con_atributos, trozo))
      << "a differing digest is false even without a certificate";
}

TEST(Verificar, SignatureOverOneByteString) {
  const Firmado rsa = firmado(Clase::Rsa2048, "respuesta OCSP");
  const Bytes datos = bytes("respuesta OCSP");
  EXPECT_TRUE(der::verificar::verificar_firma_datos(rsa.cert, der::oids::kSha256ConRsa, datos, rsa.firma));
  // No digest algorithm is passed here, so the signature algorithm has to name it. rsaEncryption
  // does not, and is refused although the same signature verifies above; id-ecPublicKey below is
  // refused likewise.
  EXPECT_FALSE(der::verificar::verificar_firma_datos(rsa.cert, der::oids::kRsaEncryption, datos, rsa.firma));
  EXPECT_FALSE(der::verificar::verificar_firma_datos(rsa.cert, der::oids::kSha384ConRsa, datos, rsa.firma));
  // An empty SEQUENCE is well-formed DER but no certificate, and must give a refusal.
  EXPECT_FALSE(der::verificar::verificar_firma_datos(Bytes{0x30, 0x00}, der::oids::kSha256ConRsa, datos, rsa.firma));
  const Firmado ec = firmado(Clase::P256, "lista de revocados");
  EXPECT_TRUE(
      der::verificar::verificar_firma_datos(ec.cert, der::oids::kEcdsaSha256, bytes("lista de revocados"), ec.firma));
  EXPECT_FALSE(
      der::verificar::verificar_firma_datos(ec.cert, der::oids::kEcPublicKey, bytes("lista de revocados"), ec.firma));
}

TEST(Sello, TimeStampAuthorityCertificatesAndTimes) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  // Makes a self-signed certificate with the given extension and returns its DER bytes. Each call
  // uses its own file name, so no certificate overwrites another.
  const auto hacer = [&](const char* nombre, const std::string& extension) {
    pki().orden("req -x509 -key p256.key -subj /CN=TSA -days 30 " + extension + " -outform DER -out " +
                comillas(tmp / nombre));
    return leer(tmp / nombre);
  };
  // Only a critical extended key usage of time stamping alone, as RFC 3161 asks.
  EXPECT_TRUE(cms::sello::es_certificado_tsa(hacer("tsa.der", "-addext extendedKeyUsage=critical,timeStamping")));
  EXPECT_FALSE(cms::sello::es_certificado_tsa(hacer("tsa-no-critica.der", "-addext extendedKeyUsage=timeStamping")));
  // Being critical is not enough: a second purpose beside time stamping disqualifies the
  // certificate.
  EXPECT_FALSE(cms::sello::es_certificado_tsa(
      hacer("tsa-y-servidor.der", "-addext extendedKeyUsage=critical,serverAuth,timeStamping")));
  EXPECT_FALSE(
      cms::sello::es_certificado_tsa(hacer("servidor-y-tsa.der", "-addext extendedKeyUsage=serverAuth,timeStamping")));
  EXPECT_FALSE(cms::sello::es_certificado_tsa(hacer("servidor.der", "-addext extendedKeyUsage=serverAuth")));
  EXPECT_FALSE(cms::sello::es_certificado_tsa(pki().certificado(Clase::P256)));
  EXPECT_FALSE(cms::sello::es_certificado_tsa(Bytes{0x30, 0x00}));
  EXPECT_EQ(cms::sello::formatear_hora({2024, 1, 5, 7, 8, 9}), "2024-01-05T07:08:09Z");
  // The year is padded to four digits, and second 60, a leap second, is printed as it stands
  // without rolling over into the next year.
  EXPECT_EQ(cms::sello::formatear_hora({987, 12, 31, 23, 59, 60}), "0987-12-31T23:59:60Z");
}

}  // namespace
}  // namespace kiv_pdf_firma
