#include "kiv_pdf_firma/cms/firmar_pdf.hpp"

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/clientes_prueba.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "fixtures/servidor_http.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_pdf_firma::cms::cades {
namespace {

using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
using pruebas::PedidoVisto;
using pruebas::RespuestaHttp;

// The decoded streams of the array that `camino` reaches in the file, as `mutool show -b` gives
// them (MuPDF 1.21's tool resolves no array index in a path: each object is shown by number).
std::vector<std::string> flujos(const std::filesystem::path& pdf, const std::string& camino) {
  const auto lista = correr("mutool show " + comillas(pdf) + " " + camino + " 2>/dev/null");
  std::vector<std::string> salida;
  const std::regex referencia("([0-9]+) 0 R");
  for (auto it = std::sregex_iterator(lista.salida.begin(), lista.salida.end(), referencia);
       it != std::sregex_iterator(); ++it)
    salida.push_back(correr("mutool show -b " + comillas(pdf) + " " + (*it)[1].str() + " 2>/dev/null").salida);
  return salida;
}

// The document verified as the verification command does it, on the engine's own opening of the
// file (which its walk of the updates leaves at the newest revision before the store is read), and
// on the bytes alone: both read the same.
std::vector<VerificacionFirma> verificar_en_motor(const kiv_pdf_core::engine::Engine& motor,
                                                  kiv_pdf_core::types::DocumentId id) {
  const auto firmas = motor.listar_firmas(id).value();
  const auto dss = motor.resumen_dss(id).value();
  std::vector<VerificacionFirma> leidas;
  const auto hecho = motor.leer_revisiones(
      id, [&](pdf_document* apertura, std::span<const std::uint8_t> bytes, kiv_pdf_core::mupdf::Corte& corte) {
        leidas = verificacion::verificar::verificar_documento(bytes, firmas, dss, &corte, apertura);
      });
  EXPECT_TRUE(hecho);
  const auto solas = verificacion::verificar::verificar_documento(motor.bytes_documento(id).value(), firmas, dss);
  const auto rasgos = [](const VerificacionFirma& v) {
    return std::tuple(v.integridad, v.nivel, v.sello_valido, v.firmas_despues, v.validacion_despues,
                      v.otros_cambios_despues, v.motivo);
  };
  EXPECT_EQ(leidas.size(), solas.size());
  for (std::size_t i = 0; i < std::min(leidas.size(), solas.size()); ++i)
    EXPECT_TRUE(rasgos(leidas[i]) == rasgos(solas[i])) << i;
  return leidas;
}

// A B-LT signature with every service real and on 127.0.0.1: the tool's TSA, the tool's OCSP
// responder for the signer, CRLs for the signer's CA (its OCSP address answers 404) and for the
// TSA. The file is checked by outside tools and the store's data by openssl, one by one.
TEST(FirmaBlt, RealServicesGiveAStoreThatOutsideToolsAccept) {
  const auto& p = pruebas::pki_servicios();
  CarpetaTemporal tmp;
  const auto config = p.configuracion_tsa(tmp.ruta());
  const std::string responder = "-CA " + comillas(p / "sub.pem") + " -rsigner " + comillas(p / "respondedor.pem") +
                                " -rkey " + comillas(p / "respondedor.key") + " -ndays 1";
  pruebas::ServidorHttp servidor([&](const PedidoVisto& pedido) -> RespuestaHttp {
    if (pedido.ruta == "/tsa") return pruebas::sellar_con_openssl(pedido.cuerpo, tmp.ruta(), config);
    if (pedido.ruta == "/ocsp/1")
      return pruebas::responder_ocsp_openssl(pedido.cuerpo, tmp.ruta(), p / "index-sub-bueno.txt", responder);
    if (pedido.ruta == "/crl/sub.crl") return pruebas::servir_archivo(p / "sub.crl", "application/pkix-crl");
    if (pedido.ruta == "/crl/raiz.crl") return pruebas::servir_archivo(p / "raiz.crl", "application/pkix-crl");
    return {404, {}, ""};
  });

  const auto exportado = correr("openssl pkcs12 -export -inkey " + comillas(p / "firmante.key") + " -in " +
                                comillas(p / "firmante.pem") + " -certfile " + comillas(p / "cadena-tsa.pem") +
                                " -passout pass:clave -out " + comillas(tmp / "firmante.p12"));
  ASSERT_EQ(exportado.estado, 0) << exportado.salida;
  auto firmante =
      firmantes::p12::abrir_p12(kiv_pdf_core::pruebas::leer(tmp / "firmante.p12"), kiv_pdf_core::Secreto("clave"));
  ASSERT_TRUE(firmante) << firmante.error().mensaje();

  kiv_pdf_core::engine::Engine motor;
  auto abierto = motor.abrir_documento(tmp.archivo("original.pdf", kiv_pdf_core::pruebas::pdf_simple(2)));
  ASSERT_TRUE(abierto);
  MotorEngine puente(motor);
  ClienteRed red = cms::red::agente_http();
  pruebas::ClienteDesviado cliente(red, std::string(pruebas::kServiciosPrueba), servidor.url(""));
  ServiciosRed servicios;
  auto firmado =
      firmar_pdf(puente, abierto->id, **firmante, cliente, {.tsa = servidor.url("/tsa"), .ltv = true}, servicios);
  ASSERT_TRUE(firmado) << firmado.error().mensaje();
  EXPECT_EQ(firmado->nivel, Nivel::BLT);
  EXPECT_TRUE(firmado->avisos.empty());
  const auto ruta = tmp.archivo("firmado.pdf", firmado->bytes.juntos());

  kiv_pdf_core::pruebas::qpdf_acepta(ruta);
  const auto vistas = kiv_pdf_core::pruebas::pdfsig(ruta);
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_TRUE(vistas[0].valida) << correr("pdfsig " + comillas(ruta)).salida;

  // The store's certificates hold the signer's chain and the TSA's.
  std::map<std::string, int> hallados;
  for (const std::string& c : flujos(ruta, "trailer/Root/DSS/Certs"))
    for (const char* n : {"firmante", "sub", "raiz", "tsa"}) {
      const auto d = p.certificado(n);
      if (c == std::string(d.begin(), d.end())) ++hallados[n];
    }
  EXPECT_EQ(hallados, (std::map<std::string, int>{{"firmante", 1}, {"sub", 1}, {"raiz", 1}, {"tsa", 1}}));

  // Each OCSP answer reads as good for the signer; each CRL verifies under its issuer.
  const auto ocsps = flujos(ruta, "trailer/Root/DSS/OCSPs");
  EXPECT_EQ(ocsps.size(), 1u);
  for (const std::string& r : ocsps) {
    kiv_pdf_core::pruebas::escribir(tmp / "ocsp.der", r);
    const auto o = correr("openssl ocsp -respin " + comillas(tmp / "ocsp.der") + " -issuer " + comillas(p / "sub.pem") +
                          " -cert " + comillas(p / "firmante.pem") + " -CAfile " + comillas(p / "raiz.pem") +
                          " -verify_other " + comillas(p / "sub.pem") + " 2>&1");
    EXPECT_EQ(o.estado, 0) << o.salida;
    EXPECT_NE(o.salida.find("Response verify OK"), std::string::npos) << o.salida;
    EXPECT_NE(o.salida.find(": good"), std::string::npos) << o.salida;
  }
  const auto crls = flujos(ruta, "trailer/Root/DSS/CRLs");
  EXPECT_EQ(crls.size(), 2u) << "the TSA's CA and the signer's CA";
  for (const std::string& r : crls) {
    kiv_pdf_core::pruebas::escribir(tmp / "crl.der", r);
    const auto o = correr("openssl crl -inform DER -in " + comillas(tmp / "crl.der") + " -CAfile " +
                          comillas(p / "cadena-tsa.pem") + " -noout 2>&1");
    EXPECT_EQ(o.estado, 0) << o.salida;
    EXPECT_NE(o.salida.find("verify OK"), std::string::npos) << o.salida;
  }

  auto leido = motor.abrir_documento(ruta);
  ASSERT_TRUE(leido);
  const auto v = verificar_en_motor(motor, leido->id);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].integridad, Integridad::Intacta);
  EXPECT_EQ(v[0].nivel, std::optional<std::string>("B-LT"));
  EXPECT_EQ(v[0].otros_cambios_despues, 0u);
}

// The signer's PKCS#12 without its chain: the store gets revocation data for the time-stamp
// authority only, which says nothing of the signer, so the level stays B-T. A store added later
// with the chain and the CA's own CRL makes it B-LT; a CRL in the CA's name signed with another key
// leaves it B-T, the signature still valid for pdfsig.
TEST(FirmaBlt, AStoreWithoutTheSignersRevocationDataIsNotBLT) {
  const auto& p = pruebas::pki_servicios();
  CarpetaTemporal tmp;
  const auto config = p.configuracion_tsa(tmp.ruta());
  pruebas::ServidorHttp servidor([&](const PedidoVisto& pedido) -> RespuestaHttp {
    if (pedido.ruta == "/tsa") return pruebas::sellar_con_openssl(pedido.cuerpo, tmp.ruta(), config);
    if (pedido.ruta == "/crl/raiz.crl") return pruebas::servir_archivo(p / "raiz.crl", "application/pkix-crl");
    return {404, {}, ""};
  });
  const auto exportado =
      correr("openssl pkcs12 -export -inkey " + comillas(p / "firmante.key") + " -in " + comillas(p / "firmante.pem") +
             " -passout pass:clave -out " + comillas(tmp / "solo.p12"));
  ASSERT_EQ(exportado.estado, 0) << exportado.salida;
  auto firmante =
      firmantes::p12::abrir_p12(kiv_pdf_core::pruebas::leer(tmp / "solo.p12"), kiv_pdf_core::Secreto("clave"));
  ASSERT_TRUE(firmante) << firmante.error().mensaje();

  kiv_pdf_core::engine::Engine motor;
  auto abierto = motor.abrir_documento(tmp.archivo("original.pdf", kiv_pdf_core::pruebas::pdf_simple(1)));
  ASSERT_TRUE(abierto);
  MotorEngine puente(motor);
  ClienteRed red = cms::red::agente_http();
  pruebas::ClienteDesviado cliente(red, std::string(pruebas::kServiciosPrueba), servidor.url(""));
  ServiciosRed servicios;
  auto firmado =
      firmar_pdf(puente, abierto->id, **firmante, cliente, {.tsa = servidor.url("/tsa"), .ltv = true}, servicios);
  ASSERT_TRUE(firmado) << firmado.error().mensaje();
  const auto ruta = tmp.archivo("firmado.pdf", firmado->bytes.juntos());
  const auto revocacion = flujos(ruta, "trailer/Root/DSS/CRLs").size() + flujos(ruta, "trailer/Root/DSS/OCSPs").size();
  ASSERT_GT(revocacion, 0u) << "the store holds the time-stamp authority's data";

  auto leido = motor.abrir_documento(ruta);
  ASSERT_TRUE(leido);
  const auto dss = motor.resumen_dss(leido->id).value();
  ASSERT_GT(dss.ocsps + dss.crls, 0u);
  const auto v = verificar_en_motor(motor, leido->id);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].integridad, Integridad::Intacta);
  EXPECT_EQ(v[0].sello_valido, std::optional<bool>(true));
  EXPECT_EQ(v[0].nivel, std::optional<std::string>("B-T"));
  motor.cerrar_documento(leido->id);

  const auto bytes = firmado->bytes.juntos();
  for (const auto& [crl, nivel] : {std::pair{"sub", "B-LT"}, std::pair{"sub-falsa", "B-T"}}) {
    auto con_dss = motor.agregar_dss(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::nullopt,
                                     {p.certificado("sub"), p.certificado("raiz")}, {}, {p.crl(crl), p.crl("raiz")});
    ASSERT_TRUE(con_dss) << con_dss.error().mensaje();
    const auto otra = tmp.archivo(std::string(crl) + ".pdf", *con_dss);
    const auto vistas = kiv_pdf_core::pruebas::pdfsig(otra);
    ASSERT_EQ(vistas.size(), 1u) << crl;
    EXPECT_TRUE(vistas[0].valida) << crl;
    auto abierta = motor.abrir_documento(otra);
    ASSERT_TRUE(abierta);
    const auto w = verificar_en_motor(motor, abierta->id);
    motor.cerrar_documento(abierta->id);
    ASSERT_EQ(w.size(), 1u) << crl;
    EXPECT_EQ(w[0].nivel, std::optional<std::string>(nivel)) << crl;
  }
}

}  // namespace
}  // namespace kiv_pdf_firma::cms::cades
