/*
 * Drives firmar_pdf from start to finish with a fake signer, engine and set of network services,
 * so that sizes, retries, dates, warnings and the signature level can be checked exactly. Real
 * certificates of fixed length are made once with openssl and shared by the suite, while the fakes
 * are new for each test. The engine fake lays out a small text with a hole for the signature, the
 * services fake hands out queued answers in order, and both record what they were asked. A test
 * queues answers or sets limits first, signs, and then reads the result next to those records. The
 * last test covers the merging of revocation data by itself.
 */
#include "kiv_pdf_firma/cms/firmar_pdf.hpp"

#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <deque>
#include <string>

namespace kiv_pdf_firma::cms::cades {
namespace {

namespace types = kiv_pdf_core::types;
using kiv_pdf_core::EngineError;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;

// A certificate of exactly `largo` bytes: an RSA one (its signature value has a fixed length)
// padded by a comment extension. The serial is fixed, since a random one is a byte shorter now and
// then, and the padding would chase it.
der::Bytes certificado_de(const CarpetaTemporal& tmp, std::size_t largo) {
  // The key is made once per folder and reused, so certificates of different lengths carry the
  // same key and the padding is the one thing that changes between rounds.
  if (!std::filesystem::exists(tmp / "k.pem")) {
    const auto clave =
        correr("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + comillas(tmp / "k.pem"));
    EXPECT_EQ(clave.estado, 0) << clave.salida;
  }
  std::size_t relleno = 10;
  // A first correction can miss by a few bytes, because a longer comment also needs longer DER
  // length fields; the further rounds absorb that.
  for (int vuelta = 0; vuelta < 4; ++vuelta) {
    const auto o = correr("openssl req -x509 -key " + comillas(tmp / "k.pem") +
                          " -subj /CN=Ana -set_serial 4660 -days 2 -outform DER -out " + comillas(tmp / "c.der") +
                          " -addext nsComment=" + std::string(relleno, 'x'));
    EXPECT_EQ(o.estado, 0) << o.salida;
    const auto c = kiv_pdf_core::pruebas::leer(tmp / "c.der");
    if (c.size() == largo) return c;
    // The sum comes before the subtraction, so the unsigned value does not pass through a negative
    // step when the certificate is too long. If 10 characters gave 900 bytes and 1500 were wanted,
    // the next round would use 610.
    relleno = relleno + largo - c.size();
  }
  // This failure does not stop the caller. The empty result is caught later by the size check in
  // preparar().
  ADD_FAILURE() << "no certificate of " << largo << " bytes";
  return {};
}

// A signer whose value is `largo_firma` fixed bytes: the driver never checks it.
class FirmanteFalso final : public Firmante {
public:
  FirmanteFalso(der::Bytes certificado, std::vector<der::Bytes> cadena, std::size_t largo_firma = 72)
      : certificado_(std::move(certificado)), cadena_(std::move(cadena)), largo_firma_(largo_firma) {}
  std::span<const std::uint8_t> certificado() const override { return certificado_; }
  const std::vector<der::Bytes>& cadena() const override { return cadena_; }
  // Answers EC although openssl made an RSA key for the certificate; the tests here do not verify
  // the signature value, so the two need not agree.
  bool es_ec() const override { return true; }
  std::expected<der::Bytes, ErrorFirma> firmar(std::span<const std::uint8_t, 32>) override {
    // The count lets a test tell whether a second attempt signed again or reused the first value.
    ++firmas;
    return der::Bytes(largo_firma_, 0x5A);
  }
  int firmas = 0;
  // Public so that the retry test can stretch the signature until the CMS has an exact size.
  std::size_t largo_firma_;

private:
  der::Bytes certificado_;
  std::vector<der::Bytes> cadena_;
};

// What one call of preparar_firma was asked for; the retry shows up as a second entry.
struct Pedido {
  std::uint64_t reserva;
  std::string nombre;
  std::string fecha;
};

// Prepares "<zeros>" inside bytes that name the request's number, so a result shows which
// preparation it came from; `capacidad` caps the room whatever was asked.
class MotorFalso final : public MotorFirma {
public:
  std::expected<types::FirmaPreparada, EngineError> preparar_firma(types::DocumentId, types::OpcionesCampoFirma,
                                                                   std::string nombre, std::string fecha,
                                                                   std::uint64_t reserva) override {
    // Recorded before the error check, so a refused request is counted too. The size after the
    // push is also the number written into the text, which starts at 1.
    pedidos.push_back({reserva, nombre, fecha});
    if (error) return std::unexpected(EngineError(*error));
    // With `capacidad` set, a request for more room changes nothing, which is how a test makes
    // both attempts miss.
    const std::uint64_t sitio = capacidad ? *capacidad : reserva;
    const std::string cabeza = "%PDF-1.7 pedido " + std::to_string(pedidos.size()) + " <";
    std::string t = cabeza + std::string(2 * sitio, '0') + "> cola";
    // As the engine does, the document's part is a shared base and the update holds the hole, so
    // the first slice runs across both.
    types::FirmaPreparada p;
    // The shared part stops just before the blank and the "<". For request 1 the heading has 19
    // characters, so the base holds the first 17 and the update starts at offset 17.
    const std::size_t base = cabeza.size() - 2;
    p.bytes.base =
        types::BytesCompartidos(std::vector<std::uint8_t>(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(base)));
    p.bytes.actualizacion.assign(t.begin() + static_cast<std::ptrdiff_t>(base), t.end());
    // `a` is the offset of "<" and `b` the one just after ">". With request 1 and room for 100
    // bytes, a = 18 and b = 18 + 200 + 2 = 220; the text has 225 characters, so the second slice
    // is the 5 of " cola".
    const std::uint64_t a = cabeza.size() - 1, b = a + 2 * sitio + 2;
    p.byte_range = {0, a, b, t.size() - b};
    // The digits alone, with `fin` exclusive: in the same example they run from 19 up to 219,
    // where ">" stands. Both brackets stay outside the two slices and outside this range.
    p.inicio = a + 1;
    p.fin = b - 1;
    return p;
  }
  // Answers that the document has no password. The count shows whether the driver asked at all,
  // which the tests expect just when a store is written.
  std::expected<std::optional<kiv_pdf_core::Secreto>, EngineError> contrasena_documento(types::DocumentId) override {
    ++contrasenas;
    return std::optional<kiv_pdf_core::Secreto>{};
  }
  std::expected<std::vector<std::uint8_t>, EngineError> agregar_dss(std::vector<std::uint8_t> bytes,
                                                                    std::optional<kiv_pdf_core::Secreto>,
                                                                    std::vector<der::Bytes> certs,
                                                                    std::vector<der::Bytes> ocsps,
                                                                    std::vector<der::Bytes> crls) override {
    // Sizes in the order certificates, OCSP answers, CRLs.
    dss.push_back({certs.size(), ocsps.size(), crls.size()});
    // A visible mark at the end of the file, so a test can see that the returned bytes are those
    // that came out of this step.
    const std::string extra = " DSS";
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    return bytes;
  }

  std::vector<Pedido> pedidos;
  // While set, every preparation fails with this case.
  std::optional<EngineError::Caso> error;
  std::optional<std::uint64_t> capacidad;
  int contrasenas = 0;
  std::vector<std::array<std::size_t, 3>> dss;
};

// Answers come from the front of two queues, so a test must push them in the order the driver will
// ask. An empty queue has a meaning of its own: no time stamp for one, no revocation data for the
// other.
class ServiciosFalsos final : public ServiciosFirma {
public:
  std::expected<der::Bytes, ErrorFirma> pedir_sello(ClienteHttp&, std::string_view url, der::Vista) override {
    urls.emplace_back(url);
    // A test that queues nothing thus gets a server that cannot be reached.
    if (sellos.empty())
      return std::unexpected(ErrorFirma(ErrorFirma::Caso::Red, ErrorFirma::Causa::Conexion, "sin respuesta"));
    auto s = std::move(sellos.front());
    sellos.pop_front();
    return s;
  }
  std::expected<void, ErrorFirma> agregar_sello(SignedData& datos, der::Vista token) override {
    // The set is built anew and replaces the previous one, so the token ends up as the sole
    // unsigned attribute.
    der::Conjunto sin_firmar;
    EXPECT_TRUE(sin_firmar.insertar(atributo(der::oids::kTimeStampToken, token)));
    datos.firmante.atributos_sin_firmar = std::move(sin_firmar);
    return {};
  }
  DatosRevocacion datos_revocacion(ClienteHttp&, const std::vector<der::Bytes>& cadena) override {
    cadenas.push_back(cadena.size());
    // Empty data names nobody as revoked and nobody as uncovered, so it differs from an answer
    // that lists a certificate without data.
    if (revocaciones.empty()) return {};
    auto r = std::move(revocaciones.front());
    revocaciones.pop_front();
    return r;
  }

  // Holds failures as well as tokens, so a test can make the first request fail and the second
  // succeed.
  std::deque<std::expected<der::Bytes, ErrorFirma>> sellos;
  std::deque<DatosRevocacion> revocaciones;
  std::vector<std::string> urls;
  std::vector<std::size_t> cadenas;
};

// The certificates are static and shared, the signer, engine and services are plain members and
// therefore new for each test.
struct FirmarPdf : ::testing::Test {
  // The certificates are made by the first test, as part of it: a failure in SetUpTestSuite makes
  // gtest skip every test of the suite, which ctest then reads as skipped instead of failed.
  static bool preparar() {
    // The pointer doubles as the mark that the work was done. If openssl failed the first time it
    // is not run again, and every later test fails on the size check below.
    if (tmp == nullptr) {
      tmp = new CarpetaTemporal;
      certificado = certificado_de(*tmp, 1500);
      cadena = {certificado_de(*tmp, 1200), certificado_de(*tmp, 1300)};
    }
    return certificado.size() == 1500 && cadena.size() == 2 && cadena[0].size() == 1200 && cadena[1].size() == 1300;
  }
  static void TearDownTestSuite() {
    delete tmp;
    // Back to null so that a repeated run in the same process makes the certificates again instead
    // of using a deleted folder.
    tmp = nullptr;
  }
  static inline CarpetaTemporal* tmp = nullptr;
  static inline der::Bytes certificado;
  static inline std::vector<der::Bytes> cadena;

  // Must stay above `firmante`: members are initialised in order of declaration, and the signer
  // copies the static certificates. Placed below it, the first test would sign with empty ones.
  const bool preparado = preparar();
  // A fatal failure here keeps the test body from running with certificates of the wrong size.
  void SetUp() override { ASSERT_TRUE(preparado) << "the signer's certificates could not be made with openssl"; }

  FirmanteFalso firmante{certificado, cadena};
  MotorFalso motor;
  ServiciosFalsos servicios;
  SinRed red;

  std::expected<PdfFirmado, ErrorFirma> firmar(const OpcionesFirma& o) {
    // The fake engine ignores the document id, so 7 is arbitrary.
    return firmar_pdf(motor, 7, firmante, red, o, servicios);
  }
  // A token that reads as a CMS with its signer's certificate, as the authority's would.
  der::Bytes token() {
    FirmanteFalso tsa{certificado, {}};
    // A digest of zeros is enough, since the fake agregar_sello attaches the token without
    // comparing it with the signature.
    std::array<std::uint8_t, 32> cero{};
    auto datos = atributos_firmados(tsa, cero);
    EXPECT_TRUE(datos);
    return codificar_cms(*datos).value();
  }
};

// Turns each warning into its JSON text, so one comparison covers type, detail, cause and order.
std::vector<std::string> casos_avisos(const std::vector<Aviso>& avisos) {
  std::vector<std::string> r;
  for (const Aviso& a : avisos) {
    std::string t;
    escribir_json(t, a);
    r.push_back(t);
  }
  return r;
}

TEST_F(FirmarPdf, TheReservationSumsTheCertificatesAndTheAllowances) {
  ASSERT_EQ(certificado.size(), 1500u);
  // The certificates add up to 1500 + 1200 + 1300 = 4000 bytes, which leaves 5120 of allowances in
  // 9120. A server adds 32768 more: 9120 + 32768 = 41888. The blank text includes U+3000, a blank
  // of several bytes in UTF-8.
  const std::pair<std::optional<std::string>, std::uint64_t> casos[] = {
      {std::nullopt, 9120}, {"http://127.0.0.1:9/tsa", 41888}, {" \t\u3000", 9120}, {"", 9120}};
  for (const auto& [tsa, reserva] : casos) {
    MotorFalso m;
    ServiciosFalsos s;
    auto r = firmar_pdf(m, 7, firmante, red, OpcionesFirma{.tsa = tsa}, s);
    ASSERT_TRUE(r) << r.error().mensaje();
    ASSERT_EQ(m.pedidos.size(), 1u);
    EXPECT_EQ(m.pedidos[0].reserva, reserva) << tsa.value_or("none");
    // The name comes from the CN that certificado_de puts in the subject.
    EXPECT_EQ(m.pedidos[0].nombre, "Ana");
    EXPECT_EQ(s.urls.size(), reserva == 41888 ? 1u : 0u) << "a blank server is none";
    // No token is queued, so the server that is asked fails and leaves its one warning; without a
    // server there is nothing to warn about.
    EXPECT_EQ(r->avisos.size(), reserva == 41888 ? 1u : 0u);
  }
}

TEST_F(FirmarPdf, TheDateTextComesFromTheClockOnce) {
  using namespace std::chrono;
  // Times before 1970 are held at the epoch. The leap day of 2000 and the first of March of 2100,
  // a year without one, check the calendar arithmetic.
  const std::pair<sys_seconds, std::string_view> casos[] = {
      {sys_days{2025y / 3 / 7} + 14h + 30min + 5s, "D:20250307143005Z"},
      {sys_seconds{}, "D:19700101000000Z"},
      {sys_days{1969y / 12 / 31} + 23h, "D:19700101000000Z"},
      {sys_days{2000y / 2 / 29} + 23h + 59min + 59s, "D:20000229235959Z"},
      {sys_days{2100y / 3 / 1}, "D:21000301000000Z"},
  };
  for (const auto& [cuando, texto] : casos) EXPECT_EQ(fecha_firma(cuando), texto);

  int lecturas = 0;
  motor.capacidad = 100;  // both attempts miss: the date must be the same text
  auto r = firmar_pdf(motor, 7, firmante, red, {}, servicios, [&] {
    ++lecturas;
    // Each reading moves the clock one second, so a second reading would show: the first gives
    // 14:30:06, another would give 14:30:07.
    return system_clock::time_point{sys_days{2025y / 3 / 7} + 14h + 30min + 5s + seconds{lecturas}};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(lecturas, 1);
  ASSERT_EQ(motor.pedidos.size(), 2u);
  EXPECT_EQ(motor.pedidos[0].fecha, "D:20250307143006Z");
  EXPECT_EQ(motor.pedidos[1].fecha, motor.pedidos[0].fecha);
}

TEST_F(FirmarPdf, OneMissRetriesWithTwiceTheCmsAndAsksTheServerAgain) {
  // Measure the CMS, then size the signature value so that it is exactly 41000 bytes.
  std::array<std::uint8_t, 32> cero{};
  // The digest has a fixed length, so measuring with zeros gives the same size as the real digest
  // will.
  auto medida = atributos_firmados(firmante, cero);
  ASSERT_TRUE(medida) << medida.error().mensaje();
  const std::size_t base = codificar_cms(*medida).value().size();
  firmante.largo_firma_ += 41000 - base;
  // Longer lengths take more bytes of header: one more step settles it.
  firmante.largo_firma_ -= codificar_cms(*atributos_firmados(firmante, cero)).value().size() - 41000;
  ASSERT_EQ(codificar_cms(*atributos_firmados(firmante, cero)).value().size(), 41000u);
  // Taken after the measuring, which also signs. token() uses a signer of its own and does not
  // disturb this count.
  const int antes = firmante.firmas;

  // The first attempt must fail to get its token: its CMS then stays at 41000 bytes, the figure
  // the second reservation is computed from.
  servicios.sellos.push_back(
      std::unexpected(ErrorFirma(ErrorFirma::Caso::Red, ErrorFirma::Causa::Conexion, "primera")));
  const auto t = token();
  servicios.sellos.push_back(t);
  // The token makes the second CMS larger: it still fits in 2 × 41000 + 4096.
  auto r = firmar(OpcionesFirma{.reserva = 1000, .tsa = "http://127.0.0.1:9/tsa"});
  ASSERT_TRUE(r) << r.error().mensaje();
  ASSERT_EQ(motor.pedidos.size(), 2u);
  // An explicit reservation replaces the computed sum.
  EXPECT_EQ(motor.pedidos[0].reserva, 1000u);
  // Twice the CMS that did not fit plus a margin: 2 × 41000 + 4096 = 86096.
  EXPECT_EQ(motor.pedidos[1].reserva, 86096u);
  EXPECT_EQ(servicios.urls.size(), 2u);
  EXPECT_EQ(firmante.firmas, antes + 2) << "signed anew in the second attempt";
  const auto todo = r->bytes.juntos();
  const std::string texto(todo.begin(), todo.end());
  EXPECT_TRUE(texto.starts_with("%PDF-1.7 pedido 2 <")) << "the first attempt is dropped";
  EXPECT_EQ(r->nivel, Nivel::BT);
  const std::string primera = ErrorFirma(ErrorFirma::Caso::Red, ErrorFirma::Causa::Conexion, "primera").mensaje();
  // The warning of the first attempt survives although its bytes are dropped and the second one
  // got its time stamp.
  EXPECT_EQ(casos_avisos(r->avisos),
            std::vector<std::string>{R"({"tipo":"TsaFallo","detalle":")" + primera + R"(","causa":"Conexion"})"});

  MotorFalso apretado;
  apretado.capacidad = 100;
  auto dos = firmar_pdf(apretado, 7, firmante, red, {}, servicios);
  ASSERT_FALSE(dos);
  ASSERT_NE(dos.error().motor(), nullptr);
  EXPECT_EQ(dos.error().motor()->caso(), EngineError::Caso::ReservaChica);
  // There is no third attempt: after the second miss the caller gets ReservaChica.
  EXPECT_EQ(apretado.pedidos.size(), 2u);
}

TEST_F(FirmarPdf, TheDigestCoversTheTwoSlicesAndTheCmsLandsInTheHole) {
  auto r = firmar({});
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(r->nivel, Nivel::BB);
  const auto todo = r->bytes.juntos();
  const std::string texto(todo.begin(), todo.end());
  const std::size_t a = texto.find('<'), b = texto.find('>');
  const std::string hex = texto.substr(a + 1, b - a - 1);
  // The DER's own length (a SEQUENCE of two length bytes) says where the zero padding begins.
  ASSERT_EQ(hex.substr(0, 4), "3082");
  // Four bytes of header plus the length in the next four digits; "30820F00" would give 4 + 3840 =
  // 3844 bytes.
  const std::size_t largo_der = 4 + std::stoul(hex.substr(4, 4), nullptr, 16);
  der::Bytes cms;
  for (std::size_t i = 0; i < 2 * largo_der; i += 2)
    cms.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Whatever is left of the hole after the DER must still be zeros.
  EXPECT_EQ(hex.find_first_not_of('0', 2 * largo_der), std::string::npos);
  auto leido = leer_signed_data(cms);
  ASSERT_TRUE(leido) << leido.error().mensaje();
  // Leaves out the brackets as well as the digits, as the byte range does. The first slice crosses
  // from the shared base into the update, so a digest over just one of the two parts would not
  // match.
  const std::string cubierto = texto.substr(0, a) + texto.substr(b + 1);
  std::array<std::uint8_t, 32> esperado{};
  unsigned largo = 0;
  EVP_Digest(cubierto.data(), cubierto.size(), esperado.data(), &largo, EVP_sha256(), nullptr);
  ASSERT_TRUE(leido->resumen_mensaje);
  EXPECT_EQ(*leido->resumen_mensaje, der::Bytes(esperado.begin(), esperado.end()));
  EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos) << "upper-case digits";
}

TEST_F(FirmarPdf, FailuresBeforeAndDuringPreparation) {
  // An empty SEQUENCE: well-formed DER, but no certificate.
  FirmanteFalso roto{der::Bytes{0x30, 0x00}, {}};
  auto r = firmar_pdf(motor, 7, roto, red, {}, servicios);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Formato);
  EXPECT_TRUE(motor.pedidos.empty()) << "the engine is not asked";

  motor.error = EngineError::Caso::Locked;
  auto cerrado = firmar({});
  ASSERT_FALSE(cerrado);
  ASSERT_NE(cerrado.error().motor(), nullptr);
  // The engine's error reaches the caller unchanged inside the signing error.
  EXPECT_EQ(*cerrado.error().motor(), EngineError(EngineError::Caso::Locked));
}

TEST_F(FirmarPdf, ValidationDataDecideTheLevelAndTheWarnings) {
  const der::Bytes ocsp{0x30, 0x01, 0x01}, crl{0x30, 0x01, 0x02};
  using D = DatosRevocacion;
  struct Caso {
    const char* nombre;
    bool sello;
    std::vector<D> datos;  // signer's chain, then the authority's
    Nivel nivel;
    std::vector<std::string> avisos;
    bool dss;
  };
  // The fields of D are certificates, OCSP answers, CRLs, names without data and revoked names. A
  // store is written as soon as some answer exists, even when the level stays lower: B-LT also
  // needs a time stamp and no name left uncovered. With no answers at all there is neither store
  // nor warning.
  const Caso casos[] = {
      {"all covered", true, {D{{}, {ocsp}, {}, {}, {}}, D{{}, {}, {crl}, {}, {}}}, Nivel::BLT, {}, true},
      {"no answers at all", true, {D{}, D{}}, Nivel::BT, {}, false},
      {"no time stamp", false, {D{{}, {ocsp}, {}, {}, {}}}, Nivel::BB, {R"({"tipo":"LtvSinSello"})"}, true},
      {"a certificate uncovered",
       true,
       {D{{}, {ocsp}, {}, {"Sub"}, {}}, D{}},
       Nivel::BT,
       {R"({"tipo":"LtvIncompleto","detalle":["Sub"]})"},
       true},
      {"the authority revoked",
       true,
       {D{{}, {ocsp}, {}, {}, {}}, D{{}, {}, {}, {"TSA"}, {"TSA"}}},
       Nivel::BT,
       {R"({"tipo":"Revocado","detalle":["TSA"]})", R"({"tipo":"LtvIncompleto","detalle":["TSA"]})"},
       true},
  };
  for (const Caso& c : casos) {
    MotorFalso m;
    ServiciosFalsos s;
    if (c.sello) s.sellos.push_back(token());
    for (const D& d : c.datos) s.revocaciones.push_back(d);
    auto r = firmar_pdf(
        m, 7, firmante, red,
        OpcionesFirma{.tsa = c.sello ? std::optional<std::string>("http://t") : std::nullopt, .ltv = true}, s);
    ASSERT_TRUE(r) << c.nombre << ": " << r.error().mensaje();
    EXPECT_EQ(r->nivel, c.nivel) << c.nombre;
    EXPECT_EQ(casos_avisos(r->avisos), c.avisos) << c.nombre;
    EXPECT_EQ(m.dss.size(), c.dss ? 1u : 0u) << c.nombre;
    EXPECT_EQ(m.contrasenas, c.dss ? 1 : 0) << c.nombre;
    const auto todo = r->bytes.juntos();
    EXPECT_EQ(std::string(todo.begin(), todo.end()).ends_with(" DSS"), c.dss) << c.nombre;
    // One certificate of the signer plus two in its chain.
    EXPECT_EQ(s.cadenas.front(), 3u) << "the signer's certificate and its chain";
    // The authority's chain is asked for just when there is a token to take it from.
    EXPECT_EQ(s.cadenas.size(), c.sello ? 2u : 1u) << c.nombre;
  }
}

TEST_F(FirmarPdf, ARevokedSignerGivesNoBytesEvenWithATimeStamp) {
  servicios.sellos.push_back(token());
  // Has revocation data and a time stamp at hand, so the refusal can come from nothing but the
  // revoked name.
  servicios.revocaciones.push_back(DatosRevocacion{{}, {{0x30, 0x00}}, {}, {}, {"Ana"}});
  auto r = firmar(OpcionesFirma{.tsa = "http://t", .ltv = true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), ErrorFirma::Caso::Revocado);
  EXPECT_EQ(r.error().nombres(), std::vector<std::string>{"Ana"});
  // The error is returned before the engine is asked to add a store.
  EXPECT_TRUE(motor.dss.empty());
}

TEST_F(FirmarPdf, AFailingServerGivesOneWarningAndNoTimeStamp) {
  for (bool ltv : {false, true}) {
    MotorFalso m;
    ServiciosFalsos s;
    auto r = firmar_pdf(m, 7, firmante, red, OpcionesFirma{.tsa = " http://t ", .ltv = ltv}, s);
    ASSERT_TRUE(r) << r.error().mensaje();
    EXPECT_EQ(s.urls, std::vector<std::string>{"http://t"}) << "trimmed";
    EXPECT_EQ(r->nivel, Nivel::BB);
    auto avisos = casos_avisos(r->avisos);
    // With `ltv` the lack of a time stamp is told twice, first as the server's failure and then as
    // the reason the level cannot be reached.
    ASSERT_EQ(avisos.size(), ltv ? 2u : 1u);
    EXPECT_TRUE(avisos[0].starts_with(R"({"tipo":"TsaFallo")"));
    if (ltv) EXPECT_EQ(avisos[1], R"({"tipo":"LtvSinSello"})");
  }
}

TEST(UnirRevocacion, AddsWhatIsNewAndEveryRevokedName) {
  DatosRevocacion a{{{1}}, {{2}}, {{3}}, {"x"}, {"r"}};
  unir_revocacion(a, DatosRevocacion{{{1}, {4}}, {{2}, {5}}, {{6}, {3}}, {"x", "y"}, {"r", "s"}});
  EXPECT_EQ(a.certificados, (std::vector<der::Bytes>{{1}, {4}}));
  EXPECT_EQ(a.ocsp, (std::vector<der::Bytes>{{2}, {5}}));
  // Known entries keep their place and new ones go to the end, so {6} follows {3} although it came
  // first in the second list.
  EXPECT_EQ(a.crl, (std::vector<der::Bytes>{{3}, {6}}));
  EXPECT_EQ(a.sin_datos, (std::vector<std::string>{"x", "y"}));
  // Revoked names are appended without looking for duplicates, hence "r" twice.
  EXPECT_EQ(a.revocados, (std::vector<std::string>{"r", "r", "s"}));
}

}  // namespace
}  // namespace kiv_pdf_firma::cms::cades
