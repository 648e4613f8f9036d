/*
 * Exercises the signer opened from a PKCS#12 file: which files open, which are refused and with
 * what error, and whether its signatures agree with OpenSSL and with the RFC 6979 vectors. The
 * files come from the shared `pki()` or are made by openssl commands in a temporary folder, then
 * read as bytes and opened with a password. The last tests change derivation costs directly in the
 * DER bytes. They first open a file with acceptable costs, so that the later refusals can be put
 * down to the cost alone.
 */
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>

namespace kiv_pdf_firma {
namespace {

using namespace pruebas;
using der::Bytes;

// Files made below with the password `clave de prueba` are opened through the default argument.
std::expected<std::unique_ptr<firmantes::p12::FirmanteP12>, ErrorFirma> abrir(const fs::path& ruta,
                                                                              std::string_view clave = kContrasena) {
  return firmantes::p12::abrir_p12(leer(ruta), kiv_pdf_core::Secreto(clave));
}

// The digest function takes a list of pieces, so the text goes in as a list of one that views the
// caller's characters without copying them.
Bytes sha256(std::string_view texto) {
  const der::Vista trozo[] = {der::Vista(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size())};
  return *der::verificar::resumen(der::oids::kSha256, trozo);
}

// Views the first 32 bytes without checking the size: `b` must hold at least that many and outlive
// the span. A temporary passed inside a `firmar(...)` call lives until that call ends.
std::span<const std::uint8_t, 32> de32(const Bytes& b) { return std::span<const std::uint8_t, 32>(b.data(), 32); }

TEST(FirmanteP12, OpensEachKeyKindInBothFormsWithTheChainInIssuerOrder) {
  // Four key kinds in two file forms give eight files, and the same expectations hold for both
  // forms.
  for (const Clase c : {Clase::Rsa2048, Clase::Rsa3072, Clase::P256, Clase::P384})
    for (const bool legado : {false, true}) {
      SCOPED_TRACE(std::string(nombre(c)) + (legado ? " legacy" : ""));
      auto firmante = abrir(pki().p12(c, legado));
      ASSERT_TRUE(firmante) << firmante.error().mensaje();
      const auto& f = **firmante;
      EXPECT_EQ(f.es_ec(), c == Clase::P256 || c == Clase::P384);
      EXPECT_EQ(Bytes(f.certificado().begin(), f.certificado().end()), pki().certificado(c));
      // The order counts in this comparison: the intermediate that issued the certificate, then
      // the root. The signer's own certificate is not part of the chain.
      EXPECT_EQ(f.cadena(), (std::vector<Bytes>{pki().sub(), pki().raiz()}));
    }
}

TEST(FirmanteP12, FilesThatGiveNoSigner) {
  const auto& p = pki();
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto en = [&](const char* nombre) { return comillas(tmp / nombre); };
  // Certificates without a private key; the next command makes the opposite, a key without its
  // certificate.
  p.orden("pkcs12 -export -nokeys -in sub.pem -certfile raiz.pem -passout 'pass:clave de prueba' -out " +
          en("certificados.p12"));
  p.orden("pkcs12 -export -nocerts -inkey p256.key -passout 'pass:clave de prueba' -out " + en("clave-sola.p12"));
  // The same P-256 key written again with its public point compressed, then given a certificate of
  // its own. The table expects this pair to be refused as if no usable key were there.
  p.orden("ec -in p256.key -conv_form compressed -out " + en("comprimida.key"));
  p.orden("req -new -x509 -key " + en("comprimida.key") + " -subj /CN=Comprimida -days 30 -out " +
          en("comprimida.pem"));
  p.orden("pkcs12 -export -inkey " + en("comprimida.key") + " -in " + en("comprimida.pem") +
          " -passout 'pass:clave de prueba' -out " + en("comprimida.p12"));
  kiv_pdf_core::pruebas::escribir(tmp / "documento.pdf", "%PDF-1.7\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
  kiv_pdf_core::pruebas::escribir(tmp / "texto.txt", "no soy un certificado\n");
  // `causa` is left empty in the rows whose error carries no cause for the page; just the two
  // files that are not PKCS#12 name one. The P-521 file does hold a key and certificate, yet it
  // shares the message of the files that lack one of them.
  struct Caso {
    fs::path archivo;
    std::string_view clave;
    std::string esperado;
    std::string causa = {};  // as the page receives it
  } casos[] = {
      {p.p12(Clase::Rsa2048), "otra", "la contraseña no es correcta"},
      {p.p12(Clase::Rsa2048, true), "otra", "la contraseña no es correcta"},
      {p.p12(Clase::P256), "", "la contraseña no es correcta"},
      {tmp / "documento.pdf", kContrasena, "formato no reconocido: no es un archivo .p12/.pfx", "NoP12"},
      {tmp / "texto.txt", kContrasena, "formato no reconocido: no es un archivo .p12/.pfx", "NoP12"},
      {tmp / "certificados.p12", kContrasena, "el archivo no trae una clave privada con su certificado"},
      {tmp / "clave-sola.p12", kContrasena, "el archivo no trae una clave privada con su certificado"},
      {p.p12(Clase::P521), kContrasena, "el archivo no trae una clave privada con su certificado"},
      {tmp / "comprimida.p12", kContrasena, "el archivo no trae una clave privada con su certificado"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.archivo.filename().string() + " / " + std::string(caso.clave));
    auto firmante = abrir(caso.archivo, caso.clave);
    ASSERT_FALSE(firmante);
    EXPECT_EQ(firmante.error().mensaje(), caso.esperado);
    // A missing `causa` reads as the empty default, which matches the rows that leave it out.
    EXPECT_EQ(a_valor(firmante.error()).value("causa", ""), caso.causa);
  }
}

TEST(FirmanteP12, EmptyAndNonAsciiPasswordsOpen) {
  const auto& p = pki();
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  for (const std::string clave : {"", "contraseña ñandú €"}) {
    SCOPED_TRACE(clave);
    // The older PKCS#12 derivation takes the password as UTF-16 while PBES2 takes its bytes, so
    // accents and the euro sign have to survive both routes.
    for (const std::string_view forma : {"", "-legacy "}) {
      // Each round overwrites the same file, so it must be opened before the next command runs. No
      // extra certificates are exported, which is why the chain is expected to be empty.
      p.orden("pkcs12 -export " + std::string(forma) + "-inkey p384.key -in p384.pem -passout 'pass:" + clave +
              "' -out " + comillas(tmp / "especial.p12"));
      auto firmante = abrir(tmp / "especial.p12", clave);
      ASSERT_TRUE(firmante) << firmante.error().mensaje();
      EXPECT_TRUE((*firmante)->cadena().empty());
    }
  }
}

TEST(FirmanteP12, RsaSignaturesAreOpensslsAndAsLongAsTheModulus) {
  const Bytes digest = sha256("documento");
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto entrada = tmp.archivo("resumen.bin", digest);
  // The expected sizes are the modulus in bytes: 2048 / 8 = 256 and 3072 / 8 = 384.
  for (const auto& [clase, largo] : {std::pair{Clase::Rsa2048, 256u}, std::pair{Clase::Rsa3072, 384u}}) {
    SCOPED_TRACE(std::string(nombre(clase)));
    auto firmante = abrir(pki().p12(clase));
    ASSERT_TRUE(firmante);
    auto firma = (*firmante)->firmar(de32(digest));
    ASSERT_TRUE(firma);
    EXPECT_EQ(firma->size(), largo);
    // PKCS#1 v1.5 padding has no random part, so the same key and digest must give the same bytes
    // in both programs. `digest:sha256` tells openssl that the input is already a digest, to be
    // wrapped and not hashed again.
    pki().orden("pkeyutl -sign -inkey " + std::string(nombre(clase)) + ".key -pkeyopt digest:sha256 -in " +
                comillas(entrada) + " -out " + comillas(tmp / "openssl.sig"));
    EXPECT_EQ(*firma, leer(tmp / "openssl.sig"));
  }
}

TEST(FirmanteP12, SameDigestSameBytesAndOpensslVerifiesTheEcForms) {
  const Bytes digest = sha256("otro documento");
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto entrada = tmp.archivo("resumen.bin", digest);
  for (const Clase c : {Clase::Rsa2048, Clase::P256, Clase::P384}) {
    SCOPED_TRACE(std::string(nombre(c)));
    auto firmante = abrir(pki().p12(c));
    ASSERT_TRUE(firmante);
    // ECDSA with a random nonce would give two different signatures here; equal bytes show that
    // the nonce depends on the key and digest alone.
    auto una = (*firmante)->firmar(de32(digest));
    auto otra = (*firmante)->firmar(de32(digest));
    ASSERT_TRUE(una && otra);
    EXPECT_EQ(*una, *otra);
    // The previous test already compares RSA output with OpenSSL byte for byte.
    if (c == Clase::Rsa2048) continue;
    // Largest DER size: an INTEGER of a P-256 value takes up to 33 bytes plus a 2-byte header, so
    // 2 + 2 * 35 = 72. For P-384 it is 2 + 2 * (49 + 2) = 104. Values with leading zeros come out
    // shorter, hence an upper bound and not an equality.
    EXPECT_LE(una->size(), c == Clase::P256 ? 72u : 104u);
    const auto firma = tmp.archivo("firma.der", *una);
    // P-384 signs the 32-byte digest as the same number widened to 48 bytes.
    pki().orden("pkey -in " + std::string(nombre(c)) + ".key -pubout -out " + comillas(tmp / "publica.pem"));
    const auto o = correr("openssl pkeyutl -verify -pubin -inkey " + comillas(tmp / "publica.pem") + " -in " +
                          comillas(entrada) + " -sigfile " + comillas(firma));
    EXPECT_EQ(o.estado, 0) << o.salida;
  }
}

// RFC 6979, A.2.5: P-256 with SHA-256.
TEST(Rfc6979, P256VectorsThroughTheSigner) {
  const auto& p = pki();
  // An ECPrivateKey holding only the RFC's scalar and the curve; openssl derives the point.
  const Bytes escalar = de_hex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
  // Version 1, the scalar and the curve under context tag 0; the optional public key is left out.
  // `req` and `pkcs12` then work from the file that `ec` writes back.
  const Bytes clave = der::secuencia(
      {der::entero(1), der::octetos(escalar), der::tlv(der::etiqueta::contexto(0), der::oid(der::oids::kP256))});
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  tmp.archivo("rfc.der", clave);
  const auto en = [&](const char* nombre) { return comillas(tmp / nombre); };
  p.orden("ec -inform DER -in " + en("rfc.der") + " -out " + en("rfc.key"));
  p.orden("req -new -x509 -key " + en("rfc.key") + " -subj /CN=RFC6979 -days 30 -out " + en("rfc.pem"));
  p.orden("pkcs12 -export -inkey " + en("rfc.key") + " -in " + en("rfc.pem") +
          " -passout 'pass:clave de prueba' -out " + en("rfc.p12"));
  auto firmante = abrir(tmp / "rfc.p12");
  ASSERT_TRUE(firmante) << firmante.error().mensaje();
  struct Vector {
    std::string_view mensaje, r, s;
  } vectores[] = {
      {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const Vector& v : vectores) {
    SCOPED_TRACE(v.mensaje);
    auto firma = (*firmante)->firmar(de32(sha256(v.mensaje)));
    ASSERT_TRUE(firma);
    // DER integers are signed, so a value whose top bit is set needs a leading 00. The r of
    // "sample" starts with EF and takes one, while the s of "test" starts with 01 and does not.
    EXPECT_EQ(*firma, der::secuencia({der::entero_sin_signo(de_hex(v.r)), der::entero_sin_signo(de_hex(v.s))}));
  }
}

// RFC 6979, A.2.6: P-384 with SHA-384, the nonce alone.
TEST(Rfc6979, P384NonceOfTheSample) {
  // The order of the P-384 group; `x` below is the private key of the vector.
  const Bytes orden =
      de_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973");
  const Bytes x =
      de_hex("6B9D3DAD2E1B8C1C05B19875B6659F4DE23C3B667BF297BA9AA47740787137D896D5724E4C70A825F872C9EA60D2EDF5");
  const std::string_view sample = "sample";
  const der::Vista trozo[] = {der::Vista(reinterpret_cast<const std::uint8_t*>(sample.data()), sample.size())};
  // `firmar` takes a 32-byte digest, so a vector based on the 48 bytes of SHA-384 cannot go
  // through it. The nonce function is called directly instead.
  const Bytes h1 = *der::verificar::resumen(der::oids::kSha384, trozo);
  EXPECT_EQ(firmantes::p12::nonce_rfc6979(orden, x, h1, "SHA384"),
            de_hex("94ED910D1A099DAD3254E9242AE85ABDE4BA15168EAF0CA87A555FD56D10FBCA2907E3E83BA95368623B8C4686915CF9"));
}

// DER: the header length and content length of the element at `i`.
std::pair<std::size_t, std::size_t> elemento(const Bytes& b, std::size_t i) {
  // Assumes a one-byte tag and a definite length. Below 0x80 the byte is the length itself;
  // otherwise its low seven bits say how many big-endian length bytes follow. For 82 01 2C that is
  // two bytes, giving 1 * 256 + 44 = 300 and a header of 4. Reading past the end throws, because
  // `at` checks the index.
  const std::size_t l = b.at(i + 1);
  if (l < 0x80) return {2, l};
  std::size_t n = 0;
  for (std::size_t k = 0; k < (l & 0x7F); ++k) n = n << 8 | b.at(i + 2 + k);
  return {2 + (l & 0x7F), n};
}

// Wraps the content in a SEQUENCE with a freshly computed length, so callers can change the size
// of what is inside.
Bytes sucesion(const Bytes& contenido) {
  Bytes salida{0x30};
  if (contenido.size() < 0x80) {
    salida.push_back(static_cast<std::uint8_t>(contenido.size()));
  } else {
    // Two length bytes reach up to 65,535 bytes of content: 300 is written as 82 01 2C.
    salida.insert(salida.end(), {0x82, static_cast<std::uint8_t>(contenido.size() >> 8),
                                 static_cast<std::uint8_t>(contenido.size())});
  }
  salida.insert(salida.end(), contenido.begin(), contenido.end());
  return salida;
}

// The file with the iteration count of its MAC set to `n`: the PFX is version, authSafe and
// macData, and the count is the last element of macData (absent when the file was made with one).
Bytes con_iteraciones_mac(const Bytes& p12, std::uint32_t n) {
  // Gives the offset just past the element at `i`, so applying it twice skips two siblings.
  const auto fin = [&](std::size_t i) {
    const auto [h, l] = elemento(p12, i);
    return i + h + l;
  };
  const std::size_t inicio = elemento(p12, 0).first;
  // From the first byte inside the PFX, one step passes the version and the second passes
  // authSafe, landing on macData.
  const std::size_t mac = fin(fin(inicio));
  const std::size_t dentro = mac + elemento(p12, mac).first;
  // Keeps the first two elements of macData, the digest and the salt, and drops the old count if
  // there was one.
  Bytes datos_mac(p12.begin() + static_cast<std::ptrdiff_t>(dentro),
                  p12.begin() + static_cast<std::ptrdiff_t>(fin(fin(dentro))));
  Bytes entero;
  // Builds the big-endian bytes from the lowest up; the `empty` test makes zero still produce one
  // byte.
  for (std::uint64_t v = n; v > 0 || entero.empty(); v >>= 8)
    entero.insert(entero.begin(), static_cast<std::uint8_t>(v));
  // A set top bit would make the INTEGER negative. 10,000,001 is 98 96 81 and becomes 00 98 96 81;
  // 2^31 grows to five bytes in the same way.
  if (entero.front() & 0x80) entero.insert(entero.begin(), 0x00);
  datos_mac.insert(datos_mac.end(), {0x02, static_cast<std::uint8_t>(entero.size())});
  datos_mac.insert(datos_mac.end(), entero.begin(), entero.end());
  // Version and authSafe are copied untouched. The MAC covers the content of authSafe, so it still
  // verifies when `n` equals the count it was made with.
  Bytes pfx(p12.begin() + static_cast<std::ptrdiff_t>(inicio), p12.begin() + static_cast<std::ptrdiff_t>(mac));
  const Bytes nuevo_mac = sucesion(datos_mac);
  pfx.insert(pfx.end(), nuevo_mac.begin(), nuevo_mac.end());
  return sucesion(pfx);
}

// The file without its MAC, which is optional: its parts are then read unchecked.
Bytes sin_mac(const Bytes& p12) {
  const auto fin = [&](std::size_t i) {
    const auto [h, l] = elemento(p12, i);
    return i + h + l;
  };
  const std::size_t inicio = elemento(p12, 0).first;
  // Stops after version and authSafe, and recomputes the outer length for the shorter content.
  return sucesion(Bytes(p12.begin() + static_cast<std::ptrdiff_t>(inicio),
                        p12.begin() + static_cast<std::ptrdiff_t>(fin(fin(inicio)))));
}

// Each derivation runs the rounds the file names: counts no real file reaches are refused before
// any (2^31-1 rounds of the MAC took minutes to answer a wrong password).
TEST(FirmanteP12, IterationCountsBeyondTheBoundAreRefusedBeforeDeriving) {
  const auto& p = pki();
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto en = [&](const char* nombre) { return comillas(tmp / nombre); };
  // `-nomaciter` makes the MAC with a single round, which is why rewriting the count to 1 below
  // has to leave a file that opens.
  p.orden("pkcs12 -export -nomaciter -inkey p256.key -in p256.pem -passout 'pass:clave de prueba' -out " +
          en("mac.p12"));
  // The key's PBKDF2 count, 2^23, is written in four bytes that the test then raises to 2^31-1.
  p.orden(
      "pkcs12 -export -nomaciter -certpbe NONE -iter 8388608 -inkey p256.key -in p256.pem "
      "-passout 'pass:clave de prueba' -out " +
      en("clave.p12"));
  const Bytes mac = leer(tmp / "mac.p12");
  ASSERT_TRUE(firmantes::p12::abrir_p12(con_iteraciones_mac(mac, 1), kiv_pdf_core::Secreto(kContrasena)))
      << "the rewritten file reads while its count is the one its MAC was made with";
  Bytes clave = leer(tmp / "clave.p12");
  // An INTEGER of four bytes, 00 80 00 00 = 8,388,608. The leading 00 is there because 80 has its
  // top bit set.
  const Bytes cuenta{0x02, 0x04, 0x00, 0x80, 0x00, 0x00};
  const auto donde = std::search(clave.begin(), clave.end(), cuenta.begin(), cuenta.end());
  ASSERT_NE(donde, clave.end());
  // The new value also fills four bytes, so no enclosing length has to change.
  std::copy_n(Bytes{0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}.begin(), 6, donde);
  // The edit no longer matches the MAC, which would be answered as a wrong password before the
  // key's count mattered. Without a MAC, the count in the key bag is what gets judged.
  clave = sin_mac(clave);
  // The wrong password must get the iteration error too, which shows that the count is judged
  // before the password is tried. 10,000,001 must already be over the bound, and 2^31 no longer
  // fits a signed 32-bit integer.
  const struct {
    const char* caso;
    Bytes archivo;
    std::string_view contrasena;
  } casos[] = {
      {"MAC, wrong password", con_iteraciones_mac(mac, 0x7FFFFFFF), "otra"},
      {"MAC, right password", con_iteraciones_mac(mac, 10'000'001), kContrasena},
      {"MAC, 2^31", con_iteraciones_mac(mac, 0x80000000u), kContrasena},
      {"key bag", clave, kContrasena},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    auto firmante = firmantes::p12::abrir_p12(c.archivo, kiv_pdf_core::Secreto(c.contrasena));
    ASSERT_FALSE(firmante);
    EXPECT_EQ(firmante.error().caso(), ErrorFirma::Caso::Formato);
    EXPECT_EQ(firmante.error().mensaje(), "formato no reconocido: la contraseña pide demasiadas iteraciones");
    EXPECT_EQ(firmante.error().causa(), ErrorFirma::Causa::Iteraciones);
  }
}

// A file without a MAC holding the P-256 certificate and its key, the key encrypted with PBES2
// and scrypt of N = 2^14, r = 8, p = 1 (the cost OpenSSL itself chooses).
Bytes p12_scrypt(const fs::path& carpeta) {
  const auto& p = pki();
  p.orden(
      "pkcs8 -topk8 -scrypt -scrypt_N 16384 -scrypt_r 8 -scrypt_p 1 -in p256.key -outform DER "
      "-passout 'pass:" +
      std::string(kContrasena) + "' -out " + comillas(carpeta / "clave.p8"));
  const Bytes clave = leer(carpeta / "clave.p8"), cert = p.certificado(Clase::P256);
  // The `d2i` calls advance the pointer they receive, so they work on these copies and not on the
  // vectors' own data.
  const unsigned char* c = clave.data();
  const unsigned char* x = cert.data();
  STACK_OF(PKCS12_SAFEBAG)* bolsas = sk_PKCS12_SAFEBAG_new_null();
  X509* certificado = d2i_X509(nullptr, &x, static_cast<long>(cert.size()));
  sk_PKCS12_SAFEBAG_push(bolsas, PKCS12_SAFEBAG_create_cert(certificado));
  // The bag takes ownership of the parsed key structure, whereas the certificate bag above holds
  // its own encoding. That is why `certificado` is freed separately at the end and the key is not.
  sk_PKCS12_SAFEBAG_push(bolsas,
                         PKCS12_SAFEBAG_create0_pkcs8(d2i_X509_SIG(nullptr, &c, static_cast<long>(clave.size()))));
  STACK_OF(PKCS7)* partes = sk_PKCS7_new_null();
  sk_PKCS7_push(partes, PKCS12_pack_p7data(bolsas));
  PKCS12* archivo = PKCS12_add_safes(partes, 0);
  // The first call, with no buffer, returns the encoded size; the second writes and moves `o`
  // forward, leaving `salida` itself intact.
  Bytes salida(static_cast<std::size_t>(i2d_PKCS12(archivo, nullptr)));
  unsigned char* o = salida.data();
  i2d_PKCS12(archivo, &o);
  PKCS12_free(archivo);
  // Packing encoded the contents, so both stacks still belong to this function and are freed with
  // their elements.
  sk_PKCS7_pop_free(partes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(bolsas, PKCS12_SAFEBAG_free);
  X509_free(certificado);
  return salida;
}

// scrypt's cost is its work (N·r·p) and its memory (128·r·N bytes): a file that asks for more
// of either than any real one is refused before the key is derived (p = 65,000 took hours).
TEST(FirmanteP12, ScryptCostsBeyondTheBoundAreRefusedBeforeDeriving) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const Bytes sano = p12_scrypt(tmp.ruta());
  ASSERT_TRUE(firmantes::p12::abrir_p12(sano, kiv_pdf_core::Secreto(kContrasena))) << "OpenSSL's own cost reads";
  // Three INTEGERs in a row: N = 40 00 = 16,384, r = 8 and p = 1. Counting from the first tag, the
  // value of r is at offset 6 and that of p at offset 9.
  const Bytes parametros{0x02, 0x02, 0x40, 0x00, 0x02, 0x01, 0x08, 0x02, 0x01, 0x01};
  const auto donde = std::search(sano.begin(), sano.end(), parametros.begin(), parametros.end());
  ASSERT_NE(donde, sano.end());
  // Changes a single byte in a fresh copy, so every length stays valid and each case differs from
  // the accepted file in one parameter. With no MAC in the file, nothing has to be recomputed.
  const auto con = [&](std::size_t i, std::uint8_t v) {
    Bytes b = sano;
    b.at(static_cast<std::size_t>(donde - sano.begin()) + i) = v;
    return b;
  };
  // The accepted file costs 2^14 * 8 * 1 = 2^17 in work. With p = 127 the work is about 2^24 while
  // memory stays at 128 * 8 * 2^14 = 16 MiB; with r = 64 memory rises to 128 MiB. Zero is not a
  // valid p for scrypt, and is refused with the same cause.
  const struct {
    const char* caso;
    Bytes archivo;
  } casos[] = {
      {"p = 127: 2^24 mixes in 16 MiB", con(9, 0x7F)},
      {"r = 64: 2^20 mixes in 128 MiB", con(6, 0x40)},
      {"p = 0", con(9, 0x00)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    auto firmante = firmantes::p12::abrir_p12(c.archivo, kiv_pdf_core::Secreto(kContrasena));
    ASSERT_FALSE(firmante);
    EXPECT_EQ(firmante.error().caso(), ErrorFirma::Caso::Formato);
    EXPECT_EQ(firmante.error().causa(), ErrorFirma::Causa::Iteraciones);
  }
}

}  // namespace
}  // namespace kiv_pdf_firma
