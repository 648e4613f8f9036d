/*
 * Checks how X.509 certificates are read: the signer's details, the validity dates, the signing
 * use, the key kind, the issuer chain and the names shown to people. Inputs come from the shared
 * `pki()` fixture, from certificates that openssl makes during the test, and from names built by
 * hand with `atv` and `rdn`. Hand-built names go through `der::decodificar` before the naming
 * functions see them, while certificates are passed as raw DER bytes. Tests that write files put
 * them in their own temporary folder.
 */
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace kiv_pdf_firma {
namespace {

using namespace pruebas;
using der::Bytes;
namespace et = der::etiqueta;

// Builds one attribute, a SEQUENCE of an OID and a value. `oid_hex` is the OID's content without
// tag or length, so "550403" with a UTF8String "Ana" gives 30 0A, then 06 03 55 04 03, then 0C 03
// 41 6E 61. The tag is passed apart from the text so that a case can pair any string type with any
// bytes.
Bytes atv(std::string_view oid_hex, std::uint8_t tag, std::string_view valor) {
  return der::secuencia({der::oid(de_hex(oid_hex)), der::tlv(tag, Bytes(valor.begin(), valor.end()))});
}
// Collects attributes in a `Conjunto`, which encodes them in DER order whatever the order given
// here, and which refuses an equal element; the EXPECT makes such a mistake in a table visible.
Bytes rdn(std::initializer_list<der::Vista> atributos) {
  der::Conjunto c;
  for (const auto a : atributos) EXPECT_TRUE(c.insertar(Bytes(a.begin(), a.end())));
  return c.codificar();
}

// With `-r` the digest comes first on the line and the file name after it, so the first 64
// characters are the 32 bytes of SHA-256 in hex.
std::string huella_openssl(const fs::path& der) {
  return correr("openssl dgst -sha256 -r " + comillas(der), kiv_pdf_core::pruebas::Errores::Descartados)
      .salida.substr(0, 64);
}

TEST(Certificado, DescribesTheSignerAndItsIssuers) {
  auto info = der::certificado::describir_certificado(pki().certificado(Clase::P256));
  ASSERT_TRUE(info) << info.error().mensaje();
  EXPECT_EQ(info->nombre, "Ana Pérez");
  EXPECT_EQ(info->emisor, "AC intermedia");
  EXPECT_EQ(info->identificador, "12345678");
  EXPECT_TRUE(info->uso_firma);
  // The expected fingerprint is computed by openssl from the fixture's file, so it does not depend
  // on the code under test.
  EXPECT_EQ(info->huella, huella_openssl(pki() / "p256.der"));
  const std::regex fecha(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  EXPECT_TRUE(std::regex_match(info->desde, fecha)) << info->desde;
  EXPECT_TRUE(std::regex_match(info->hasta, fecha)) << info->hasta;
  // Comparing as text is enough: both dates have the fixed-width form matched above, biggest unit
  // first, so text order is time order.
  EXPECT_LT(info->desde, info->hasta);
  // The fixture's serials count from 0x80, so they carry the sign byte; the sub-CA's is 2.
  EXPECT_EQ(info->serie, "0082");
  // A serial of 2 has its top bit clear and needs no sign byte, hence "02" and not "0002".
  EXPECT_EQ(der::certificado::describir_certificado(pki().sub())->serie, "02");
  // The root allows only keyCertSign and cRLSign.
  auto raiz = der::certificado::describir_certificado(pki().raiz());
  ASSERT_TRUE(raiz);
  EXPECT_FALSE(raiz->uso_firma);
  EXPECT_EQ(raiz->identificador, std::nullopt);
  // The root is self-signed, so its subject and its issuer are the same name.
  EXPECT_EQ(raiz->nombre, raiz->emisor);
}

// The certificate with its notBefore's 13 UTCTime characters replaced (its signature is not read).
Bytes con_desde(Bytes cert, std::string_view utc) {
  // The decoded field points into `cert`'s own buffer, so subtracting the two pointers gives the
  // offset of the date. `utc` must be exactly 13 characters: the bytes are overwritten in place
  // and the DER lengths around them stay as they were.
  auto c = der::certificado::leer(cert);
  EXPECT_TRUE(c);
  const std::size_t en = static_cast<std::size_t>(c->desde->contenido.data() - cert.data());
  std::copy(utc.begin(), utc.end(), cert.begin() + static_cast<std::ptrdiff_t>(en));
  return cert;
}

TEST(Certificado, DatesFromUtcTime) {
  // UTCTime has a two-digit year: 50 to 99 belong to the 1900s and 00 to 49 to the 2000s. The last
  // two cases sit on each side of that limit, 50 giving 1950 and 49 giving 2049.
  struct Caso {
    std::string_view utc, esperado;
  } casos[] = {{"240301090705Z", "2024-03-01T09:07:05Z"},
               {"500101000000Z", "1950-01-01T00:00:00Z"},
               {"491231235959Z", "2049-12-31T23:59:59Z"}};
  for (const Caso& caso : casos) {
    auto info = der::certificado::describir_certificado(con_desde(pki().certificado(Clase::P256), caso.utc));
    ASSERT_TRUE(info) << caso.utc;
    EXPECT_EQ(info->desde, caso.esperado);
  }
  // The letter takes the place of a seconds digit and the length is still 13, so the refusal has
  // to come from reading the characters.
  EXPECT_FALSE(der::certificado::describir_certificado(con_desde(pki().certificado(Clase::P256), "2403010907a5Z")));
}

TEST(Certificado, SigningUseByKeyUsage) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  // Either digitalSignature or nonRepudiation is enough for signing. A certificate with no
  // keyUsage extension at all, the last case, counts as fit to sign, since nothing restricts it.
  struct Caso {
    std::string_view extension;
    bool firma;
  } casos[] = {{"-addext keyUsage=digitalSignature", true},
               {"-addext keyUsage=nonRepudiation", true},
               {"-addext keyUsage=critical,keyCertSign,cRLSign", false},
               {"-addext keyUsage=keyEncipherment", false},
               {"", true}};
  for (const Caso& caso : casos) {
    // The empty configuration keeps the machine's own openssl settings from adding extensions,
    // which matters most for the case that wants no keyUsage. Each pass overwrites the same file.
    pki().orden("req -x509 -key p256.key -subj /CN=Uso -days 30 -config /dev/null " + std::string(caso.extension) +
                " -outform DER -out " + comillas(tmp / "uso.der"));
    auto info = der::certificado::describir_certificado(leer(tmp / "uso.der"));
    ASSERT_TRUE(info) << caso.extension;
    EXPECT_EQ(info->uso_firma, caso.firma) << caso.extension;
  }
}

TEST(Certificado, RefusesCertificatesOutsideTheRules) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto en = [&](const char* n) { return comillas(tmp / n); };
  // A 22-byte serial number (21 bytes and the sign byte are the most allowed), and 21.
  for (const auto& [bytes, bien] : {std::pair{22, false}, std::pair{21, true}}) {
    // The leading 7F has its top bit clear, so no sign byte is added and the encoded length equals
    // `bytes`. For 21 that is 7F and 40 digits, or 20 more bytes; for 22 it is 7F and 42 digits.
    const std::string serie = "0x7F" + std::string(static_cast<std::size_t>(2 * (bytes - 1)), '1');
    pki().orden("req -x509 -key p256.key -subj /CN=Serie -days 30 -set_serial " + serie + " -outform DER -out " +
                en("serie.der"));
    auto info = der::certificado::describir_certificado(leer(tmp / "serie.der"));
    EXPECT_EQ(info.has_value(), bien) << bytes;
    if (!info) {
      EXPECT_EQ(info.error().caso(), ErrorFirma::Caso::Formato);
      EXPECT_EQ(info.error().causa(), ErrorFirma::Causa::CertificadoIlegible);
    }
  }
  // One extra byte after a valid certificate must be refused, and the reported offset is that
  // byte's index, which equals the size of the untouched certificate.
  Bytes con_cola = pki().raiz();
  con_cola.push_back(0x00);
  auto cola = der::certificado::describir_certificado(con_cola);
  ASSERT_FALSE(cola);
  EXPECT_EQ(cola.error().mensaje(),
            "formato no reconocido: bytes sobrantes at DER byte " + std::to_string(pki().raiz().size()));
  EXPECT_FALSE(der::certificado::tipo_clave(Bytes{0x30, 0x00}));
}

TEST(Certificado, KeyKinds) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  pki().orden("req -x509 -newkey ed25519 -nodes -keyout " + comillas(tmp / "ed.key") +
              " -subj /CN=Ed -days 30 -outform DER -out " + comillas(tmp / "ed.der"));
  // `tipo` decides which check runs: with a value the kind is compared, without one the whole
  // error text is. An unsupported curve is reported by the curve's OID, an unsupported algorithm
  // by the algorithm's own.
  struct Caso {
    Bytes cert;
    std::optional<TipoClave> tipo;
    std::string error;
  } casos[] = {
      {pki().certificado(Clase::Rsa2048), TipoClave::Rsa, ""},
      {pki().certificado(Clase::P256), TipoClave::P256, ""},
      {pki().certificado(Clase::P384), TipoClave::P384, ""},
      {pki().certificado(Clase::P521), std::nullopt,
       "algoritmo no soportado: curva Some(ObjectIdentifier(1.3.132.0.35))"},
      {leer(tmp / "ed.der"), std::nullopt, "algoritmo no soportado: 1.3.101.112"},
  };
  for (const Caso& caso : casos) {
    auto tipo = der::certificado::tipo_clave(caso.cert);
    if (caso.tipo) {
      ASSERT_TRUE(tipo) << tipo.error().mensaje();
      EXPECT_EQ(*tipo, *caso.tipo);
    } else {
      ASSERT_FALSE(tipo);
      EXPECT_EQ(tipo.error().mensaje(), caso.error);
    }
  }
}

TEST(Certificado, ChainsByName) {
  // The expected chain leaves out the starting certificate and lists issuers from the nearest up
  // to the root. It ends early when the pool lacks the next issuer, and is empty when the start is
  // self-signed or cannot be decoded; neither is an error.
  const Bytes firmante = pki().certificado(Clase::Rsa2048), sub = pki().sub(), raiz = pki().raiz();
  const Bytes otro = pki().certificado(Clase::P384);
  using Cadena = std::vector<Bytes>;
  struct Caso {
    std::string_view nombre;
    Bytes cert;
    Cadena pool, esperada;
  } casos[] = {
      {"any order", firmante, {raiz, firmante, otro, sub}, {sub, raiz}},
      {"issuer order", firmante, {sub, raiz}, {sub, raiz}},
      {"no root", firmante, {sub, otro}, {sub}},
      {"unrelated only", firmante, {otro}, {}},
      {"self-signed", raiz, {sub, firmante, raiz}, {}},
      {"undecodable start", Bytes{0x30, 0x00}, {sub, raiz}, {}},
      {"undecodable pool entries passed over", firmante, {Bytes{0x30, 0x00}, sub, Bytes{0x01}, raiz}, {sub, raiz}},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(der::certificado::armar_cadena(caso.cert, caso.pool), caso.esperada) << caso.nombre;
}

TEST(Certificado, NamesForDisplay) {
  // These are OID contents in hex. The first byte packs two numbers, 0x55 = 85 = 2 * 40 + 5, so
  // "550403" is 2.5.4.3.
  const std::string_view cn = "550403", o = "55040A", c = "550406", l = "550407", ou = "55040B", org_id = "550461";
  // The cases follow the order of choice: common names joined by " / ", then the organization,
  // then the whole name with its last RDN first. In that last form, a type without a short name or
  // a value of an unhandled string type is written as a dotted OID and the value's full DER in
  // hex, tag and length included. The NUL case passes its length, 24, because a plain literal
  // would end at the NUL.
  struct Caso {
    std::string_view nombre;
    Bytes name;
    std::string esperado;
  } casos[] = {
      {"common name", der::secuencia({rdn({atv(c, et::kImprimible, "AR")}), rdn({atv(cn, et::kUtf8, "Ana Pérez")})}),
       "Ana Pérez"},
      {"two common names", der::secuencia({rdn({atv(cn, et::kUtf8, "Primera")}), rdn({atv(cn, et::kUtf8, "Segunda")})}),
       "Primera / Segunda"},
      // Names shown as they are: nothing in one may turn, split or cut what is shown.
      {"a right-to-left override",
       der::secuencia({rdn({atv(cn, et::kUtf8,
                                "\u202E"
                                "etnamriF anA")})}),
       "<U+202E>etnamriF anA"},
      {"a line feed", der::secuencia({rdn({atv(cn, et::kUtf8, "Ana\nFirmante")})}), "Ana<U+000A>Firmante"},
      {"a NUL", der::secuencia({rdn({atv(cn, et::kUtf8, std::string("Ana Firmante\0 (Beto RSA)", 24))})}),
       "Ana Firmante<U+0000> (Beto RSA)"},
      {"organization", der::secuencia({rdn({atv(c, et::kImprimible, "AR")}), rdn({atv(o, et::kUtf8, "Kiv")})}), "Kiv"},
      {"last RDN first", der::secuencia({rdn({atv(c, et::kImprimible, "AR")}), rdn({atv(l, et::kUtf8, "Córdoba")})}),
       "L=Córdoba,C=AR"},
      {"escapes", der::secuencia({rdn({atv(ou, et::kUtf8, " #a,b+c;<d>\\\"e\x01 ")})}),
       R"(OU=\ #a\,b\+c\;\<d\>\\\"e\01\ )"},
      {"leading hash", der::secuencia({rdn({atv(ou, et::kIa5, "#1")})}), R"(OU=\#1)"},
      {"multi-valued RDN", der::secuencia({rdn({atv(ou, et::kUtf8, "B"), atv(l, et::kUtf8, "A")})}), "L=A+OU=B"},
      {"type without a name", der::secuencia({rdn({atv(org_id, et::kImprimible, "VAT")})}), "2.5.4.97=#1303564154"},
      {"value of another type", der::secuencia({rdn({atv(ou, 0x1E, std::string("\0A", 2))})}), "2.5.4.11=#1e020041"},
      {"no RDNs", der::secuencia({}), ""},
  };
  for (const Caso& caso : casos) {
    auto name = der::decodificar(caso.name);
    ASSERT_TRUE(name) << caso.nombre;
    EXPECT_EQ(der::certificado::nombre_de(*name), caso.esperado) << caso.nombre;
  }
}

TEST(Certificado, AttributesAndNameEquality) {
  const std::string_view sn = "550405", cn = "550403";
  const Bytes imprimible = der::secuencia({rdn({atv(cn, et::kImprimible, "Ana")})});
  const Bytes utf8 = der::secuencia({rdn({atv(cn, et::kUtf8, "Ana")})});
  const Bytes otro = der::secuencia({rdn({atv(cn, et::kUtf8, "ana")})});
  // `b` and `d` are decoded apart from the same bytes, so their equality below is one of content
  // and not of object.
  auto a = der::decodificar(imprimible), b = der::decodificar(utf8), c = der::decodificar(otro),
       d = der::decodificar(utf8);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_FALSE(der::certificado::mismo_nombre(*a, *b)) << "PrintableString and UTF8String differ";
  EXPECT_FALSE(der::certificado::mismo_nombre(*b, *c)) << "no case folding";
  EXPECT_TRUE(der::certificado::mismo_nombre(*b, *d));
  // The bytes C3 A9 are "é" in UTF-8 though the tag says TeletexString, and "*" is outside the
  // PrintableString alphabet. Both values must still be returned rather than dropped.
  const Bytes teletex =
      der::secuencia({rdn({atv(sn, et::kTeletex, "\xC3\xA9")}), rdn({atv(cn, et::kImprimible, "a*b")})});
  auto t = der::decodificar(teletex);
  ASSERT_TRUE(t);
  EXPECT_EQ(der::certificado::atributo(*t, der::oids::kSerialNumber), "é") << "other types read as UTF-8";
  EXPECT_EQ(der::certificado::atributo(*t, der::oids::kCommonName), "a*b") << "a failed character check reads as UTF-8";
  // An attribute the name does not have gives no value, which callers can tell apart from an empty
  // string.
  EXPECT_EQ(der::certificado::atributo(*t, der::oids::kOrganizationName), std::nullopt);
  // Each byte gives two lowercase digits, with the leading zero kept: 0x0A is "0a".
  EXPECT_EQ(der::certificado::hex(Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(der::certificado::hex(Bytes{}), "");
}

}  // namespace
}  // namespace kiv_pdf_firma
