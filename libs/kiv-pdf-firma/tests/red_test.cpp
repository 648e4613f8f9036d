#include "kiv_pdf_firma/cms/red.hpp"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <string>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/servidor_http.hpp"

namespace kiv_pdf_firma {
namespace {

using pruebas::PedidoVisto;
using pruebas::RespuestaHttp;
using pruebas::ServidorHttp;

std::string texto(const Cuerpo& c) { return {c.begin(), c.end()}; }

// What a request gave: the body as text, or the displayed error.
std::string desenlace(const std::expected<Cuerpo, ErrorFirma>& r) {
  if (r) return "body:" + texto(*r);
  return "error:" + std::string(r.error().nombre()) + "/" + r.error().nombre_causa() + ":" + r.error().mensaje();
}

// Detached pool threads may still be ending, each freeing its own OpenSSL state, while the
// process runs its exit handlers: OpenSSL must not tear its state down under them. A handler
// registered before the start-up set-up runs after every later one, and finds OpenSSL still up.
TEST(Red, OpenSslOutlivesTheExitHandlers) {
  // A fresh process of its own: this one has long used OpenSSL.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1 ? 0 : 3); });
        cms::red::iniciar();
        unsigned char resumen[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>("x"), 1, resumen);
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Red, AddressesAreCheckedByTheirSchemeOnly) {
  struct Caso {
    std::string url;
    bool valida;
  };
  const Caso casos[] = {
      {"http://tsa.example/", true},
      {"https://tsa.example/", true},
      {"HTTPS://tsa.example/", true},
      {"Http://tsa.example/", true},
      {"http://", true},
      {"https://", true},
      {"http:/", false},
      {"https:/", false},
      {" http://tsa.example/", false},
      {"ftp://tsa.example/", false},
      {"file:///etc/passwd", false},
      {"", false},
      {"httpx://tsa.example/", false},
      {"hTtP\xC3\xA9://x", false},
  };
  for (const Caso& c : casos) {
    const auto r = cms::red::comprobar_url(c.url);
    EXPECT_EQ(r.has_value(), c.valida) << '"' << c.url << '"';
    if (!r) {
      EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Red);
      EXPECT_EQ(r.error().causa(), ErrorFirma::Causa::Direccion);
      EXPECT_EQ(r.error().mensaje(), "error de red: dirección no válida: " + c.url);
    }
  }
}

// SinRed refuses without looking at the address, and nothing reaches a server.
TEST(Red, WithoutNetworkNothingIsSent) {
  ServidorHttp servidor([](const PedidoVisto&) { return RespuestaHttp{}; });
  SinRed sin_red;
  const std::string cuerpo = "x";
  for (const std::string url :
       {servidor.url("/"), std::string("ftp://x/"), std::string(""), std::string(" http://a")}) {
    EXPECT_EQ(desenlace(sin_red.get(url)), "error:Red/NoPermitida:error de red: conexión no permitida: " + url);
    EXPECT_EQ(desenlace(sin_red.post(url, "application/ocsp-request",
                                     {reinterpret_cast<const std::uint8_t*>(cuerpo.data()), 1})),
              "error:Red/NoPermitida:error de red: conexión no permitida: " + url);
  }
  EXPECT_TRUE(servidor.pedidos().empty());
}

RespuestaHttp responder(const PedidoVisto& p, const std::string& base) {
  if (p.ruta == "/eco") return {200, {{"Content-Type", "application/octet-stream"}}, "eco:" + p.cuerpo};
  if (p.ruta == "/500") return {500, {}, "fallo"};
  if (p.ruta == "/404") return {404, {}, "<html>no</html>"};
  if (p.ruta == "/html") return {200, {{"Content-Type", "text/html"}}, "<html><body>hola</body></html>"};
  if (p.ruta == "/vacio") return {200, {}, ""};
  if (p.ruta == "/grande") {
    std::string cuerpo(25 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < cuerpo.size(); ++i) cuerpo[i] = static_cast<char>('a' + i % 26);
    return {200, {}, std::move(cuerpo)};
  }
  if (p.ruta == "/bucle") return {302, {{"Location", "/bucle"}}, ""};
  if (p.ruta == "/a-eco") return {301, {{"Location", base + "/eco"}}, ""};
  if (p.ruta == "/a-archivo") return {302, {{"Location", "file:///etc/hostname"}}, ""};
  if (p.ruta == "/a-ftp") return {302, {{"Location", "ftp://127.0.0.1:1/x"}}, ""};
  return {404, {}, ""};
}

class RedServidor : public ::testing::Test {
protected:
  RedServidor() : servidor_([this](const PedidoVisto& p) { return responder(p, base_); }) { base_ = servidor_.url(""); }
  std::string base_;
  ServidorHttp servidor_;
};

TEST_F(RedServidor, RequestsAsTheServerSeesThem) {
  ClienteRed cliente = cms::red::agente_http();
  const std::string consulta = std::string("\x30\x03\x02\x01\x00", 5);
  const auto post = cliente.post(base_ + "/eco", "application/timestamp-query",
                                 {reinterpret_cast<const std::uint8_t*>(consulta.data()), consulta.size()});
  EXPECT_EQ(desenlace(post), "body:eco:" + consulta);
  // The scheme in capitals passes and the address is used as given.
  const std::string mayusculas = "HTTP" + base_.substr(4) + "/eco";
  EXPECT_EQ(desenlace(cliente.get(mayusculas)), "body:eco:");
  const auto pedidos = servidor_.pedidos();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].metodo, "POST");
  EXPECT_EQ(pedidos[0].tipo_contenido, "application/timestamp-query");
  EXPECT_EQ(pedidos[0].agente, "Kiv PDF");
  EXPECT_EQ(pedidos[0].cuerpo, consulta);
  EXPECT_EQ(pedidos[1].metodo, "GET");
  EXPECT_EQ(pedidos[1].tipo_contenido, "");
  EXPECT_EQ(pedidos[1].agente, "Kiv PDF");
  EXPECT_EQ(pedidos[1].ruta, "/eco");
}

TEST_F(RedServidor, AnswersAndFailures) {
  struct Caso {
    const char* ruta;
    std::string esperado;
  };
  const Caso casos[] = {
      {"/500", "error:Red/Http:error de red: http status: 500"},
      {"/404", "error:Red/Http:error de red: http status: 404"},
      {"/html", "body:<html><body>hola</body></html>"},
      {"/vacio", "body:"},
      {"/a-eco", "body:eco:"},
  };
  ClienteRed cliente = cms::red::agente_http();
  for (const Caso& c : casos) {
    EXPECT_EQ(desenlace(cliente.get(base_ + c.ruta)), c.esperado) << c.ruta;
    EXPECT_EQ(desenlace(cliente.post(base_ + c.ruta, "application/ocsp-request", {})), c.esperado) << c.ruta;
  }
}

TEST_F(RedServidor, ALongBodyIsCutWithoutAnError) {
  ClienteRed cliente = cms::red::agente_http();
  const auto r = cliente.get(base_ + "/grande");
  ASSERT_TRUE(r) << r.error().mensaje();
  ASSERT_EQ(r->size(), cms::red::kCuerpoMaximo);
  EXPECT_EQ(cms::red::kCuerpoMaximo, 20971520u);
  for (std::size_t i : {std::size_t{0}, std::size_t{25}, cms::red::kCuerpoMaximo - 1})
    EXPECT_EQ((*r)[i], 'a' + i % 26) << i;
}

// Redirects stay within http and https: a server may not send the client to a file or to ftp.
TEST_F(RedServidor, RedirectsAreLimitedInNumberAndScheme) {
  ClienteRed cliente = cms::red::agente_http();
  const auto bucle = cliente.get(base_ + "/bucle");
  ASSERT_FALSE(bucle);
  EXPECT_EQ(bucle.error().caso(), ErrorFirma::Caso::Red);
  EXPECT_EQ(bucle.error().causa(), ErrorFirma::Causa::Transferencia);
  EXPECT_NE(bucle.error().texto().find("redirects"), std::string::npos) << bucle.error().texto();
  EXPECT_EQ(servidor_.pedidos().size(), 11u) << "the first request and ten redirects";

  for (const char* ruta : {"/a-archivo", "/a-ftp"}) {
    const auto r = cliente.get(base_ + ruta);
    ASSERT_FALSE(r) << ruta << ": " << texto(*r);
    EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Red);
    EXPECT_EQ(r.error().causa(), ErrorFirma::Causa::Direccion);
    EXPECT_NE(r.error().texto().find("not supported"), std::string::npos) << r.error().texto();
  }
}

TEST(Red, AddressesTheClientCannotUse) {
  using namespace std::string_literals;
  ClienteRed cliente = cms::red::agente_http();
  for (const std::string url : {std::string("http://"), "http://127.0.0.1:1/\0x"s}) {
    const auto r = cliente.get(url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Red);
    EXPECT_EQ(r.error().causa(), ErrorFirma::Causa::Direccion) << r.error().texto();
    EXPECT_FALSE(r.error().texto().starts_with("dirección no válida")) << r.error().texto();
  }
  // Nothing listens on port 1 of this machine.
  const auto rechazada = cliente.get("http://127.0.0.1:1/");
  ASSERT_FALSE(rechazada);
  EXPECT_EQ(rechazada.error().caso(), ErrorFirma::Caso::Red);
  EXPECT_EQ(rechazada.error().causa(), ErrorFirma::Causa::Conexion);
}

// The one limit covers the whole exchange: a body whose every piece comes quickly still fails
// when all of it takes longer.
TEST(Red, ASlowBodyRunsIntoTheOneLimit) {
  ServidorHttp servidor([](const PedidoVisto&) {
    RespuestaHttp r{200, {}, std::string(12, 'x')};
    r.trozos = 12;
    r.pausa = std::chrono::milliseconds(250);
    return r;
  });
  ClienteRed cliente(std::chrono::milliseconds(1000));
  EXPECT_EQ(desenlace(cliente.get(servidor.url("/lento"))), "error:Red/TiempoAgotado:error de red: timeout: global");
}

// Each piece of a body is told as it arrives: the server sends the next piece only once the client
// has told of the earlier ones, so a client that told of them only at the end would never finish.
TEST(Red, PiecesOfABodyAreToldWhileItArrives) {
  std::mutex cerrojo;
  std::condition_variable cambio;
  std::size_t recibido = 0;
  bool terminado = false;
  constexpr std::size_t kTrozos = 3;
  constexpr std::size_t kPaso = 4096;
  ServidorHttp servidor([&](const PedidoVisto&) {
    RespuestaHttp r{200, {}, std::string(kTrozos * kPaso, 'p')};
    r.trozos = kTrozos;
    r.antes_del_trozo = [&](std::size_t i) {
      std::unique_lock espera(cerrojo);
      cambio.wait(espera, [&] { return terminado || recibido >= i * kPaso; });
    };
    return r;
  });
  std::vector<Llegada> llegadas;
  ClienteRed cliente = cms::red::agente_http();
  const auto cuerpo = cliente.get(servidor.url("/paquete"), [&](const Llegada& l) {
    llegadas.push_back(l);
    const std::lock_guard g(cerrojo);
    recibido += l.trozo;
    cambio.notify_all();
  });
  {
    const std::lock_guard g(cerrojo);
    terminado = true;
    cambio.notify_all();
  }
  ASSERT_TRUE(cuerpo) << cuerpo.error().mensaje();
  EXPECT_EQ(cuerpo->size(), kTrozos * kPaso);
  ASSERT_GE(llegadas.size(), kTrozos);
  std::size_t suma = 0;
  for (const Llegada& l : llegadas) {
    suma += l.trozo;
    EXPECT_EQ(l.anunciado, std::optional<std::uint64_t>(kTrozos * kPaso));
  }
  EXPECT_EQ(suma, kTrozos * kPaso);
  // The plain request tells nobody and reads the same body.
  EXPECT_EQ(cliente.get(servidor.url("/paquete"))->size(), kTrozos * kPaso);
}

// A server whose certificate no trusted root vouches for is refused; verification cannot be
// turned off.
TEST(Red, AnUntrustedServerCertificateIsRefused) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto hecho = kiv_pdf_core::pruebas::correr(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
      kiv_pdf_core::pruebas::comillas(tmp / "clave.pem") + " -out " +
      kiv_pdf_core::pruebas::comillas(tmp / "cert.pem"));
  ASSERT_EQ(hecho.estado, 0) << hecho.salida;
  const pruebas::Tls tls{tmp / "cert.pem", tmp / "clave.pem"};
  ServidorHttp servidor([](const PedidoVisto&) { return RespuestaHttp{200, {}, "secreto"}; }, &tls);
  ClienteRed cliente = cms::red::agente_http();
  const auto r = cliente.get(servidor.url("/"));
  ASSERT_FALSE(r) << texto(*r);
  EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Red);
  EXPECT_EQ(r.error().causa(), ErrorFirma::Causa::Tls);
  EXPECT_NE(r.error().texto().find("certificate"), std::string::npos) << r.error().texto();
  EXPECT_TRUE(servidor.pedidos().empty());
  EXPECT_EQ(servidor.esperar_apretones_fallidos(1), 1);
}

}  // namespace
}  // namespace kiv_pdf_firma
