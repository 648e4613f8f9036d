#include "firma_digital/firmar.hpp"
#include "firma_digital/verificar.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_firma/certificado.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"
#include "pki.hpp"
#include "sesion_driver.hpp"

namespace kiv_pdf::firma_digital {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
namespace pki = kiv_pdf_firma::pruebas;

json muestras(const std::string& comando) {
  std::ifstream f(fs::path(KIV_CONTRATO) / "comandos" / (comando + ".json"));
  return json::parse(f);
}

std::string contenido(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

json origen_p12(pki::Clase clase, std::string_view contrasena = pki::kContrasena) {
  return {{"tipo", "p12"}, {"ruta", pki::pki().p12(clase).string()}, {"contrasena", contrasena}};
}

// The signing and verification commands through the window-less driver, as the page calls them.
class FirmarDigital : public ::testing::Test {
protected:
  FirmarDigital() {
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    driver_.emplace();
  }
  ~FirmarDigital() override {
    driver_.reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  json pedir(const std::string& comando, json args) { return driver_->pedir(pruebas::cmd(comando, std::move(args))); }

  std::uint64_t abrir(const fs::path& ruta) {
    const json r = pedir("abrir_documento", {{"ruta", ruta.string()}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["valor"].value("id", std::uint64_t{0});
  }
  fs::path escribir(const std::string& nombre, const std::vector<std::uint8_t>& bytes) { return tmp_.archivo(nombre, bytes); }

  // Every signature of the file valid for pdfsig, the file for qpdf, each CMS for openssl over
  // its own signed ranges, with the test PKI's root.
  void comprobar(const fs::path& ruta, std::size_t firmas) {
    kiv_pdf_core::pruebas::qpdf_acepta(ruta);
    const auto vistas = kiv_pdf_core::pruebas::pdfsig(ruta);
    ASSERT_EQ(vistas.size(), firmas) << correr("pdfsig " + comillas(ruta)).salida;
    for (const auto& v : vistas) EXPECT_TRUE(v.valida) << correr("pdfsig " + comillas(ruta)).salida;
    EXPECT_TRUE(vistas.back().total);
    const auto bytes = kiv_pdf_core::pruebas::leer(ruta);
    kiv_pdf_core::engine::Engine motor;
    auto abierto = motor.abrir_documento(ruta);
    ASSERT_TRUE(abierto);
    auto lista = motor.listar_firmas(abierto->id);
    ASSERT_TRUE(lista);
    for (const auto& f : *lista) {
      std::vector<std::uint8_t> cubierto(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(f.byte_range[1]));
      cubierto.insert(cubierto.end(), bytes.begin() + static_cast<std::ptrdiff_t>(f.byte_range[2]),
                      bytes.begin() + static_cast<std::ptrdiff_t>(f.byte_range[2] + f.byte_range[3]));
      tmp_.archivo("cubierto.bin", cubierto);
      tmp_.archivo("cms.der", f.contents);
      const auto o = correr("openssl cms -verify -binary -inform DER -in " + comillas(tmp_ / "cms.der") + " -content " +
                            comillas(tmp_ / "cubierto.bin") + " -CAfile " + comillas(pki::pki() / "raiz.pem") +
                            " -certfile " + comillas(pki::pki() / "sub.pem") + " -purpose any -out /dev/null");
      EXPECT_EQ(o.estado, 0) << f.campo << ": " << o.salida;
    }
  }

  CarpetaTemporal tmp_;
  std::optional<pruebas::SesionDriver> driver_;
};

TEST_F(FirmarDigital, SignsWithAP12OfEachKindAndVerifiesWhatItWrote) {
  const fs::path original = escribir("original.pdf", kiv_pdf_core::pruebas::pdf_simple(2));
  for (auto clase : {pki::Clase::Rsa2048, pki::Clase::P256, pki::Clase::P384}) {
    SCOPED_TRACE(std::string(pki::nombre(clase)));
    const std::uint64_t id = abrir(original);
    const fs::path destino = tmp_ / ("firmado-" + std::string(pki::nombre(clase)) + ".pdf");
    const json r = pedir("firmar_digital", {{"id", id}, {"origen", origen_p12(clase)}, {"campo", nullptr},
                                            {"apariencia", nullptr}, {"destino", destino.string()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["valor"]["nivel"], "B-B");
    EXPECT_EQ(r["valor"]["avisos"], json::array());
    EXPECT_EQ(r["valor"]["firmante"]["nombre"], "Ana Pérez");
    comprobar(destino, 1);

    const json v = pedir("verificar_firmas", {{"id", abrir(destino)}});
    ASSERT_EQ(v["ok"], true) << v.dump();
    ASSERT_EQ(v["valor"].size(), 1u);
    EXPECT_EQ(v["valor"][0]["integridad"], "intacta");
    EXPECT_EQ(v["valor"][0]["nivel"], "B-B");
    EXPECT_EQ(v["valor"][0]["cubre_todo"], true);
    EXPECT_EQ(v["valor"][0]["confianza"], json({{"estado", "no_comprobada"}}));
    EXPECT_EQ(v["valor"][0]["firmante"], r["valor"]["firmante"]);
  }
}

TEST_F(FirmarDigital, AVisibleSignatureThenASecondOneKeepTheFirstValid) {
  const fs::path png = escribir("firma.png", kiv_pdf_core::pruebas::png_mitades());
  const json importada = pedir("firmas_importar", {{"ruta", png.string()}, {"nombre", "Mía"}, {"quitarFondo", false}});
  ASSERT_EQ(importada["ok"], true) << importada.dump();
  const fs::path uno = tmp_ / "uno.pdf";
  const json a = pedir("firmar_digital",
                       {{"id", abrir(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1)))},
                        {"origen", origen_p12(pki::Clase::P256)},
                        {"apariencia", {{"pagina", 0}, {"rect", {50, 50, 250, 120}}, {"firma", importada["valor"]["id"]},
                                        {"lineas", {"Firmado por Ana Pérez", "Kiv PDF"}}}},
                        {"destino", uno.string()}});
  ASSERT_EQ(a["ok"], true) << a.dump();
  const fs::path dos = tmp_ / "dos.pdf";
  const json b = pedir("firmar_digital", {{"id", abrir(uno)}, {"origen", origen_p12(pki::Clase::Rsa2048)},
                                          {"apariencia", {{"pagina", 0}, {"rect", {300, 50, 500, 120}}, {"firma", nullptr},
                                                          {"lineas", {"Segunda"}}}},
                                          {"destino", dos.string()}});
  ASSERT_EQ(b["ok"], true) << b.dump();
  comprobar(dos, 2);
  const json v = pedir("verificar_firmas", {{"id", abrir(dos)}});
  ASSERT_EQ(v["valor"].size(), 2u) << v.dump();
  EXPECT_EQ(v["valor"][0]["integridad"], "intacta");
  EXPECT_EQ(v["valor"][0]["firmas_despues"], 1);
  EXPECT_EQ(v["valor"][0]["cubre_todo"], false);
  EXPECT_EQ(v["valor"][0]["visible"], true);
  EXPECT_EQ(v["valor"][1]["integridad"], "intacta");
  EXPECT_EQ(v["valor"][1]["cubre_todo"], true);
  EXPECT_EQ(v["valor"][1]["otros_cambios_despues"], 0);
}

TEST_F(FirmarDigital, FailuresLeaveAnExistingDestinationAsItWas) {
  const std::uint64_t id = abrir(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1)));
  const fs::path destino = tmp_ / "existente.pdf";
  kiv_pdf_core::pruebas::escribir(destino, "antes");
  const json sin_imagen = {{"pagina", 0}, {"rect", {0, 0, 100, 50}}, {"firma", "00ff"}, {"lineas", json::array()}};
  const json fuera = {{"pagina", 7}, {"rect", {0, 0, 100, 50}}, {"firma", nullptr}, {"lineas", {"x"}}};
  struct Caso {
    const char* nombre;
    json origen;
    json apariencia;
    json error;
  };
  const Caso casos[] = {
      {"key ring", {{"tipo", "llavero"}, {"huella", "ab12"}}, nullptr,
       {{"tipo", "Dispositivo"}, {"detalle", "el Llavero solo existe en macOS"}}},
      {"missing .p12", {{"tipo", "p12"}, {"ruta", (tmp_ / "falta.p12").string()}, {"contrasena", "x"}}, nullptr,
       {{"tipo", "Formato"}, {"detalle", "No such file or directory"}}},
      {"wrong password", origen_p12(pki::Clase::P256, "mala"), nullptr, {{"tipo", "Contrasena"}}},
      // The picture is read first: its failure comes before the wrong password.
      {"unknown picture", origen_p12(pki::Clase::P256, "mala"), sin_imagen, {{"tipo", "Motor"}, {"detalle", {{"tipo", "NotFound"}}}}},
      {"page past the end", origen_p12(pki::Clase::P256), fuera,
       {{"tipo", "Motor"}, {"detalle", {{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 7}, {"count", 1}}}}}}},
  };
  for (const Caso& c : casos) {
    const json r = pedir("firmar_digital", {{"id", id}, {"origen", c.origen}, {"apariencia", c.apariencia}, {"destino", destino.string()}});
    EXPECT_EQ(r["ok"], false) << c.nombre;
    EXPECT_EQ(r["error"], c.error) << c.nombre;
    EXPECT_EQ(contenido(destino), "antes") << c.nombre;
  }
  // A key source that fails is not opened after the engine: with no such document the answer is
  // still the source's own.
  const json sin_doc = pedir("firmar_digital", {{"id", 999}, {"origen", {{"tipo", "p12"}, {"ruta", (tmp_ / "falta.p12").string()}, {"contrasena", "x"}}},
                                                {"destino", destino.string()}});
  EXPECT_EQ(sin_doc["error"]["tipo"], "Formato");

  const fs::path sin_carpeta = tmp_ / "no-existe" / "f.pdf";
  const json r = pedir("firmar_digital", {{"id", id}, {"origen", origen_p12(pki::Clase::P256)}, {"destino", sin_carpeta.string()}});
  EXPECT_EQ(r["error"]["tipo"], "Motor") << r.dump();
  EXPECT_EQ(r["error"]["detalle"]["tipo"], "Escritura") << r.dump();
  EXPECT_FALSE(fs::exists(sin_carpeta.parent_path()));
  EXPECT_EQ(tmp_.nombres(), (std::set<std::string>{"existente.pdf", "o.pdf"})) << "no temporary file is left";
}

TEST_F(FirmarDigital, VerificationOfNothingAndOfNoDocument) {
  const json v = pedir("verificar_firmas", {{"id", abrir(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1)))}});
  EXPECT_EQ(v["valor"], json::array());
  EXPECT_EQ(pedir("verificar_firmas", {{"id", 77}})["error"], json({{"tipo", "Motor"}, {"detalle", {{"tipo", "NoSuchDoc"}}}}));
  EXPECT_EQ(pedir("llavero_identidades", json::object())["valor"], json::array());
}

// The samples of certificado_p12 answered by the real task: the PKI's file for the good
// password and the wrong one, a file of certificates only, a path that is not there.
TEST(CertificadoP12, AsTheContractSamplesSay) {
  CarpetaTemporal tmp;
  const auto& p = pki::pki();
  const auto solo = correr("openssl pkcs12 -export -nokeys -in " + comillas(p / "p256.pem") + " -passout pass:clave -out " +
                           comillas(tmp / "solo.p12"));
  ASSERT_EQ(solo.estado, 0) << solo.salida;
  std::size_t vistos = 0;
  for (const json& caso : muestras("certificado_p12")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    if (!caso.at("ok") && caso.at("error").is_string()) continue;
    ++vistos;
    fs::path ruta = p.p12(pki::Clase::P256);
    std::string contrasena(pki::kContrasena);
    const std::string tipo = caso.at("ok") ? "" : caso.at("error").at("tipo").get<std::string>();
    if (tipo == "Contrasena") contrasena = "mala";
    if (tipo == "SinClave") ruta = tmp / "solo.p12", contrasena = "clave";
    if (tipo == "Formato") ruta = tmp / "falta.p12";
    const auto r = tarea_certificado_p12(ruta, kiv_pdf_core::Secreto(contrasena));
    if (caso.at("ok")) {
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(kiv_pdf_core::json::a_texto(*r),
                kiv_pdf_core::json::a_texto(kiv_pdf_firma::certificado::describir_certificado(p.certificado(pki::Clase::P256)).value()));
      EXPECT_EQ(json::parse(kiv_pdf_core::json::a_texto(*r)).size(), caso.at("valor").size());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(a_valor(r.error()), caso.at("error"));
    }
  }
  EXPECT_EQ(vistos, 5u);
}

}  // namespace
}  // namespace kiv_pdf::firma_digital
