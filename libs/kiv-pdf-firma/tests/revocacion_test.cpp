/*
 * Checks the lookup of revocation data for a certificate chain: which OCSP and CRL addresses are
 * asked and in what order, which answers are kept, and when stored data covers a chain. Request
 * bytes are compared with those of the openssl command, and answers come from that tool, from a
 * builder with chosen times or from files of the test PKI. In the fixture, usar() installs the
 * answers of a case, the lookup runs through a client that is led to the local server, and
 * servido() gives back the bytes sent, to be matched with those kept. The cases share one server,
 * so usar() must come before each lookup.
 */
#include "kiv_pdf_firma/cms/revocacion.hpp"

#include "fixtures/clientes_prueba.hpp"
#include "fixtures/respuestas_firma.hpp"
#include "fixtures/servidor_http.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

namespace kiv_pdf_firma {
namespace {

using namespace pruebas;
using der::Bytes;
using kiv_pdf_core::pruebas::CarpetaTemporal;

std::string texto(const Bytes& b) { return {b.begin(), b.end()}; }

// The serial number's content octets, as the tool prints it.
std::size_t largo_serie(const PkiServicios& p, std::string_view nombre) {
  const auto o = correr("openssl x509 -noout -serial -in " + comillas(p / (std::string(nombre) + ".pem")));
  EXPECT_EQ(o.estado, 0) << o.salida;
  // The tool prints "serial=0A1B" and a line break. The '=' is at 6 and the last digit at 10, so 4
  // characters are taken from position 7.
  const std::string hex = o.salida.substr(o.salida.find('=') + 1, o.salida.find_last_not_of("\n") - o.salida.find('='));
  // Two digits make an octet. A DER INTEGER is signed, so a first digit of 8 or more needs a
  // leading zero octet: 0A1B takes 2 octets, 9C01 takes 3.
  return hex.size() / 2 + (std::stoi(hex.substr(0, 1), nullptr, 16) >= 8 ? 1 : 0);
}

TEST(Revocacion, OurOcspRequestIsTheToolsByteForByte) {
  const PkiServicios& p = pki_servicios();
  CarpetaTemporal tmp;
  const std::string base(kServiciosPrueba);
  struct Caso {
    std::string_view cert, emisor;
    // The lists are complete because the recording client answers nothing, which sends the lookup
    // on to the next address.
    std::vector<std::string> pedidos;  // method and address of each request, in order
  };
  const Caso casos[] = {
      // The caIssuers address is not an OCSP one; the CRL comes after both OCSP addresses failed.
      {"firmante", "sub", {"POST " + base + "/ocsp/1", "POST " + base + "/ocsp/2", "GET " + base + "/crl/sub.crl"}},
      {"sub", "raiz", {"POST " + base + "/ocsp/raiz", "GET " + base + "/crl/raiz.crl"}},
      {"aleatorio", "sub", {"POST " + base + "/ocsp/1"}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.cert);
    ClienteGrabador cliente;
    // The certificate comes first and its issuer second; the request needs both, since it names
    // the issuer by hashes of its name and key.
    const Bytes cadena[] = {p.certificado(caso.cert), p.certificado(caso.emisor)};
    const auto datos = cms::revocacion::datos_revocacion(cliente, cadena);
    // Stops here on a mismatch, as the loop below indexes both lists by the same position.
    ASSERT_EQ(cliente.pedidos.size(), caso.pedidos.size());
    for (std::size_t i = 0; i < caso.pedidos.size(); ++i)
      EXPECT_EQ(cliente.pedidos[i].metodo + " " + cliente.pedidos[i].url, caso.pedidos[i]);
    const auto salida = tmp / "pedido.der";
    // Without -no_nonce the tool adds a random nonce, and no two requests would be equal.
    const auto o = correr("openssl ocsp -issuer " + comillas(p / (std::string(caso.emisor) + ".pem")) + " -cert " +
                          comillas(p / (std::string(caso.cert) + ".pem")) + " -no_nonce -reqout " + comillas(salida));
    ASSERT_EQ(o.estado, 0) << o.salida;
    const Bytes del_openssl = leer(salida);
    // The fixed part is 11 bytes of SHA-1 algorithm, 44 for two 20-byte hashes with their headers,
    // 2 for the serial's header and 10 for five SEQUENCE headers: 67. Only the serial's length
    // varies.
    EXPECT_EQ(del_openssl.size(), 67 + largo_serie(p, caso.cert));
    for (const auto& pedido : cliente.pedidos) {
      // CRLs are fetched with GET and carry no OCSP request. The POSTs of one case must have equal
      // bodies, because the request does not depend on the address.
      if (pedido.metodo != "POST") continue;
      EXPECT_EQ(pedido.tipo, "application/ocsp-request");
      EXPECT_EQ(pedido.cuerpo, del_openssl);
    }
  }
}

// Stored revocation data covers a certificate only when its issuer's key signed it, or the key of a
// responder that issuer named for OCSP signing: anyone can write the issuer's name. Whether the
// data says the certificate was revoked is not judged.
TEST(Revocacion, StoredDataCoversACertificateOnlyWhenItsIssuerSignedIt) {
  const auto& p = pki_servicios();
  CarpetaTemporal tmp;
  const auto pedido = correr("openssl ocsp -issuer " + comillas(p / "sub.pem") + " -cert " +
                             comillas(p / "firmante.pem") + " -no_nonce -reqout " + comillas(tmp / "pedido.der"));
  ASSERT_EQ(pedido.estado, 0) << pedido.salida;
  const Bytes consulta = kiv_pdf_core::pruebas::leer(tmp / "pedido.der");
  // The tool's answer for firmante, signed by `quien` and carrying its certificate.
  const auto ocsp = [&](const std::string& quien) {
    // The request, the index and the CA stay the same; what changes from one call to the next is
    // the signer and its key.
    const RespuestaHttp r =
        responder_ocsp_openssl(texto(consulta), tmp.ruta(), p / "index-sub-bueno.txt",
                               "-CA " + comillas(p / "sub.pem") + " -rsigner " + comillas(p / (quien + ".pem")) +
                                   " -rkey " + comillas(p / (quien + ".key")) + " -ndays 1");
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return Bytes(r.cuerpo.begin(), r.cuerpo.end());
  };
  Bytes rota = p.crl("sub");
  // A CRL ends with its signature, so changing the last byte breaks the signature and leaves the
  // list itself readable.
  rota.back() ^= 0x01;
  const Bytes raiz = p.crl("raiz");
  // With three certificates, sub needs data too. The root's CRL is therefore given in each case
  // that uses this chain, and the result turns on the data for firmante.
  const std::vector<Bytes> cadena = {p.certificado("firmante"), p.certificado("sub"), p.certificado("raiz")};
  struct Caso {
    const char* nombre;
    std::vector<Bytes> cadena, ocsps, crls;
    bool cubre;
  };
  // The CRL that lists the certificate still covers it, since coverage asks who signed the data
  // and not what it says. In the last case the CRL goes with the CA in the chain, yet the chain is
  // not covered.
  const Caso casos[] = {
      {"the CA's CRL", cadena, {}, {p.crl("sub"), raiz}, true},
      {"the CA's CRL listing the certificate", cadena, {}, {p.crl("sub-revocado"), raiz}, true},
      {"a CRL in the CA's name signed with another key", cadena, {}, {p.crl("sub-falsa"), raiz}, false},
      {"the CA's CRL with its signature broken", cadena, {}, {rota, raiz}, false},
      {"the CA's OCSP answer", cadena, {ocsp("sub")}, {raiz}, true},
      {"an answer of a responder the CA named", cadena, {ocsp("respondedor")}, {raiz}, true},
      {"an answer in the CA's name signed with another key", cadena, {ocsp("sub-falsa")}, {raiz}, false},
      {"an answer of a responder the other key named", cadena, {ocsp("respondedor-falso")}, {raiz}, false},
      {"an answer of a responder without OCSP signing", cadena, {ocsp("respondedor-sin-eku")}, {raiz}, false},
      {"a chain through the other key, with its own CRL",
       {p.certificado("firmante"), p.certificado("sub-falsa")},
       {},
       {p.crl("sub-falsa")},
       false},
  };
  // The function gets nothing but bytes, neither a client nor a clock, so it can judge only what
  // was stored.
  for (const Caso& c : casos) EXPECT_EQ(cms::revocacion::cubre_cadena(c.cadena, c.ocsps, c.crls), c.cubre) << c.nombre;
}

// A server of the tests in the place of the PKI's responders and CRL points: each address answers
// as the case in hand says, and what it served is kept.
class RevocacionServidor : public ::testing::Test {
protected:
  using Direccion = std::function<RespuestaHttp(const PedidoVisto&)>;

  // The lock is held while the answer is made, so requests are answered one at a time and usar()
  // cannot swap the table under a running answer. A path that is not in the table gets 404, which
  // the lookup takes as a failed address.
  RevocacionServidor()
      : servidor_([this](const PedidoVisto& p) {
          const std::lock_guard cerrojo(cerrojo_);
          const auto d = direcciones_.find(p.ruta);
          RespuestaHttp r = d != direcciones_.end() ? d->second(p) : RespuestaHttp{404, {}, ""};
          // Kept by path, and only for status 200. A second download from the same path replaces
          // the first.
          if (r.estado == 200) servido_[p.ruta] = r.cuerpo;
          return r;
        }) {}

  void usar(std::map<std::string, Direccion> direcciones) {
    const std::lock_guard cerrojo(cerrojo_);
    direcciones_ = std::move(direcciones);
    // Without this, a case could be matched against a body served in an earlier one.
    servido_.clear();
  }
  // A path that served nothing gives an empty string.
  std::string servido(const std::string& ruta) {
    const std::lock_guard cerrojo(cerrojo_);
    return servido_[ruta];
  }

  // `openssl ocsp` answering from an index, signed by `firmante` (its other options in `mas`).
  Direccion tool(std::string indice, std::string ca, std::string firmante, std::string mas = "") const {
    // The names are captured by value because the function runs later, when a request arrives and
    // the arguments of tool() are gone. The tool reads the request from the body, so one function
    // can answer for different certificates.
    return [this, indice, ca, firmante, mas](const PedidoVisto& p) {
      return responder_ocsp_openssl(p.cuerpo, tmp_.ruta(), pki_ / ("index-" + indice + ".txt"),
                                    "-CA " + comillas(pki_ / (ca + ".pem")) + " -rsigner " +
                                        comillas(pki_ / (firmante + ".pem")) + " -rkey " +
                                        comillas(pki_ / (firmante + ".key")) + " -ndays 1 " + mas);
    };
  }
  // The same body for any request, whatever it asks.
  static Direccion fija(const Bytes& cuerpo) {
    return [t = texto(cuerpo)](const PedidoVisto&) { return RespuestaHttp{200, {}, t}; };
  }
  static Direccion estado(int codigo) {
    return [codigo](const PedidoVisto&) { return RespuestaHttp{codigo, {}, ""}; };
  }
  Direccion crl(std::string nombre) const {
    return
        [this, nombre](const PedidoVisto&) { return servir_archivo(pki_ / (nombre + ".crl"), "application/pkix-crl"); };
  }
  // The answer with its last byte changed: for these, a byte of the signature.
  static Direccion rota(Direccion d) {
    return [d](const PedidoVisto& p) {
      RespuestaHttp r = d(p);
      // The signature comes last only when no certificates follow it. For that reason the OCSP
      // case that uses this passes -resp_no_certs. The body must not be empty.
      r.cuerpo.back() = static_cast<char>(r.cuerpo.back() ^ 0x01);
      return r;
    };
  }
  // An answer for firmante signed by sub unless told otherwise, built at the test's clock.
  OpcionesOcsp opciones() const {
    OpcionesOcsp o;
    o.certificado = pki_ / "firmante.pem";
    o.emisor = pki_ / "sub.pem";
    o.firmante = Identidad{pki_.ruta(), "sub"};
    // Valid from a minute ago until an hour ahead, so that a case is refused for the one field it
    // changes and not for its dates.
    o.desde = ahora_ - 60;
    o.hasta = ahora_ + 3600;
    return o;
  }

  CarpetaTemporal tmp_;
  const PkiServicios& pki_ = pki_servicios();
  std::mutex cerrojo_;
  std::map<std::string, Direccion> direcciones_;
  std::map<std::string, std::string> servido_;
  // Declared after the lock and the two maps its handler uses, so they exist before the first
  // request and outlive the server. cliente_ needs both red_ and this, and so comes after them.
  ServidorHttp servidor_;
  ClienteRed red_ = cms::red::agente_http();
  // Leads the addresses under kServiciosPrueba, which the certificates carry, to the local server.
  ClienteDesviado cliente_{red_, std::string(kServiciosPrueba), servidor_.url("")};
  // The clock of the lookups: the answers made at it are exactly as far off as the case says.
  const std::int64_t ahora_ = cms::revocacion::ahora();
};

TEST_F(RevocacionServidor, TheCasesOfALookup) {
  // The lookup reports certificates by name, not by file: F is expected for firmante and S for
  // sub.
  const std::string F = "Firmante de servicios", S = "AC de servicios", O = "Otro firmante";
  // Starts from a valid answer, applies the change and builds the bytes at once, while the table
  // of cases is being filled.
  const auto con = [&](std::function<void(OpcionesOcsp&)> cambiar) {
    OpcionesOcsp o = opciones();
    cambiar(o);
    return fija(respuesta_ocsp(o));
  };
  const Direccion raiz = tool("raiz", "raiz", "raiz");
  const Direccion sub = tool("sub-bueno", "sub", "sub");
  struct Caso {
    const char* nombre;
    std::vector<std::string> cadena;
    std::map<std::string, Direccion> direcciones;
    std::vector<std::string> pedidos;
    std::vector<std::string> ocsp;  // the addresses whose answers were kept, in order
    std::vector<std::string> crl;   // the CRLs kept, in order
    // A revoked certificate does have data, so it appears under `revocados` and not under
    // `sin_datos`.
    std::vector<std::string> sin_datos, revocados;
    // A delegated responder's certificate is added here, because without it the stored answer
    // could not be checked later.
    std::vector<std::string> certificados;  // after the input ones
  };
  // P1 and P2 are the OCSP addresses of firmante and GS its CRL; PR and GR are those of sub, whose
  // issuer is the root.
  const std::string P1 = "POST /ocsp/1", P2 = "POST /ocsp/2", PR = "POST /ocsp/raiz", GS = "GET /crl/sub.crl",
                    GR = "GET /crl/raiz.crl";
  // The short chain leaves out the root, so nothing can be asked about sub and S is listed without
  // data even when firmante is answered. The root at the end of the long chain is neither asked
  // about nor listed.
  const std::vector<std::string> cadena = {"firmante", "sub", "raiz"}, corta = {"firmante", "sub"};
  // Dates are allowed 300 s of clock difference, limit included: thisUpdate at ahora_ + 300 is
  // kept after one request, while at ahora_ + 301 the lookup goes on to the second address and the
  // CRL. The same holds for nextUpdate in the past. Two certificates under one CA fetch its CRL
  // twice, but it is kept once. A certificate whose issuer is not in the input causes no request.
  const Caso casos[] = {
      {"a chain answered by OCSP",
       cadena,
       {{"/ocsp/1", sub}, {"/ocsp/raiz", raiz}},
       {P1, PR},
       {"/ocsp/1", "/ocsp/raiz"},
       {},
       {},
       {},
       {}},
      {"an issuer missing from the input", {"firmante", "raiz"}, {{"/ocsp/1", sub}}, {}, {}, {}, {F}, {}, {}},
      {"the first address fails, the second answers",
       cadena,
       {{"/ocsp/1", estado(500)}, {"/ocsp/2", sub}, {"/crl/raiz.crl", crl("raiz")}},
       {P1, P2, PR, GR},
       {"/ocsp/2"},
       {"raiz"},
       {},
       {},
       {}},
      {"tryLater, then the second address",
       corta,
       {{"/ocsp/1", con([](OpcionesOcsp& o) { o.estado_respuesta = OCSP_RESPONSE_STATUS_TRYLATER; })},
        {"/ocsp/2", sub}},
       {P1, P2},
       {"/ocsp/2"},
       {},
       {S},
       {},
       {}},
      {"unknown leads to the CRL",
       corta,
       {{"/ocsp/1", tool("ajena", "sub", "sub")},
        {"/ocsp/2", tool("ajena", "sub", "sub")},
        {"/crl/sub.crl", crl("sub")}},
       {P1, P2, GS},
       {},
       {"sub"},
       {S},
       {},
       {}},
      {"thisUpdate 299 s ahead",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.desde = ahora_ + 299; })}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
      {"thisUpdate 300 s ahead",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.desde = ahora_ + 300; })}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
      {"thisUpdate 301 s ahead",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.desde = ahora_ + 301; })}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"nextUpdate 299 s past",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.hasta = ahora_ - 299; })}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
      {"nextUpdate 300 s past",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.hasta = ahora_ - 300; })}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
      {"nextUpdate 301 s past",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.hasta = ahora_ - 301; })}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"no nextUpdate",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.hasta.reset(); })}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
      {"a delegated responder, carried into the list",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "respondedor")}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {"respondedor"}},
      {"a delegated responder by its key",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "respondedor", "-resp_key_id")}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {"respondedor"}},
      {"the issuer by its key",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "sub", "-resp_key_id -resp_no_certs")}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
      {"a delegated responder without OCSPSigning",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "respondedor-sin-eku")}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"a delegated responder of another issuer",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "respondedor-ajeno")}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"a delegated responder under the issuer's name, not its key",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "respondedor-falso")}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"a delegated responder not carried",
       corta,
       {{"/ocsp/1", tool("sub-bueno", "sub", "respondedor", "-resp_no_certs")}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"the serial under another issuerKeyHash",
       corta,
       {{"/ocsp/1", con([&](OpcionesOcsp& o) { o.otra_clave = pki_ / "ajena.pem"; })}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"a broken OCSP signature",
       corta,
       {{"/ocsp/1", rota(tool("sub-bueno", "sub", "sub", "-resp_no_certs"))}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"revoked by OCSP",
       corta,
       {{"/ocsp/1", tool("sub-revocado", "sub", "sub")}, {"/crl/sub.crl", crl("sub")}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {F},
       {}},
      {"revoked by the CRL",
       corta,
       {{"/crl/sub.crl", crl("sub-revocado")}},
       {P1, P2, GS},
       {},
       {"sub-revocado"},
       {S},
       {F},
       {}},
      {"a CRL with a broken signature",
       corta,
       {{"/crl/sub.crl", rota(crl("sub"))}},
       {P1, P2, GS},
       {},
       {},
       {F, S},
       {},
       {}},
      {"a CRL of another issuer", corta, {{"/crl/sub.crl", crl("ajena")}}, {P1, P2, GS}, {}, {}, {F, S}, {}, {}},
      {"two certificates share a CRL",
       {"firmante", "otro", "sub", "raiz"},
       {{"/crl/sub.crl", crl("sub")}, {"/ocsp/raiz", raiz}},
       {P1, P2, GS, GS, PR},
       {"/ocsp/raiz"},
       {"sub"},
       {},
       {},
       {}},
      {"every address unreachable", cadena, {}, {P1, P2, GS, PR, GR}, {}, {}, {F, S}, {}, {}},
      {"an input that is no certificate",
       {"ninguno", "firmante", "sub"},
       {{"/ocsp/1", sub}},
       {P1},
       {"/ocsp/1"},
       {},
       {S},
       {},
       {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    usar(caso.direcciones);
    // The server's list of requests grows over the cases, so those of this one start at the
    // present size.
    const std::size_t vistos = servidor_.pedidos().size();
    std::vector<Bytes> entrada;
    // The bytes 30 00 are an empty SEQUENCE: correct DER, but no certificate.
    for (const std::string& n : caso.cadena)
      entrada.push_back(n == "ninguno" ? Bytes{0x30, 0x00} : pki_.certificado(n));
    // The clock is frozen at the value the answers were built from, so the 300 s limits are exact
    // however long the earlier cases took.
    const auto datos = cms::revocacion::datos_revocacion(cliente_, entrada, [&] { return ahora_; });

    std::vector<std::string> pedidos;
    const auto todos = servidor_.pedidos();
    for (std::size_t i = vistos; i < todos.size(); ++i) pedidos.push_back(todos[i].metodo + " " + todos[i].ruta);
    EXPECT_EQ(pedidos, caso.pedidos);
    std::vector<std::string> ocsp, esperado_ocsp;
    for (const Bytes& r : datos.ocsp) ocsp.push_back(texto(r));
    // The expected answers are the bytes the server sent, since the tool's signed answers cannot
    // be known beforehand.
    for (const std::string& ruta : caso.ocsp) esperado_ocsp.push_back(servido(ruta));
    EXPECT_EQ(ocsp.size(), esperado_ocsp.size());
    // Compared as a bool so that a failure does not print binary data; the sizes are checked apart
    // to give a readable hint.
    EXPECT_TRUE(ocsp == esperado_ocsp) << "the OCSP answers are not those served";
    std::vector<Bytes> crl;
    // Named by PKI file and not by address, because /crl/sub.crl serves a different list in some
    // cases.
    for (const std::string& n : caso.crl) crl.push_back(pki_.crl(n));
    EXPECT_EQ(datos.crl.size(), crl.size());
    EXPECT_TRUE(datos.crl == crl) << "the CRLs are not those served";
    EXPECT_EQ(datos.sin_datos, caso.sin_datos);
    EXPECT_EQ(datos.revocados, caso.revocados);
    // The input comes back whole and in order, even the entry that is no certificate, followed by
    // the responders' certificates.
    std::vector<Bytes> certificados = entrada;
    for (const std::string& n : caso.certificados) certificados.push_back(pki_.certificado(n));
    EXPECT_EQ(datos.certificados.size(), certificados.size());
    EXPECT_TRUE(datos.certificados == certificados) << "the certificates for the store differ";
  }
}

}  // namespace
}  // namespace kiv_pdf_firma
