#include "firma_digital/ajustes.hpp"
#include "firma_digital/comandos.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/leer.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_firma/pkcs11.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/modulo_prueba.hpp"
#include "fixtures/softhsm.hpp"
#include "sesion_driver.hpp"

namespace kiv_pdf::firma_digital {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_firma::AjustesFirma;

std::string leido(const fs::path& ruta) { return kiv_pdf_core::json::a_texto(leer_ajustes(ruta)); }

std::string contenido(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

constexpr const char* kDefecto = R"({"tsa":"","ltv":false,"pkcs11":""})";

// The file's bytes and what they read as: a file that is anything but one well-formed object of
// known keys with the right types reads as the defaults as a whole.
TEST(AjustesFirma, ReadingTheFile) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> bytes;  // none: no file
    std::string esperado;
  };
  const Caso casos[] = {
      {"no file", std::nullopt, kDefecto},
      {"an empty object", "{}", kDefecto},
      {"only ltv", R"({"ltv":true})", R"({"tsa":"","ltv":true,"pkcs11":""})"},
      {"as written", "{\n  \"tsa\": \"https://freetsa.org/tsr\",\n  \"ltv\": true,\n  \"pkcs11\": \"/m.so\"\n}",
       R"({"tsa":"https://freetsa.org/tsr","ltv":true,"pkcs11":"/m.so"})"},
      {"white space around", " \t\r\n{\"pkcs11\":\"x\"}\n\r\t ", R"({"tsa":"","ltv":false,"pkcs11":"x"})"},
      {"an unknown key", R"({"tema":{"a":[1]},"ltv":true})", R"({"tsa":"","ltv":true,"pkcs11":""})"},
      {"values as stored, not trimmed", R"({"tsa":" ftp://x ","pkcs11":" m "})",
       R"({"tsa":" ftp://x ","ltv":false,"pkcs11":" m "})"},
      {"a number for tsa", R"({"tsa":5,"ltv":true})", kDefecto},
      {"a text for ltv", R"({"tsa":"http://a","ltv":"true"})", kDefecto},
      {"null for pkcs11", R"({"tsa":"http://a","pkcs11":null})", kDefecto},
      {"a key twice", R"({"ltv":true,"ltv":true})", kDefecto},
      {"something after the object", R"({"ltv":true} {})", kDefecto},
      {"cut short", R"({"ltv":true)", kDefecto},
      {"an array", R"(["http://a",true,"m"])", kDefecto},
      {"null", "null", kDefecto},
      {"empty", "", kDefecto},
      {"a byte-order mark", "\xEF\xBB\xBF{\"ltv\":true}", kDefecto},
      {"a form feed around", "\f{\"ltv\":true}", kDefecto},
  };
  for (const Caso& c : casos) {
    CarpetaTemporal tmp;
    if (c.bytes) kiv_pdf_core::pruebas::escribir(tmp / "ajustes-firma.json", *c.bytes);
    EXPECT_EQ(leido(tmp / "ajustes-firma.json"), c.esperado) << c.nombre;
  }
  CarpetaTemporal tmp;
  fs::create_directory(tmp / "ajustes-firma.json");
  EXPECT_EQ(leido(tmp / "ajustes-firma.json"), kDefecto) << "a folder";
}

std::string desenlace(const std::expected<AjustesFirma, kiv_pdf_firma::ErrorFirma>& r) {
  return r ? kiv_pdf_core::json::a_texto(*r) : a_valor(r.error()).dump();
}

std::string archivo(const std::string& tsa, bool ltv, const std::string& pkcs11) {
  return "{\n  \"tsa\": \"" + tsa + "\",\n  \"ltv\": " + (ltv ? "true" : "false") + ",\n  \"pkcs11\": \"" + pkcs11 +
         "\"\n}";
}

// Saving over an earlier file: the answer and the file's exact bytes afterwards.
TEST(AjustesFirma, SavingTrimsTheAddressAndChecksItsScheme) {
  const std::string anterior = archivo("http://antes", true, "/antes.so");
  struct Caso {
    const char* nombre;
    AjustesFirma nuevos;
    std::string respuesta;
    std::string bytes;
  };
  const Caso casos[] = {
      {"only blanks", {" \t\n ", false, ""}, kDefecto, archivo("", false, "")},
      {"blanks around an address", {"  https://freetsa.org/tsr \t", true, ""},
       R"({"tsa":"https://freetsa.org/tsr","ltv":true,"pkcs11":""})", archivo("https://freetsa.org/tsr", true, "")},
      {"ideographic and no-break spaces", {"\xE3\x80\x80http://tsa.example\xC2\xA0\xE2\x80\x83", false, ""},
       R"({"tsa":"http://tsa.example","ltv":false,"pkcs11":""})", archivo("http://tsa.example", false, "")},
      {"the module as given", {"", false, "  /usr/lib/m\xC3\xB3" "dulo.so "},
       "{\"tsa\":\"\",\"ltv\":false,\"pkcs11\":\"  /usr/lib/m\xC3\xB3" "dulo.so \"}", archivo("", false, "  /usr/lib/m\xC3\xB3" "dulo.so ")},
      {"a quote and a backslash", {"http://a/\"b\\", false, "c\"\\"},
       R"({"tsa":"http://a/\"b\\","ltv":false,"pkcs11":"c\"\\"})", archivo("http://a/\\\"b\\\\", false, "c\\\"\\\\")},
      {"a scheme in capitals", {"HTTPS://tsa.example", true, ""},
       R"({"detalle":"dirección no válida: HTTPS://tsa.example","tipo":"Red"})", anterior},
      {"mixed case", {" Http://tsa.example ", true, ""},
       R"({"detalle":"dirección no válida: Http://tsa.example","tipo":"Red"})", anterior},
      {"another scheme", {"ftp://tsa.example", true, ""},
       R"({"detalle":"dirección no válida: ftp://tsa.example","tipo":"Red"})", anterior},
      {"no scheme", {"tsa.example", true, ""}, R"({"detalle":"dirección no válida: tsa.example","tipo":"Red"})",
       anterior},
  };
  for (const Caso& c : casos) {
    CarpetaTemporal tmp;
    const fs::path ruta = tmp / "ajustes-firma.json";
    kiv_pdf_core::pruebas::escribir(ruta, anterior);
    EXPECT_EQ(desenlace(guardar_ajustes(ruta, c.nuevos)), c.respuesta) << c.nombre;
    EXPECT_EQ(contenido(ruta), c.bytes) << c.nombre;
    EXPECT_EQ(tmp.nombres(), std::set<std::string>{"ajustes-firma.json"}) << c.nombre << ": a temporary file was left";
  }
}

TEST(AjustesFirma, TheFoldersOfTheFile) {
  CarpetaTemporal tmp;
  const fs::path ruta = tmp / "config" / "Kiv PDF" / "ajustes-firma.json";
  EXPECT_EQ(desenlace(guardar_ajustes(ruta, {"http://t", true, "m"})), R"({"tsa":"http://t","ltv":true,"pkcs11":"m"})");
  EXPECT_EQ(leido(ruta), R"({"tsa":"http://t","ltv":true,"pkcs11":"m"})");

  // A file where a folder must be: the folder cannot be made.
  kiv_pdf_core::pruebas::escribir(tmp / "archivo", "x");
  const auto r = guardar_ajustes(tmp / "archivo" / "Kiv PDF" / "ajustes-firma.json", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), kiv_pdf_firma::ErrorFirma::Caso::Interno);
  EXPECT_EQ(contenido(tmp / "archivo"), "x");

  // A folder where the file must be: it cannot be replaced.
  fs::create_directories(tmp / "otra" / "ajustes-firma.json" / "dentro");
  const auto sobre_carpeta = guardar_ajustes(tmp / "otra" / "ajustes-firma.json", {});
  ASSERT_FALSE(sobre_carpeta);
  ASSERT_NE(sobre_carpeta.error().motor(), nullptr);
  EXPECT_EQ(sobre_carpeta.error().motor()->caso(), kiv_pdf_core::EngineError::Caso::Escritura);
  EXPECT_EQ(tmp.nombres("otra"), std::set<std::string>{"ajustes-firma.json"});
}

// The answer of a save into a read-only folder, run as a user who may not write there: this
// process itself when it is not root, otherwise a child that became "nobody".
std::string guardar_sin_permiso(const fs::path& ruta, const AjustesFirma& nuevos) {
  if (::geteuid() != 0) return desenlace(guardar_ajustes(ruta, nuevos));
  int tubo[2];
  if (::pipe(tubo) != 0) return "pipe";
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    std::string salida = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? desenlace(guardar_ajustes(ruta, nuevos)) : "setuid";
    [[maybe_unused]] const auto n = ::write(tubo[1], salida.data(), salida.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string salida;
  char bloque[1024];
  for (ssize_t n; (n = ::read(tubo[0], bloque, sizeof bloque)) > 0;) salida.append(bloque, static_cast<std::size_t>(n));
  ::close(tubo[0]);
  ::waitpid(hijo, nullptr, 0);
  return salida;
}

TEST(AjustesFirma, AReadOnlyFolderKeepsTheFileAsItWas) {
  CarpetaTemporal tmp;
  const fs::path carpeta = tmp / "Kiv PDF";
  fs::create_directory(carpeta);
  kiv_pdf_core::pruebas::escribir(carpeta / "ajustes-firma.json", archivo("http://antes", false, ""));
  fs::permissions(tmp.ruta(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(carpeta, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(guardar_sin_permiso(carpeta / "ajustes-firma.json", {"http://despues", true, ""}),
            R"({"detalle":{"detalle":"Permission denied","tipo":"Escritura"},"tipo":"Motor"})");
  fs::permissions(carpeta, fs::perms::owner_all);
  EXPECT_EQ(contenido(carpeta / "ajustes-firma.json"), archivo("http://antes", false, ""));
  EXPECT_EQ(tmp.nombres("Kiv PDF"), std::set<std::string>{"ajustes-firma.json"});
}

// The settings and the PKCS#11 commands through the window-less driver, as the page calls them;
// the module is SoftHSM2 with the tests' tokens.
class FirmaDigitalDriver : public ::testing::Test {
protected:
  FirmaDigitalDriver() : hsm_(kiv_pdf_firma::pruebas::SoftHsm::proceso()) {
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    driver_.emplace();
  }
  ~FirmaDigitalDriver() override {
    driver_.reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  json pedir(const std::string& comando, json args) { return driver_->pedir(pruebas::cmd(comando, std::move(args))); }

  const kiv_pdf_firma::pruebas::SoftHsm& hsm_;
  CarpetaTemporal tmp_;
  std::optional<pruebas::SesionDriver> driver_;
};

TEST_F(FirmaDigitalDriver, SettingsAreSavedAndReadBack) {
  EXPECT_EQ(pedir("firma_ajustes", json::object())["valor"], json::parse(kDefecto));
  const json guardado =
      pedir("firma_guardar_ajustes", {{"nuevos", {{"tsa", " http://127.0.0.1:9/tsr "}, {"ltv", true}, {"pkcs11", kiv_pdf_firma::pruebas::kSoftHsm}}}});
  const json esperado = {{"tsa", "http://127.0.0.1:9/tsr"}, {"ltv", true}, {"pkcs11", kiv_pdf_firma::pruebas::kSoftHsm}};
  EXPECT_EQ(guardado["valor"], esperado);
  EXPECT_EQ(pedir("firma_ajustes", json::object())["valor"], esperado);
  EXPECT_EQ(contenido(tmp_ / "config" / "Kiv PDF" / "ajustes-firma.json"),
            archivo("http://127.0.0.1:9/tsr", true, kiv_pdf_firma::pruebas::kSoftHsm));
  const json rechazo = pedir("firma_guardar_ajustes", {{"nuevos", {{"tsa", "file:///etc/passwd"}}}});
  EXPECT_EQ(rechazo["error"], json({{"tipo", "Red"}, {"detalle", "dirección no válida: file:///etc/passwd"}}));
  EXPECT_EQ(pedir("firma_ajustes", json::object())["valor"], esperado);
}

json muestras(const std::string& comando) {
  std::ifstream f(fs::path(KIV_CONTRATO) / "comandos" / (comando + ".json"));
  return json::parse(f);
}

// The settings samples of the contract answered by the real commands: a stored file for the
// settings read, and for the save that cannot write, a folder its user may not write in.
TEST_F(FirmaDigitalDriver, SettingsAsTheContractSamplesSay) {
  const fs::path ruta = tmp_ / "config" / "Kiv PDF" / "ajustes-firma.json";
  for (const json& caso : muestras("firma_ajustes")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    fs::remove(ruta);
    if (caso.at("valor") != json::parse(kDefecto)) {
      fs::create_directories(ruta.parent_path());
      kiv_pdf_core::pruebas::escribir(ruta, caso.at("valor").dump());
    }
    const json respuesta = pedir("firma_ajustes", caso.at("args"));
    EXPECT_EQ(respuesta["ok"], true);
    EXPECT_EQ(respuesta["valor"], caso.at("valor"));
  }
  std::size_t vistas = 0;
  for (const json& caso : muestras("firma_guardar_ajustes")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    // Argument rejections are the dispatcher's tests'.
    if (!caso.at("ok") && caso.at("error").is_string()) continue;
    ++vistas;
    if (!caso.at("ok") && caso.at("error").at("tipo") == "Motor") {
      CarpetaTemporal solo_lectura;
      fs::permissions(solo_lectura.ruta(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
      const auto nuevos = kiv_pdf_core::json::leer<AjustesFirma>(caso.at("args").at("nuevos"));
      ASSERT_TRUE(nuevos);
      EXPECT_EQ(json::parse(guardar_sin_permiso(solo_lectura / "ajustes-firma.json", *nuevos)), caso.at("error"));
      continue;
    }
    const json respuesta = pedir("firma_guardar_ajustes", caso.at("args"));
    EXPECT_EQ(respuesta["ok"], caso.at("ok"));
    EXPECT_EQ(respuesta[caso.at("ok") ? "valor" : "error"], caso.at(caso.at("ok") ? "valor" : "error"));
  }
  EXPECT_EQ(vistas, 5u);
}

// The token samples through the command's blocking step and writers, the module being the tests'
// own with the sample's slots.
TEST(FirmaDigital, TokensAsTheContractSamplesSay) {
  for (const json& caso : muestras("pkcs11_tokens")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    if (!caso.at("ok") && caso.at("error").is_string()) continue;
    CarpetaTemporal tmp;
    const kiv_pdf_firma::pruebas::ModuloPrueba modulo(tmp);
    std::string ruta = caso.at("args").at("modulo");
    if (caso.at("ok")) {
      ruta = modulo.ruta().string();
      for (const json& t : caso.at("valor")) modulo.ranura(t.at("ranura"), t.at("nombre").get<std::string>().c_str());
    }
    const auto r = tarea_pkcs11_tokens(ruta);
    if (caso.at("ok")) {
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(json::parse(kiv_pdf_core::json::a_texto(*r)), caso.at("valor"));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(a_valor(r.error()), caso.at("error"));
    }
  }
}

TEST_F(FirmaDigitalDriver, ModulesAndTokens) {
  const json modulos = pedir("pkcs11_bibliotecas", json::object());
  ASSERT_EQ(modulos["ok"], true);
  const auto lista = modulos["valor"].get<std::vector<std::string>>();
  EXPECT_NE(std::ranges::find(lista, kiv_pdf_firma::pruebas::kSoftHsm), lista.end());
  for (const auto& ruta : lista) EXPECT_TRUE(fs::is_regular_file(ruta)) << ruta;

  const json tokens = pedir("pkcs11_tokens", {{"modulo", kiv_pdf_firma::pruebas::kSoftHsm}});
  ASSERT_EQ(tokens["ok"], true) << tokens.dump();
  std::map<std::string, std::uint64_t> vistos;
  for (const json& t : tokens["valor"]) {
    EXPECT_EQ(t.size(), 2u);
    vistos[t.at("nombre")] = t.at("ranura");
  }
  EXPECT_EQ(vistos, (std::map<std::string, std::uint64_t>{{"Prueba uno", hsm_.ranura("Prueba uno")},
                                                          {"Segunda prueba", hsm_.ranura("Segunda prueba")}}));
  const std::string falta = (tmp_ / "falta.so").string();
  EXPECT_EQ(pedir("pkcs11_tokens", {{"modulo", falta}})["error"],
            json({{"tipo", "Dispositivo"}, {"detalle", "no existe " + falta}}));
}

}  // namespace
}  // namespace kiv_pdf::firma_digital
