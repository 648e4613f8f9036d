/*
 * Tests time stamping from the bytes of the request to the token inside a signature. A local TSA
 * answers through the function last given to usar(): the openssl tool, the tool fed with a request
 * altered through Consulta, or an answer put together here. pedir_sello() must give back the token
 * of a good answer unchanged, or the expected cause and text of a failure. agregar_sello() then
 * places the token among the unsigned attributes, or leaves the signature as it was when it fails.
 * The tool's own verification and printout serve as a second opinion.
 */
#include "kiv_pdf_firma/cms/sello.hpp"

#include "fixtures/clientes_prueba.hpp"
#include "fixtures/respuestas_firma.hpp"
#include "fixtures/servidor_http.hpp"
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <functional>
#include <mutex>
#include <set>

namespace kiv_pdf_firma {
namespace {

using namespace pruebas;
using der::Bytes;
using der::Vista;
using kiv_pdf_core::pruebas::CarpetaTemporal;
namespace et = der::etiqueta;

Bytes sha256(Vista datos) {
  Bytes d(SHA256_DIGEST_LENGTH);
  SHA256(datos.data(), datos.size(), d.data());
  return d;
}

// HTTP bodies are strings and DER is Bytes; these two copy from one to the other and keep zero
// bytes.
std::string texto(Vista b) { return {b.begin(), b.end()}; }
Bytes bytes(std::string_view t) { return {t.begin(), t.end()}; }

constexpr std::uint8_t kOidSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
// Only the content octets, without tag and length, which is the form Consulta::alg holds.
constexpr std::uint8_t kOidSha3_256[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x08};

// The parts of a TimeStampReq as a TSA reads them.
struct Consulta {
  Bytes alg, imprint;
  // Without a value, der() leaves the field out of the request.
  std::optional<Bytes> nonce;
  // Not read from the request by de(), which leaves it true. A test sets it to false to get a
  // token without the TSA's certificate.
  bool con_certificado = true;

  // Reads by position: version, imprint, nonce. That fits our own requests, which have no policy
  // between imprint and nonce; in a request with one, the third child would be something else. The
  // contents are copied, so the result does not depend on `entrada`.
  static Consulta de(const std::string& der_consulta) {
    const Bytes entrada = bytes(der_consulta);
    auto raiz = der::decodificar(entrada);
    EXPECT_TRUE(raiz);
    const der::Elemento& huella = raiz->hijos.at(1);
    Consulta c{Bytes(huella.hijos.at(0).hijos.at(0).contenido.begin(), huella.hijos.at(0).hijos.at(0).contenido.end()),
               Bytes(huella.hijos.at(1).contenido.begin(), huella.hijos.at(1).contenido.end())};
    const der::Elemento& nonce = raiz->hijos.at(2);
    c.nonce = Bytes(nonce.contenido.begin(), nonce.contenido.end());
    return c;
  }

  // Builds the request again after a test has changed it. Unchanged, it gives an equivalent
  // request; an empty Bytes adds nothing to the sequence, which is how the optional fields are
  // dropped.
  std::string der() const {
    const Bytes huella = der::secuencia({der::secuencia({der::oid(alg), der::nulo()}), der::octetos(imprint)});
    const Bytes n = nonce ? der::tlv(et::kEntero, *nonce) : Bytes{};
    // The DER form of BOOLEAN TRUE. The field is false by default, so DER leaves it out instead of
    // writing FALSE.
    const Bytes pide = con_certificado ? Bytes{0x01, 0x01, 0xFF} : Bytes{};
    return texto(der::secuencia({der::entero(1), huella, n, pide}));
  }
};

// A TSTInfo of our own for tokens the tool will not sign.
Bytes tstinfo(const Consulta& c) {
  const std::uint8_t politica[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8D, 0x1F, 0x01};
  const Bytes huella = der::secuencia({der::secuencia({der::oid(c.alg), der::nulo()}), der::octetos(c.imprint)});
  const Bytes hora = der::tlv(et::kGeneralizada, bytes("20260102030405Z"));
  // The order is fixed by the TSTInfo type: version, policy, imprint, serial, time and, if there
  // is one, the nonce. The imprint and nonce come from the request, so a token built on this fails
  // only for what its case changes; serial 7 and the time are constants.
  return der::secuencia({der::entero(1), der::oid(politica), huella, der::entero(7), hora,
                         c.nonce ? der::tlv(et::kEntero, *c.nonce) : Bytes{}});
}

// The token of a TimeStampResp.
Bytes token_de(const std::string& respuesta) {
  // The answer is a status followed by an optional token, so two children mean that there is one.
  // Encoding the second child again gives the served bytes, since DER has a single encoding for a
  // value. Otherwise the failure is recorded and the result is empty.
  const Bytes entrada = bytes(respuesta);
  auto raiz = der::decodificar(entrada);
  EXPECT_TRUE(raiz && raiz->hijos.size() == 2) << "the answer carries no token";
  return raiz && raiz->hijos.size() == 2 ? der::codificar(raiz->hijos[1]) : Bytes{};
}

// Our time-stamp requests answered by a TSA of the tests: `openssl ts -reply`, or what the test
// makes of the request.
class SelloServidor : public ::testing::Test {
protected:
  using Tsa = std::function<RespuestaHttp(const std::string& consulta)>;

  // Until usar() is called the answer is 404. The lock keeps usar() from replacing the function
  // while it is answering.
  SelloServidor()
      : servidor_([this](const PedidoVisto& p) {
          const std::lock_guard cerrojo(cerrojo_);
          return tsa_ ? tsa_(p.cuerpo) : RespuestaHttp{404, {}, ""};
        }) {}

  void usar(Tsa tsa) {
    const std::lock_guard cerrojo(cerrojo_);
    tsa_ = std::move(tsa);
  }
  // The tool's answer to a request.
  RespuestaHttp openssl(const std::string& consulta) const {
    return sellar_con_openssl(consulta, tmp_.ruta(), config_);
  }
  Identidad identidad(std::string nombre) const { return {pki_.ruta(), std::move(nombre)}; }
  std::string url() const { return servidor_.url("/tsa"); }

  // A signature under construction, from the shared test PKI's P-256 signer, over `documento`.
  cms::cades::SignedData firma(std::string_view documento) const {
    auto f = firmantes::p12::abrir_p12(leer(pki().p12(Clase::P256)), contrasena());
    EXPECT_TRUE(f);
    const Bytes d = sha256(bytes(documento));
    // The span has a fixed size of 32, which a SHA-256 digest fills exactly.
    auto sd = cms::cades::atributos_firmados(**f, std::span<const std::uint8_t, 32>(d.data(), 32));
    EXPECT_TRUE(sd);
    return std::move(*sd);
  }

  CarpetaTemporal tmp_;
  std::mutex cerrojo_;
  Tsa tsa_;
  // Declared after the lock and the function its handler uses, so both exist before the first
  // request and outlive the server.
  ServidorHttp servidor_;
  // The PKI of the TSA. The document's signer comes from the other one, pki(), so the two
  // signatures lead to different roots.
  const PkiServicios& pki_ = pki_servicios();
  // Written into tmp_ with the help of pki_, so both have to be declared above it.
  const std::filesystem::path config_ = pki_.configuracion_tsa(tmp_.ruta());
  ClienteRed cliente_ = cms::red::agente_http();
};

TEST(Sello, TheRequestIsFixedButForTheImprintAndTheNonce) {
  ClienteGrabador cliente;
  const Bytes firma = bytes("el valor de una firma");
  // The recording client fails each request, so pedir_sello() returns the network error and the
  // request stays on record.
  for (int i = 0; i < 256; ++i) {
    const auto r = cms::sello::pedir_sello(cliente, "http://tsa.invalid/", firma);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "error de red: sin red");
  }
  // SEQUENCE (67) { INTEGER 1, messageImprint (49) { SHA-256 with NULL, OCTET STRING (32) }, nonce
  // INTEGER (8), BOOLEAN TRUE }.
  Bytes cabeza = de_hex("30430201013031300D060960864801650304020105000420");
  const Bytes imprint = sha256(firma);
  cabeza.insert(cabeza.end(), imprint.begin(), imprint.end());
  cabeza.insert(cabeza.end(), {0x02, 0x08});
  const Bytes cola = {0x01, 0x01, 0xFF};
  std::set<Bytes> nonces;
  std::set<std::uint8_t> primeros;
  for (const auto& p : cliente.pedidos) {
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.url, "http://tsa.invalid/");
    EXPECT_EQ(p.tipo, "application/timestamp-query");
    // 2 bytes of outer header and 67 of content. By position: 24 fixed bytes, 32 of imprint and 2
    // of nonce header make the first 58, the nonce fills 58 to 65, and 3 bytes close the request.
    ASSERT_EQ(p.cuerpo.size(), 69u);
    EXPECT_EQ(Bytes(p.cuerpo.begin(), p.cuerpo.begin() + 58), cabeza);
    EXPECT_EQ(Bytes(p.cuerpo.begin() + 66, p.cuerpo.end()), cola);
    const std::uint8_t primero = p.cuerpo[58];
    // An odd first byte is not zero, and one up to 0x7F has its top bit clear. DER would drop a
    // leading zero byte or put one before a set top bit; with neither, the nonce takes 8 octets
    // each time and the length stays at 69.
    EXPECT_EQ(primero % 2, 1) << int{primero};
    EXPECT_LE(primero, 0x7F);
    nonces.emplace(p.cuerpo.begin() + 58, p.cuerpo.begin() + 66);
    primeros.insert(primero);
  }
  // A nonce that came up twice would leave fewer than 256 in the set.
  EXPECT_EQ(nonces.size(), 256u);
  // 256 draws over the 64 possible first bytes: a fixed or narrowed byte would show here.
  EXPECT_GT(primeros.size(), 40u);
}

TEST_F(SelloServidor, AGrantedTokenIsAttachedAndPassesOpensslVerify) {
  usar([&](const std::string& c) { return openssl(c); });
  const std::string documento = "un documento firmado con sello de tiempo";
  cms::cades::SignedData sd = firma(documento);
  // What gets stamped is the signature value, not the document.
  const auto token = cms::sello::pedir_sello(cliente_, url(), sd.firmante.firma);
  ASSERT_TRUE(token) << token.error().mensaje();
  const auto pedidos = servidor_.pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].cuerpo.size(), 69u);

  ASSERT_TRUE(cms::sello::agregar_sello(sd, *token));
  const auto cms = cms::cades::codificar_cms(sd);
  ASSERT_TRUE(cms);
  // Read back from the encoded bytes, so this covers both the writing and the reading of the
  // attribute.
  const auto leido = cms::cades::leer_signed_data(*cms);
  ASSERT_TRUE(leido && leido->sello);
  EXPECT_EQ(*leido->sello, *token);

  // The token taken back out of the signature is the TSA's over the signature value, and the
  // signature around it still verifies.
  tmp_.archivo("token.der", *leido->sello);
  tmp_.archivo("firma.der", *cms);
  tmp_.archivo("documento.txt", bytes(documento));
  // With -token_in the tool expects the bare token and not a whole answer. The digest is taken
  // here over the signature value, apart from the one the library sent.
  const auto verificado = correr("openssl ts -verify -token_in -in " + comillas(tmp_ / "token.der") + " -digest " +
                                 der::certificado::hex(sha256(sd.firmante.firma)) + " -CAfile " +
                                 comillas(pki_ / "raiz.pem") + " -untrusted " + comillas(pki_ / "sub.pem"));
  EXPECT_EQ(verificado.estado, 0) << verificado.salida;
  EXPECT_NE(verificado.salida.find("Verification: OK"), std::string::npos) << verificado.salida;
  // The content is detached, so the document is passed separately, and -binary keeps the tool from
  // changing its line endings. The root is that of the signer's PKI, not of the TSA's.
  const auto cms_bien = correr("openssl cms -verify -binary -inform DER -in " + comillas(tmp_ / "firma.der") +
                               " -content " + comillas(tmp_ / "documento.txt") + " -CAfile " +
                               comillas(pki() / "raiz.pem") + " -purpose any -out /dev/null");
  EXPECT_EQ(cms_bien.estado, 0) << cms_bien.salida;

  // What we read of the TSTInfo is what the tool reads.
  const auto sello = cms::sello::comprobar_sello(*token);
  ASSERT_TRUE(sello) << sello.error().mensaje();
  const auto visto = correr("openssl ts -reply -token_in -in " + comillas(tmp_ / "token.der") + " -text");
  ASSERT_EQ(visto.estado, 0) << visto.salida;
  const cms::sello::Hora& h = sello->tst.hora;
  char hora[32];
  // The tool prints the time followed by the year, as in "03:04:05 2026". The month and day before
  // them are not compared.
  std::snprintf(hora, sizeof hora, "%02u:%02u:%02u %u", unsigned{h.hora}, unsigned{h.minuto}, unsigned{h.segundo},
                unsigned{h.anio});
  // The tool prints upper case digits. The cast to unsigned char is needed because toupper() is
  // undefined for negative values.
  const auto hex = [](const Bytes& b) {
    std::string t = der::certificado::hex(b);
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  // Policy, time, serial and nonce come from our own reading; the lines on hash and ordering are
  // fixed texts that describe the tool's token.
  const std::string lineas[] = {"Policy OID: " + der::oid_texto(sello->tst.politica),
                                hora,
                                "Hash Algorithm: sha256",
                                "Ordering: yes",
                                "Serial number: 0x" + hex(sello->tst.serie),
                                "Nonce: 0x" + hex(*sello->tst.nonce)};
  for (const std::string& linea : lineas)
    EXPECT_NE(visto.salida.find(linea), std::string::npos) << linea << "\n" << visto.salida;
  EXPECT_TRUE(sello->tst.tsa && sello->tst.precision);
}

// Answers that are accepted: granted, granted with modifications, and an imprint labelled with
// another algorithm that carries the same 32 bytes (the label is not compared).
TEST_F(SelloServidor, GrantedAnswersThatPass) {
  struct Caso {
    const char* nombre;
    Tsa tsa;
  };
  // The second case takes the tool's token and wraps it in an answer with status 1. The third
  // changes the algorithm on the way to the TSA, so the token is correctly signed but labelled
  // differently from what we asked.
  const Caso casos[] = {
      {"granted", [&](const std::string& c) { return openssl(c); }},
      {"grantedWithMods",
       [&](const std::string& c) {
         const auto r = openssl(c);
         return RespuestaHttp{200, {}, texto(respuesta_tsa(1, std::nullopt, token_de(r.cuerpo)))};
       }},
      {"imprint under SHA3-256",
       [&](const std::string& c) {
         Consulta otra = Consulta::de(c);
         otra.alg.assign(std::begin(kOidSha3_256), std::end(kOidSha3_256));
         return openssl(otra.der());
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    std::string servido;
    // The function refers to `caso` and `servido` of this turn, so each turn has to install its
    // own before asking. `servido` is read once pedir_sello() has returned, when the answer is
    // already complete.
    usar([&](const std::string& c) {
      auto r = caso.tsa(c);
      servido = r.cuerpo;
      return r;
    });
    const auto token = cms::sello::pedir_sello(cliente_, url(), bytes("firma"));
    ASSERT_TRUE(token) << token.error().mensaje();
    EXPECT_EQ(*token, token_de(servido));
  }
}

TEST_F(SelloServidor, EachFailureHasItsText) {
  // A well-formed ContentInfo of another type, so decoding succeeds and the refusal comes from the
  // type.
  const Bytes data_info = der::secuencia({der::oid(Bytes{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}),
                                          der::tlv(et::contexto(0), der::octetos(bytes("x")))});
  // Changes the request between our client and the tool. The TSA then signs a proper token for a
  // question we did not ask, and only the comparison with our own request can tell.
  const auto con = [&](std::function<void(Consulta&)> cambiar) {
    return [&, cambiar](const std::string& c) {
      Consulta q = Consulta::de(c);
      cambiar(q);
      return openssl(q.der());
    };
  };
  // Signs our own TSTInfo with the chosen identity and options. Name and options are captured by
  // value, because the function is used after this call has ended.
  const auto firmado = [&](std::string nombre, OpcionesToken opciones) {
    return [&, nombre, opciones](const std::string& c) {
      return RespuestaHttp{
          200,
          {},
          texto(respuesta_tsa(0, std::nullopt, firmar_tstinfo(tstinfo(Consulta::de(c)), identidad(nombre), opciones)))};
    };
  };
  const auto fija = [](Bytes cuerpo) {
    return [cuerpo](const std::string&) { return RespuestaHttp{200, {}, texto(cuerpo)}; };
  };
  // The text in front of the messages about the answer. The failed HTTP status and the unknown
  // digest are reported without it.
  const std::string s = "el sello de tiempo no es válido: ";
  using K = ErrorFirma::Causa;
  struct Caso {
    const char* nombre;
    ErrorFirma::Causa causa;
    Tsa tsa;
    std::string esperado;
    bool prefijo = false;  // the text goes on with the decoder's description
  };
  // Cases with two faults fix the order of the checks: a wrong imprint without nonce reports the
  // imprint, and a missing nonce without certificate reports the nonce. So the imprint comes
  // first, then the nonce, then the TSA's certificate. The nonce with a byte added at its end
  // shows that the whole length is compared, and the refusals show how quotes, backslashes and
  // line breaks in the TSA's texts are escaped.
  const Caso casos[] = {
      {"http status 500", K::Http,
       [](const std::string&) {
         return RespuestaHttp{500, {}, "fallo"};
       },
       "error de red: http status: 500"},
      {"an HTML page", K::RespuestaIlegible,
       [](const std::string&) {
         return RespuestaHttp{200, {{"Content-Type", "text/html"}}, "<html><body>no</body></html>"};
       },
       s + "respuesta ilegible: ", true},
      {"a byte after the answer", K::RespuestaIlegible,
       [&](const std::string& c) {
         auto r = openssl(c);
         r.cuerpo += '\0';
         return r;
       },
       s + "respuesta ilegible: bytes sobrantes at DER byte ", true},
      {"refused with a text", K::Rechazado,
       fija(respuesta_tsa(2, std::vector<std::string>{"pedido \"malo\""}, std::nullopt, true)),
       s + R"(la TSA rechazó el pedido (2) [Utf8String("pedido \"malo\"")])"},
      {"refused with two texts", K::Rechazado, fija(respuesta_tsa(2, std::vector<std::string>{"uno", "dos\\\n"})),
       s + R"(la TSA rechazó el pedido (2) [Utf8String("uno"), Utf8String("dos\\\n")])"},
      {"refused without text", K::Rechazado, fija(respuesta_tsa(2)), s + "la TSA rechazó el pedido (2) "},
      {"revocation warning, failInfo only", K::Rechazado, fija(respuesta_tsa(5, std::nullopt, std::nullopt, true)),
       s + "la TSA rechazó el pedido (5) "},
      {"granted without token", K::SinToken, fija(respuesta_tsa(0)), s + "sin token"},
      {"grantedWithMods without token", K::SinToken, fija(respuesta_tsa(1)), s + "sin token"},
      {"a token that is not signed data", K::RespuestaIlegible, fija(respuesta_tsa(0, std::nullopt, data_info)),
       s + "formato no reconocido: no es un SignedData"},
      {"a token without its TSTInfo", K::RespuestaIlegible, firmado("tsa", {.con_contenido = false}),
       s + "sin TSTInfo"},
      {"a TSTInfo of the wrong shape", K::RespuestaIlegible,
       [&](const std::string&) {
         return RespuestaHttp{
             200, {}, texto(respuesta_tsa(0, std::nullopt, firmar_tstinfo(der::entero(1), identidad("tsa"))))};
       },
       s + "estructura inesperada at DER byte 0"},
      {"another imprint", K::Huella, con([](Consulta& q) { q.imprint[0] ^= 1; }),
       s + "el sello no corresponde a la firma"},
      {"another imprint and no nonce", K::Huella, con([](Consulta& q) {
         q.imprint[0] ^= 1;
         q.nonce.reset();
       }),
       s + "el sello no corresponde a la firma"},
      {"no nonce", K::Nonce, con([](Consulta& q) { q.nonce.reset(); }), s + "nonce distinto"},
      {"another nonce", K::Nonce, con([](Consulta& q) { q.nonce->back() ^= 1; }), s + "nonce distinto"},
      {"a longer nonce", K::Nonce, con([](Consulta& q) { q.nonce->push_back(0); }), s + "nonce distinto"},
      {"no nonce and no certificate", K::Nonce, con([](Consulta& q) {
         q.nonce.reset();
         q.con_certificado = false;
       }),
       s + "nonce distinto"},
      {"no certificate in the token", K::UsoTsa, con([](Consulta& q) { q.con_certificado = false; }),
       s + "el certificado de la TSA no es de sellado de tiempo"},
      {"a TSA certificate without time stamping", K::UsoTsa, firmado("tsa-sin-eku", {}),
       s + "el certificado de la TSA no es de sellado de tiempo"},
      {"a broken TSA signature", K::FirmaTsa,
       [&](const std::string& c) {
         auto r = openssl(c);
         r.cuerpo.back() ^= 0x01;
         return r;
       },
       s + "la firma de la TSA no es válida"},
      {"a digest we do not know", K::AlgoritmoResumen, firmado("tsa", {.resumen = EVP_sha224()}),
       "algoritmo no soportado: resumen 2.16.840.1.101.3.4.2.4"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    usar(caso.tsa);
    const auto r = cms::sello::pedir_sello(cliente_, url(), bytes("firma"));
    // Stops the test here, as error() is read below and exists only on failure.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().causa(), caso.causa) << r.error().nombre_causa();
    const std::string mensaje = r.error().mensaje();
    // The decoder's wording is left open here, but the text must still name a byte position.
    if (caso.prefijo) {
      EXPECT_EQ(mensaje.substr(0, caso.esperado.size()), caso.esperado) << mensaje;
      EXPECT_NE(mensaje.find(" at DER byte "), std::string::npos) << mensaje;
    } else {
      EXPECT_EQ(mensaje, caso.esperado);
    }
  }
}

TEST_F(SelloServidor, AttachingKeepsTheOtherAttributesInDerOrder) {
  usar([&](const std::string& c) { return openssl(c); });
  cms::cades::SignedData sd = firma("documento");
  const auto token = cms::sello::pedir_sello(cliente_, url(), sd.firmante.firma);
  ASSERT_TRUE(token) << token.error().mensaje();
  // One attribute shorter than the token's, one longer: the new one lands between them.
  const std::uint8_t tipo[] = {0x2A, 0x03, 0x04};
  const Bytes corto = cms::cades::atributo(tipo, der::octetos(bytes("corto")));
  // The 100 extra bytes outweigh the shorter OID of this type, so this attribute stays longer than
  // the token's whatever the token's size.
  const Bytes largo = cms::cades::atributo(tipo, der::octetos(Bytes(token->size() + 100, 0x55)));
  der::Conjunto previos;
  // The longer one goes in first, so the final order can only come from sorting. DER orders a SET
  // OF by its encoded bytes, and since these start with tag and length, the shorter attribute
  // comes first here.
  ASSERT_TRUE(previos.insertar(largo));
  ASSERT_TRUE(previos.insertar(corto));
  sd.firmante.atributos_sin_firmar = previos;
  ASSERT_TRUE(cms::sello::agregar_sello(sd, *token));
  const Bytes nuevo = cms::cades::atributo(der::oids::kTimeStampToken, *token);
  // The expected attribute is built apart from agregar_sello(), so this checks its bytes as well
  // as its place.
  EXPECT_EQ(sd.firmante.atributos_sin_firmar->elementos(), (std::vector<Bytes>{corto, nuevo, largo}));
}

TEST_F(SelloServidor, AFailedAttachLeavesTheSignedDataAsItWas) {
  usar([&](const std::string& c) { return openssl(c); });
  cms::cades::SignedData sd = firma("documento");
  const auto token = cms::sello::pedir_sello(cliente_, url(), sd.firmante.firma);
  ASSERT_TRUE(token) << token.error().mensaje();
  // This first attach must succeed: it puts the token in the set, which makes the repeated token
  // in the cases a duplicate.
  ASSERT_TRUE(cms::sello::agregar_sello(sd, *token));
  // Taken after the successful attach, so a failed one must leave the stamped signature as it is
  // and not take the earlier token away.
  const Bytes antes = *cms::cades::codificar_cms(sd);
  Bytes con_cola = *token;
  con_cola.push_back(0);
  struct Caso {
    const char* nombre;
    Bytes token;
    std::string esperado;
  };
  // The reported position is where reading stopped: just past the token for the extra byte, and 0
  // when there is nothing to read.
  const Caso casos[] = {
      {"the same token again", *token, "formato no reconocido: elemento repetido en un SET OF"},
      {"bytes after the token", con_cola,
       "formato no reconocido: bytes sobrantes at DER byte " + std::to_string(token->size())},
      {"nothing", {}, "formato no reconocido: datos truncados at DER byte 0"},
  };
  // The cases run on the same `sd`, so a failed attach that left something behind would show at
  // once in the comparison at the end of its turn.
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto r = cms::sello::agregar_sello(sd, caso.token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Formato);
    EXPECT_EQ(r.error().causa(), ErrorFirma::Causa::Der);
    EXPECT_EQ(r.error().mensaje(), caso.esperado);
    EXPECT_EQ(*cms::cades::codificar_cms(sd), antes);
  }
}

}  // namespace
}  // namespace kiv_pdf_firma
