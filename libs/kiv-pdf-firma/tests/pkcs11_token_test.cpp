// The token listing and signer over the tests' own module (what a real token cannot be made to
// do) and over SoftHSM2 (what a real token does), the signatures checked by the openssl tool.

#include "kiv_pdf_firma/firmantes/pkcs11.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/modulo_prueba.hpp"
#include "fixtures/softhsm.hpp"
#include "pki.hpp"

namespace kiv_pdf_firma::firmantes::pkcs11 {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::Secreto;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using pruebas::Clase;
using pruebas::ModuloPrueba;
using pruebas::SoftHsm;

template <class T>
std::string fallo(const std::expected<T, ErrorFirma>& r) {
  return r ? "ok" : std::string(r.error().nombre()) + ": " + r.error().mensaje();
}

std::string listado(const std::expected<std::vector<CertificadoToken>, ErrorFirma>& r) {
  if (!r) return fallo(r);
  std::string s;
  for (const CertificadoToken& c : *r)
    s += "[" + std::to_string(c.ranura) + " \"" + c.token + "\" " + c.id + " " + c.info.serie + "]";
  return s;
}

std::string serie(Clase c) { return der::certificado::describir_certificado(pruebas::pki().certificado(c))->serie; }

std::array<std::uint8_t, 32> resumen_de(std::string_view texto) {
  std::array<std::uint8_t, 32> r{};
  SHA256(reinterpret_cast<const unsigned char*>(texto.data()), texto.size(), r.data());
  return r;
}

std::size_t veces(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
  return n;
}

// A token of the tests' module in slot 7 labelled "Token de prueba", with PIN "1234":
//   id 0a01  the RSA certificate and its key, then the P-256 certificate with the same id
//   no id    eight P-256 certificates (the search must come back for more than ten)
//   id 0b    the P-384 certificate, no key
//   id 0c    the sub-CA's certificate (not for signing) with a key
//   id 0d    bytes that are no certificate, with a key
//   id 0e    the P-521 certificate (a curve not offered) with a key
void llenar(const ModuloPrueba& m) {
  const auto& pki = pruebas::pki();
  m.ranura(7, "Token de prueba");
  m.certificado("\x0a\x01", pki.certificado(Clase::Rsa2048));
  for (int i = 0; i < 8; ++i) m.certificado(std::nullopt, pki.certificado(Clase::P256));
  m.certificado("\x0b", pki.certificado(Clase::P384));
  m.certificado("\x0c", pki.sub());
  m.certificado("\x0d", der::Bytes{0x30, 0x03, 0x02, 0x01, 0x01});
  m.certificado("\x0e", pki.certificado(Clase::P521));
  m.certificado("\x0a\x01", pki.certificado(Clase::P256));
  m.certificado("\x0f", pki.raiz());
  for (const char* id : {"\x0a\x01", "\x0c", "\x0d", "\x0e"}) m.clave(id);
}

TEST(Pkcs11Certificados, TheSigningCertificatesOfATokenOnAReadOnlySession) {
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  llenar(m);
  EXPECT_EQ(listado(certificados_token(m.ruta().string(), 7, Secreto("1234"))),
            "[7 \"Token de prueba\" 0a01 " + serie(Clase::Rsa2048) + "][7 \"Token de prueba\" 0a01 " +
                serie(Clase::P256) + "]");
  const std::string llamadas = m.llamadas();
  EXPECT_NE(
      llamadas.find("C_GetTokenInfo(7) C_OpenSession(7,ro,serie) C_Login(usuario,4) C_FindObjectsInit(certificado) "
                    "C_FindObjects(10) C_FindObjects(10) C_FindObjectsFinal"),
      std::string::npos)
      << llamadas;
  // Each certificate with an id is looked for its key once; the listing ends logged out.
  EXPECT_EQ(veces(llamadas, "C_FindObjectsInit(clave,id=0a01)"), 2u);
  EXPECT_EQ(veces(llamadas, "C_FindObjectsInit(clave,"), 3u)
      << "the sub-CA, the unreadable bytes and P-521 are never looked for";
  EXPECT_TRUE(llamadas.ends_with("C_FindObjectsFinal C_Logout C_CloseSession(1)")) << llamadas;
}

// The answers of the token along the listing, each on a fresh token.
TEST(Pkcs11Certificados, WhatTheTokenAnswers) {
  const std::string rsa = " 0a01 " + serie(Clase::Rsa2048) + "]";
  const std::string ec = " 0a01 " + serie(Clase::P256) + "]";
  struct Caso {
    const char* nombre;
    const char* pin_token;
    const char* pin;
    const char* funcion;  // scripted once, or none
    ck_rv_t valor;
    std::string esperado;
    std::string final_llamadas;  // how the calls end
  };
  const Caso casos[] = {
      {"an empty PIN still logs in", "", "", nullptr, CKR_OK,
       "[7 \"Token de prueba\"" + rsa + "[7 \"Token de prueba\"" + ec, "C_Logout C_CloseSession(1)"},
      {"a wrong PIN", "1234", "4321", nullptr, CKR_OK, "Pin: el PIN no es correcto",
       "C_Login(usuario,4) C_CloseSession(1)"},
      {"a locked PIN", "1234", "1234", "C_Login", CKR_PIN_LOCKED, "PinBloqueado: el PIN está bloqueado",
       "C_Login(usuario,4) C_CloseSession(1)"},
      {"an expired PIN", "1234", "1234", "C_Login", CKR_PIN_EXPIRED,
       "Dispositivo: error del dispositivo: Function::Login: PKCS11 error: CKR_PIN_EXPIRED",
       "C_Login(usuario,4) C_CloseSession(1)"},
      {"logged in already", "1234", "1234", "C_Login", CKR_USER_ALREADY_LOGGED_IN,
       "[7 \"Token de prueba\"" + rsa + "[7 \"Token de prueba\"" + ec, "C_Logout C_CloseSession(1)"},
      {"no session", "1234", "1234", "C_OpenSession", CKR_SESSION_COUNT,
       "Dispositivo: error del dispositivo: Function::OpenSession: PKCS11 error: CKR_SESSION_COUNT",
       "C_OpenSession(7,ro,serie)"},
      {"no token information", "1234", "1234", "C_GetTokenInfo", CKR_DEVICE_ERROR, "[7 \"\"" + rsa + "[7 \"\"" + ec,
       "C_Logout C_CloseSession(1)"},
      {"the search fails", "1234", "1234", "C_FindObjects", CKR_DEVICE_REMOVED,
       "Dispositivo: error del dispositivo: Function::FindObjects: PKCS11 error: CKR_DEVICE_REMOVED",
       "C_FindObjects(10) C_FindObjectsFinal C_CloseSession(1)"},
      {"the search cannot end", "1234", "1234", "C_FindObjectsFinal", CKR_DEVICE_ERROR,
       "[7 \"Token de prueba\"" + rsa + "[7 \"Token de prueba\"" + ec, "C_Logout C_CloseSession(1)"},
      {"a sensitive value leaves that certificate out", "1234", "1234", "C_GetAttributeValue", CKR_ATTRIBUTE_SENSITIVE,
       "[7 \"Token de prueba\"" + ec, "C_Logout C_CloseSession(1)"},
      {"a value that grew is asked for again", "1234", "1234", "C_GetAttributeValue", CKR_BUFFER_TOO_SMALL,
       "[7 \"Token de prueba\"" + rsa + "[7 \"Token de prueba\"" + ec, "C_Logout C_CloseSession(1)"},
      {"an attribute that cannot be read", "1234", "1234", "C_GetAttributeValue", CKR_DEVICE_ERROR,
       "Dispositivo: error del dispositivo: Function::GetAttributeValue: PKCS11 error: CKR_DEVICE_ERROR",
       "C_GetAttributeValue(1,valor?) C_CloseSession(1)"},
  };
  for (const Caso& c : casos) {
    CarpetaTemporal tmp;
    const ModuloPrueba m(tmp);
    llenar(m);
    m.pin(c.pin_token);
    if (c.funcion != nullptr) m.responder(c.funcion, c.valor);
    EXPECT_EQ(listado(certificados_token(m.ruta().string(), 7, Secreto(c.pin))), c.esperado) << c.nombre;
    EXPECT_TRUE(m.llamadas().ends_with(c.final_llamadas)) << c.nombre << ": " << m.llamadas();
    EXPECT_EQ(m.llamadas().find("C_Login(usuario," + std::to_string(std::string_view(c.pin).size()) + ")") ==
                  std::string::npos,
              c.funcion != nullptr && std::string(c.funcion) == "C_OpenSession")
        << c.nombre;
  }
  // The second search, the first key's, fails: the whole listing does, without logging out.
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  llenar(m);
  m.responder("C_FindObjectsInit", CKR_TOKEN_NOT_PRESENT, 1, 1);
  EXPECT_EQ(listado(certificados_token(m.ruta().string(), 7, Secreto("1234"))),
            "Dispositivo: error del dispositivo: Function::FindObjectsInit: PKCS11 error: CKR_TOKEN_NOT_PRESENT");
  EXPECT_TRUE(m.llamadas().ends_with("C_FindObjectsInit(clave,id=0a01) C_CloseSession(1)")) << m.llamadas();
}

// A search that never stops filling its batches is given up, not followed into a pool thread
// that never returns.
TEST(Pkcs11Certificados, ASearchWithoutEnd) {
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  llenar(m);
  m.busqueda_sin_fin();
  EXPECT_EQ(listado(certificados_token(m.ruta().string(), 7, Secreto("1234"))),
            "Dispositivo: error del dispositivo: Function::FindObjects: too many objects: 65540");
  EXPECT_TRUE(m.llamadas().ends_with("C_FindObjects(10) C_FindObjectsFinal C_CloseSession(1)"));
}

TEST(Pkcs11Certificados, ASlotBeyond32BitsIsRefusedBeforeTheTokenIsAsked) {
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  llenar(m);
  const std::string texto =
      "Dispositivo: error del dispositivo: Conversion between integers failed (number too large to fit in target type)";
  EXPECT_EQ(listado(certificados_token(m.ruta().string(), 4294967296ull, Secreto("1234"))), texto);
  EXPECT_EQ(fallo(abrir_token(m.ruta().string(), 4294967296ull, "0a01", Secreto("1234"))), texto);
  EXPECT_EQ(m.llamadas(), "C_GetFunctionList C_Initialize(flags=2,sin_mutex)");
  // The last 32-bit slot is a slot like any other (the module has no token information for it).
  EXPECT_EQ(listado(certificados_token(m.ruta().string(), 4294967295ull, Secreto("1234"))),
            "[4294967295 \"\" 0a01 " + serie(Clase::Rsa2048) + "][4294967295 \"\" 0a01 " + serie(Clase::P256) + "]");
  EXPECT_NE(m.llamadas().find("C_OpenSession(4294967295,ro,serie)"), std::string::npos);
}

der::Bytes bytes(std::initializer_list<int> valores) {
  der::Bytes b;
  for (int v : valores) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

der::Bytes repetir(std::size_t n, std::uint8_t b) { return der::Bytes(n, b); }

der::Bytes unir(std::initializer_list<der::Bytes> partes) {
  der::Bytes r;
  for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
  return r;
}

TEST(Pkcs11Firma, RawEcSignaturesAsDer) {
  const der::Bytes r80 = unir({{0x80}, repetir(31, 0x01)});
  const der::Bytes s005 = unir({{0x00, 0x00, 0x05}, repetir(29, 0x02)});
  struct Caso {
    const char* nombre;
    der::Bytes crudo;
    std::string esperado;  // hexadecimal, or the error
  };
  const Caso casos[] = {
      {"r with its high bit, s with leading zeros", unir({r80, s005}),
       der::certificado::hex(unir({{0x30, 0x43, 0x02, 0x21, 0x00}, r80, {0x02, 0x1e, 0x05}, repetir(29, 0x02)}))},
      {"P-384 halves of 48", unir({repetir(48, 0x7f), repetir(48, 0x81)}),
       der::certificado::hex(
           unir({{0x30, 0x65, 0x02, 0x30}, repetir(48, 0x7f), {0x02, 0x31, 0x00}, repetir(48, 0x81)}))},
      {"halves of zeros keep one zero", repetir(64, 0), "3006020100020100"},
      {"a body of 128 bytes or more", unir({repetir(66, 0x80), repetir(66, 0x80)}),
       der::certificado::hex(
           unir({{0x30, 0x81, 0x8a, 0x02, 0x43, 0x00}, repetir(66, 0x80), {0x02, 0x43, 0x00}, repetir(66, 0x80)}))},
      {"odd length", repetir(63, 1), "Formato: formato no reconocido: firma ECDSA"},
      {"empty", {}, "Formato: formato no reconocido: firma ECDSA"},
  };
  for (const Caso& c : casos) {
    const auto r = firma_ec_der(c.crudo);
    EXPECT_EQ(r ? der::certificado::hex(*r) : fallo(r), c.esperado) << c.nombre;
  }
}

// Every wipe of a PIN copy the watcher of the wiping type is shown: what the buffer held before,
// and whether it was all zeros after.
struct Borrados {
  struct Borrado {
    std::string antes;
    bool ceros = false;
    std::string llamadas;  // what the module had been asked by then
  };
  static inline std::mutex cerrojo;
  static inline std::vector<Borrado> vistos;
  static inline const ModuloPrueba* modulo = nullptr;

  Borrados() {
    const std::lock_guard l(cerrojo);
    vistos.clear();
    kiv_pdf_core::Secreto::observar([](std::span<const char> bufer, bool borrado) {
      const std::lock_guard l(cerrojo);
      if (!borrado) {
        vistos.push_back({std::string(bufer.data(), bufer.size()), false, modulo ? modulo->llamadas() : ""});
      } else {
        vistos.back().ceros = std::ranges::all_of(bufer, [](char c) { return c == 0; });
      }
    });
  }
  ~Borrados() {
    kiv_pdf_core::Secreto::observar(nullptr);
    modulo = nullptr;
  }

  // The wipes of buffers that held `pin` (with its terminating zero, the buffer's whole capacity).
  static std::size_t de(std::string_view pin, bool* todos_ceros) {
    const std::lock_guard l(cerrojo);
    std::size_t n = 0;
    *todos_ceros = true;
    for (const Borrado& b : vistos)
      if (b.antes == std::string(pin) + '\0') {
        ++n;
        *todos_ceros &= b.ceros;
      }
    return n;
  }
};

TEST(Pkcs11Firma, EveryPinCopyIsWipedOnSuccessAndFailure) {
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  llenar(m);
  const Secreto bueno("1234"), malo("98765");
  bool ceros = false;
  {
    const Borrados b;
    ASSERT_TRUE(certificados_token(m.ruta().string(), 7, bueno));
    EXPECT_FALSE(certificados_token(m.ruta().string(), 7, malo));
    EXPECT_EQ(Borrados::de("1234", &ceros), 1u) << "the login copy of the listing";
    EXPECT_TRUE(ceros);
    EXPECT_EQ(Borrados::de("98765", &ceros), 1u);
    EXPECT_TRUE(ceros);
  }
  {
    const Borrados b;
    auto firmante = abrir_token(m.ruta().string(), 7, "0a01", bueno);
    ASSERT_TRUE(firmante) << fallo(firmante);
    EXPECT_EQ(Borrados::de("1234", &ceros), 0u) << "the signer keeps its copy while it lives";
    Borrados::modulo = &m;
    firmante->reset();
    Borrados::modulo = nullptr;
    EXPECT_EQ(Borrados::de("1234", &ceros), 1u);
    EXPECT_TRUE(ceros);
    // The signer's copy goes after it logged out and closed its session.
    EXPECT_TRUE(Borrados::vistos.back().llamadas.ends_with(" C_Logout C_CloseSession(3)"))
        << Borrados::vistos.back().llamadas;
    EXPECT_EQ(fallo(abrir_token(m.ruta().string(), 7, "0a01", malo)), "Pin: el PIN no es correcto");
    EXPECT_EQ(fallo(abrir_token(m.ruta().string(), 7, "ffff", bueno)),
              "SinClave: el archivo no trae una clave privada con su certificado");
    EXPECT_EQ(Borrados::de("98765", &ceros), 1u);
    EXPECT_TRUE(ceros);
    EXPECT_EQ(Borrados::de("1234", &ceros), 2u);
    EXPECT_TRUE(ceros);
  }
}

// What the signer asks of the token: the mechanism and data of each kind of key, the PIN again
// before every signature of a key that wants it, and the release in its order.
TEST(Pkcs11Firma, TheSignerAsksTheTokenInOrder) {
  const auto& pki = pruebas::pki();
  const auto digest = resumen_de("documento");
  const std::string hex_resumen = der::certificado::hex(digest);
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  m.ranura(3, "T");
  m.certificado("\x01", pki.certificado(Clase::Rsa2048));
  m.certificado("\x02", pki.certificado(Clase::P256));
  m.certificado("\x03", pki.certificado(Clase::P384));
  m.certificado("\x09", pki.sub());
  m.certificado("\x08", pki.raiz());
  m.clave("\x01");
  m.clave("\x02", true);
  m.clave("\x03");
  const std::string ruta = m.ruta().string();

  auto rsa = abrir_token(ruta, 3, "01", Secreto("1234"));
  ASSERT_TRUE(rsa) << fallo(rsa);
  EXPECT_FALSE((*rsa)->es_ec());
  EXPECT_FALSE((*rsa)->siempre_autenticar());
  EXPECT_EQ((*rsa)->cadena(), (std::vector<der::Bytes>{pki.sub(), pki.raiz()}));
  EXPECT_TRUE(std::ranges::equal((*rsa)->certificado(), pki.certificado(Clase::Rsa2048)));
  m.firma(repetir(256, 0x5a));
  const std::size_t antes = m.llamadas().size();
  auto firma = (*rsa)->firmar(digest);
  ASSERT_TRUE(firma) << fallo(firma);
  EXPECT_EQ(*firma, repetir(256, 0x5a));
  EXPECT_EQ(m.llamadas().substr(antes), " C_SignInit(rsa_pkcs,6) C_Sign(3031300d060960864801650304020105000420" +
                                            hex_resumen + ",null) C_Sign(3031300d060960864801650304020105000420" +
                                            hex_resumen + ",256)");
  rsa->reset();
  EXPECT_TRUE(m.llamadas().ends_with(",256) C_Logout C_CloseSession(1)")) << m.llamadas();

  // P-256 with the PIN on every signature; the raw signature comes out as DER.
  m.firma(unir({{0x80}, repetir(31, 1), {0, 0, 5}, repetir(29, 2)}));
  auto ec = abrir_token(ruta, 3, "02", Secreto("1234"));
  ASSERT_TRUE(ec) << fallo(ec);
  EXPECT_TRUE((*ec)->es_ec());
  EXPECT_TRUE((*ec)->siempre_autenticar());
  for (int vez = 0; vez < 2; ++vez) {
    const std::size_t desde = m.llamadas().size();
    firma = (*ec)->firmar(digest);
    ASSERT_TRUE(firma) << fallo(firma);
    EXPECT_EQ(*firma, *firma_ec_der(unir({{0x80}, repetir(31, 1), {0, 0, 5}, repetir(29, 2)})));
    EXPECT_EQ(m.llamadas().substr(desde), " C_SignInit(ecdsa,7) C_Login(contexto,4) C_Sign(" + hex_resumen +
                                              ",null) C_Sign(" + hex_resumen + ",64)");
  }
  // The PIN has been changed meanwhile; a signature the token refuses.
  m.pin("0000");
  EXPECT_EQ(fallo((*ec)->firmar(digest)), "Pin: el PIN no es correcto");
  m.pin("1234");
  m.responder("C_Sign", CKR_BUFFER_TOO_SMALL);
  EXPECT_TRUE((*ec)->firmar(digest)) << "a signature longer than announced is asked for again";
  m.responder("C_Sign", CKR_DEVICE_ERROR);
  EXPECT_EQ(fallo((*ec)->firmar(digest)),
            "Dispositivo: error del dispositivo: Function::Sign: PKCS11 error: CKR_DEVICE_ERROR");
  m.responder("C_SignInit", CKR_KEY_FUNCTION_NOT_PERMITTED);
  EXPECT_EQ(fallo((*ec)->firmar(digest)),
            "Dispositivo: error del dispositivo: Function::SignInit: PKCS11 error: CKR_KEY_FUNCTION_NOT_PERMITTED");
  ec->reset();

  // P-384: the same 32 bytes, 96 raw bytes back.
  m.firma(repetir(96, 0x33));
  auto p384 = abrir_token(ruta, 3, "03", Secreto("1234"));
  ASSERT_TRUE(p384) << fallo(p384);
  EXPECT_EQ(*(*p384)->firmar(digest), *firma_ec_der(repetir(96, 0x33)));
  EXPECT_NE(m.llamadas().find("C_SignInit(ecdsa,8) C_Sign(" + hex_resumen + ",null)"), std::string::npos);
}

TEST(Pkcs11Firma, WhatOpensNoSigner) {
  const auto& pki = pruebas::pki();
  CarpetaTemporal tmp;
  const ModuloPrueba m(tmp);
  m.ranura(3, "T");
  m.certificado("\xab", pki.certificado(Clase::P256));
  m.certificado("\x0c", pki.certificado(Clase::P384));
  m.certificado(std::nullopt, pki.certificado(Clase::Rsa2048));
  m.certificado("\x0e", pki.certificado(Clase::P521));
  m.certificado("\x09", pki.sub());
  m.clave("\xab");
  m.clave("\x0e");
  m.clave("\x09");
  const std::string ruta = m.ruta().string();
  const std::string sin_clave = "SinClave: el archivo no trae una clave privada con su certificado";
  struct Caso {
    std::string id;
    std::string esperado;
  };
  const Caso casos[] = {
      {"ab", "ok"},        {"AB", sin_clave},
      {"0c", sin_clave},  // a certificate without its key
      {"", sin_clave},    // never the object without an id
      {"ab00", sin_clave}, {"0e", "Algoritmo: algoritmo no soportado: curva EC no soportada"},
      {"09", "ok"},  // the key usage is not looked at here
  };
  for (const Caso& c : casos) {
    auto r = abrir_token(ruta, 3, c.id, Secreto("1234"));
    const std::string visto = r ? "ok" : fallo(r);
    if (c.esperado.starts_with("Algoritmo")) {
      EXPECT_TRUE(visto.starts_with("Algoritmo: ")) << c.id << ": " << visto;
    } else {
      EXPECT_EQ(visto, c.esperado) << c.id;
    }
    // Whatever the outcome, nothing stays open.
    r = std::unexpected(ErrorFirma(ErrorFirma::Caso::Cancelado));
    EXPECT_EQ(veces(m.llamadas(), "C_OpenSession("), veces(m.llamadas(), "C_CloseSession(")) << c.id;
  }
}

// SoftHSM2's token "Prueba uno" (fixtures/softhsm.hpp).
class Pkcs11SoftHsm : public ::testing::Test {
protected:
  Pkcs11SoftHsm() : hsm_(SoftHsm::proceso()), ranura_(hsm_.ranura(SoftHsm::kToken)) {}
  std::string nombre_de(const std::string& archivo) const {
    return der::certificado::describir_certificado(kiv_pdf_core::pruebas::leer(hsm_.archivo(archivo)))->nombre;
  }
  const SoftHsm& hsm_;
  std::uint64_t ranura_;
};

TEST_F(Pkcs11SoftHsm, TheSigningCertificatesOfTheToken) {
  const auto lista = certificados_token(pruebas::kSoftHsm, ranura_, Secreto(SoftHsm::kPin));
  ASSERT_TRUE(lista) << fallo(lista);
  std::multimap<std::string, std::string> vistos;
  for (const CertificadoToken& c : *lista) {
    EXPECT_EQ(c.ranura, ranura_);
    EXPECT_EQ(c.token, SoftHsm::kToken);
    vistos.emplace(c.id, c.info.nombre);
  }
  // The key-less certificate and the CA's are left out; the id written twice is listed twice.
  EXPECT_EQ(vistos, (std::multimap<std::string, std::string>{
                        {"0a", "Firma RSA"}, {"0b", "Firma EC"}, {"0b", "Firma EC"}, {"0d", "Firma siempre"}}));
  EXPECT_EQ(fallo(certificados_token(pruebas::kSoftHsm, ranura_, Secreto("9999"))), "Pin: el PIN no es correcto");
  EXPECT_EQ(fallo(certificados_token(pruebas::kSoftHsm, 4294967296ull, Secreto(SoftHsm::kPin))),
            "Dispositivo: error del dispositivo: Conversion between integers failed (number too large to fit in target "
            "type)");
}

// Each key signs a digest and the openssl tool checks the signature with the certificate's key;
// the key that wants its PIN every time signs twice.
TEST_F(Pkcs11SoftHsm, SignaturesThatOpensslAccepts) {
  CarpetaTemporal tmp;
  const auto digest = resumen_de("lo que se firma");
  kiv_pdf_core::pruebas::escribir(tmp / "resumen", std::string(digest.begin(), digest.end()));
  const auto ca = kiv_pdf_core::pruebas::leer(hsm_.archivo("ca.der"));
  struct Caso {
    const char* id;
    const char* archivo;
    bool ec;
    int firmas;
  };
  for (const Caso c : {Caso{"0a", "rsa", false, 1}, Caso{"0b", "ec", true, 1}, Caso{"0d", "siempre", true, 2}}) {
    auto firmante = abrir_token(pruebas::kSoftHsm, ranura_, c.id, Secreto(SoftHsm::kPin));
    ASSERT_TRUE(firmante) << c.id << ": " << fallo(firmante);
    EXPECT_EQ((*firmante)->es_ec(), c.ec) << c.id;
    EXPECT_EQ((*firmante)->siempre_autenticar(), c.firmas == 2) << c.id;
    EXPECT_TRUE(std::ranges::equal((*firmante)->certificado(),
                                   kiv_pdf_core::pruebas::leer(hsm_.archivo(std::string(c.archivo) + ".der"))))
        << c.id;
    EXPECT_EQ((*firmante)->cadena(), std::vector<der::Bytes>{ca}) << c.id;
    for (int vez = 0; vez < c.firmas; ++vez) {
      const auto firma = (*firmante)->firmar(digest);
      ASSERT_TRUE(firma) << c.id << ": " << fallo(firma);
      const fs::path archivo = tmp / (std::string(c.id) + "-" + std::to_string(vez) + ".sig");
      kiv_pdf_core::pruebas::escribir(archivo, std::string(firma->begin(), firma->end()));
      const auto o = kiv_pdf_core::pruebas::correr(
          "openssl pkeyutl -verify -pubin -inkey " +
          kiv_pdf_core::pruebas::comillas(hsm_.archivo(std::string(c.archivo) + ".pub.pem")) +
          " -pkeyopt digest:sha256 -in " + kiv_pdf_core::pruebas::comillas(tmp / "resumen") + " -sigfile " +
          kiv_pdf_core::pruebas::comillas(archivo));
      EXPECT_EQ(o.estado, 0) << c.id << " " << vez << ": " << o.salida;
      EXPECT_NE(o.salida.find("Signature Verified Successfully"), std::string::npos) << o.salida;
    }
  }
  const std::string sin_clave = "SinClave: el archivo no trae una clave privada con su certificado";
  EXPECT_EQ(fallo(abrir_token(pruebas::kSoftHsm, ranura_, "0A", Secreto(SoftHsm::kPin))), sin_clave);
  EXPECT_EQ(fallo(abrir_token(pruebas::kSoftHsm, ranura_, "0c", Secreto(SoftHsm::kPin))), sin_clave);
  EXPECT_EQ(fallo(abrir_token(pruebas::kSoftHsm, ranura_, "0a", Secreto("0000"))), "Pin: el PIN no es correcto");
}

}  // namespace
}  // namespace kiv_pdf_firma::firmantes::pkcs11
