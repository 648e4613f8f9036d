/*
 * Exercises the signing settings and the PKCS#11 commands by calling their functions directly, by
 * dispatching commands in process through an Aplicacion, and through the window-less driver.
 * Settings tests compare exact bytes and JSON; token tests use either ModuloPrueba, whose slots,
 * PIN and call log belong to the test, or SoftHSM2 with prepared tokens. Contract samples loaded
 * by muestras are replayed along these same paths. Order matters in the setup: slots, PINs and
 * certificates go into the module before the call under test, and the driver is started after its
 * configuration folder is in the environment.
 */
#include "comandos/despachar_comando.hpp"
#include "firma_digital/ajustes.hpp"
#include "firma_digital/comandos.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/leer.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_firma/firmantes/pkcs11.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/modulo_prueba.hpp"
#include "fixtures/pdf_builder.hpp"
#include "fixtures/softhsm.hpp"
#include "llamar_en_proceso.hpp"
#include "sesion_driver.hpp"

namespace kiv_pdf::firma_digital {
namespace {

using pruebas::llamar;
using pruebas::SinEventos;

namespace fs = std::filesystem;
using json = nlohmann::json;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_firma::AjustesFirma;

// Reads the settings and writes them out again as compact JSON, so one string comparison covers
// all the fields.
std::string leido(const fs::path& ruta) { return kiv_pdf_core::json::a_texto(leer_ajustes(ruta)); }

// Opened in binary so the bytes come back unchanged; a file that cannot be opened gives an empty
// string.
std::string contenido(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The compact form of the defaults, as the writer gives it; the form saved on disk is indented,
// see archivo.
constexpr const char* kDefecto = R"({"tsa":"","ltv":false,"pkcs11":""})";

// The file's bytes and what they read as: a file that is anything but one well-formed object of
// known keys with the right types reads as the defaults as a whole.
TEST(AjustesFirma, ReadingTheFile) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> bytes;  // none: no file
    std::string esperado;
  };
  // A file with one bad field keeps none of its good ones: in {"tsa":5,"ltv":true} the valid ltv
  // is lost too and reads as false. An unknown key is skipped together with its nested value.
  // Around the object only space, tab, carriage return and line feed are accepted, so a form feed
  // or a byte-order mark makes the file read as the defaults.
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
    // A new folder for each case, so that "no file" does not find the file of an earlier one.
    CarpetaTemporal tmp;
    if (c.bytes) kiv_pdf_core::pruebas::escribir(tmp / "ajustes-firma.json", *c.bytes);
    EXPECT_EQ(leido(tmp / "ajustes-firma.json"), c.esperado) << c.nombre;
  }
  CarpetaTemporal tmp;
  fs::create_directory(tmp / "ajustes-firma.json");
  EXPECT_EQ(leido(tmp / "ajustes-firma.json"), kDefecto) << "a folder";
}

// Puts both outcomes in one string so a table needs a single expected column. Key order differs
// between them: settings come in the writer's order (tsa, ltv, pkcs11), while errors are dumped
// with sorted keys (causa, detalle, tipo).
std::string desenlace(const std::expected<AjustesFirma, kiv_pdf_firma::ErrorFirma>& r) {
  return r ? kiv_pdf_core::json::a_texto(*r) : a_valor(r.error()).dump();
}

// The file exactly as a save leaves it, with two-space indents and no final newline. The values go
// in unescaped, so a caller must pass quotes and backslashes already escaped for JSON.
std::string archivo(const std::string& tsa, bool ltv, const std::string& pkcs11) {
  return "{\n  \"tsa\": \"" + tsa + "\",\n  \"ltv\": " + (ltv ? "true" : "false") + ",\n  \"pkcs11\": \"" + pkcs11 +
         "\"\n}";
}

// Saving over an earlier file: the answer and the file's exact bytes afterwards.
TEST(AjustesFirma, SavingTrimsTheAddressAndChecksItsScheme) {
  // Differs from the defaults in all three fields, so a refused save that still wrote something
  // would be noticed.
  const std::string anterior = archivo("http://antes", true, "/antes.so");
  struct Caso {
    const char* nombre;
    AjustesFirma nuevos;
    std::string respuesta;
    std::string bytes;
  };
  const Caso casos[] = {
      {"only blanks", {" \t\n ", false, ""}, kDefecto, archivo("", false, "")},
      {"blanks around an address",
       {"  https://freetsa.org/tsr \t", true, ""},
       R"({"tsa":"https://freetsa.org/tsr","ltv":true,"pkcs11":""})",
       archivo("https://freetsa.org/tsr", true, "")},
      {"ideographic and no-break spaces",
       {"\xE3\x80\x80http://tsa.example\xC2\xA0\xE2\x80\x83", false, ""},
       R"({"tsa":"http://tsa.example","ltv":false,"pkcs11":""})",
       archivo("http://tsa.example", false, "")},
      {"the module as given",
       {"", false,
        "  /usr/lib/m\xC3\xB3"
        "dulo.so "},
       "{\"tsa\":\"\",\"ltv\":false,\"pkcs11\":\"  /usr/lib/m\xC3\xB3"
       "dulo.so \"}",
       archivo("", false,
               "  /usr/lib/m\xC3\xB3"
               "dulo.so ")},
      {"a quote and a backslash",
       {"http://a/\"b\\", false, "c\"\\"},
       R"({"tsa":"http://a/\"b\\","ltv":false,"pkcs11":"c\"\\"})",
       archivo("http://a/\\\"b\\\\", false, "c\\\"\\\\")},
      {"a scheme in capitals",
       {"HTTPS://tsa.example", true, ""},
       R"({"causa":"Direccion","detalle":"dirección no válida: HTTPS://tsa.example","tipo":"Red"})",
       anterior},
      {"mixed case",
       {" Http://tsa.example ", true, ""},
       R"({"causa":"Direccion","detalle":"dirección no válida: Http://tsa.example","tipo":"Red"})",
       anterior},
      {"another scheme",
       {"ftp://tsa.example", true, ""},
       R"({"causa":"Direccion","detalle":"dirección no válida: ftp://tsa.example","tipo":"Red"})",
       anterior},
      {"no scheme",
       {"tsa.example", true, ""},
       R"({"causa":"Direccion","detalle":"dirección no válida: tsa.example","tipo":"Red"})",
       anterior},
      // Once stored, a file past the reader's 16 MiB read as the defaults and lost every setting.
      {"an address longer than a URL can be",
       {"https://" + std::string(2041, 'a'), true, "/m.so"},
       R"({"causa":"Direccion","detalle":"dirección no válida: más de 2048 bytes","tipo":"Red"})",
       anterior},
      {"a module past the reader's size",
       {"", true, std::string(17 << 20, 'm')},
       R"({"detalle":"los ajustes pasan de 16777216 bytes","tipo":"Interno"})",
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
  // Neither folder exists yet; the save has to create both levels.
  const fs::path ruta = tmp / "config" / "Kiv PDF" / "ajustes-firma.json";
  EXPECT_EQ(desenlace(guardar_ajustes(ruta, {"http://t", true, "m"})), R"({"tsa":"http://t","ltv":true,"pkcs11":"m"})");
  EXPECT_EQ(leido(ruta), R"({"tsa":"http://t","ltv":true,"pkcs11":"m"})");

  // A file where a folder must be: the folder cannot be made.
  kiv_pdf_core::pruebas::escribir(tmp / "archivo", "x");
  const auto r = guardar_ajustes(tmp / "archivo" / "Kiv PDF" / "ajustes-firma.json", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().caso(), kiv_pdf_firma::ErrorFirma::Caso::Interno);
  EXPECT_EQ(kiv_pdf_firma::a_valor(r.error()).value("causa", ""), "Carpeta");
  EXPECT_EQ(contenido(tmp / "archivo"), "x");

  // A folder where the file must be: it cannot be replaced.
  fs::create_directories(tmp / "otra" / "ajustes-firma.json" / "dentro");
  const auto sobre_carpeta = guardar_ajustes(tmp / "otra" / "ajustes-firma.json", {});
  ASSERT_FALSE(sobre_carpeta);
  // This failure comes from the engine and is carried inside the ErrorFirma; the pointer is
  // checked with a fatal assertion because the next line dereferences it.
  ASSERT_NE(sobre_carpeta.error().motor(), nullptr);
  EXPECT_EQ(sobre_carpeta.error().motor()->caso(), kiv_pdf_core::EngineError::Caso::Escritura);
  EXPECT_EQ(tmp.nombres("otra"), std::set<std::string>{"ajustes-firma.json"});
}

// The answer of a save into a read-only folder, run as a user who may not write there: this
// process itself when it is not root, otherwise a child that became "nobody".
std::string guardar_sin_permiso(const fs::path& ruta, const AjustesFirma& nuevos) {
  // Root is not held back by permission bits, so as root the save would succeed and the test would
  // prove nothing.
  if (::geteuid() != 0) return desenlace(guardar_ajustes(ruta, nuevos));
  int tubo[2];
  if (::pipe(tubo) != 0) return "pipe";
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::close(tubo[0]);
    // The group goes first, because after giving up the user id the process may no longer change
    // its group. If either call fails the answer is "setuid", which matches no expected text, so a
    // save is never tried with root's rights.
    std::string salida =
        ::setgid(65534) == 0 && ::setuid(65534) == 0 ? desenlace(guardar_ajustes(ruta, nuevos)) : "setuid";
    // The pipe is the only way back to the parent. The child then leaves through _exit, so it does
    // not run the destructors and exit handlers it inherited from the test process.
    [[maybe_unused]] const auto n = ::write(tubo[1], salida.data(), salida.size());
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string salida;
  char bloque[1024];
  // Reading ends when the last write end is closed, which is why the parent closes its own copy
  // first. The read also comes before waitpid: a child blocked on a full pipe would never finish.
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
  // The user 65534 reaches the inner folder through the rights for others, so the outer one must
  // let others pass.
  fs::permissions(tmp.ruta(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Nobody has write permission here, neither the owner nor others, so both ways of running the
  // save are refused.
  fs::permissions(carpeta,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(guardar_sin_permiso(carpeta / "ajustes-firma.json", {"http://despues", true, ""}),
            R"({"detalle":{"causa":"EACCES","detalle":"Permission denied","tipo":"Escritura"},"tipo":"Motor"})");
  // The owner needs write permission again for the folder's contents to be deleted at cleanup.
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
    // The driver sits in an optional so that it is built only now, with XDG_CONFIG_HOME already
    // pointing into the temporary folder; built earlier, it would work with the user's real
    // settings.
    driver_.emplace();
  }
  ~FirmaDigitalDriver() override {
    // The driver goes first, while its configuration folder and the variable still exist.
    driver_.reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Sends one command and returns the parsed answer, which has `ok` and then either `valor` or
  // `error`.
  json pedir(const std::string& comando, json args) { return driver_->pedir(pruebas::cmd(comando, std::move(args))); }

  // A reference, not owned by the fixture: the tokens are not set up anew for each test.
  const kiv_pdf_firma::pruebas::SoftHsm& hsm_;
  CarpetaTemporal tmp_;
  std::optional<pruebas::SesionDriver> driver_;
};

TEST_F(FirmaDigitalDriver, SettingsAreSavedAndReadBack) {
  // The temporary folder starts without a settings file, so the first read gives the defaults.
  EXPECT_EQ(pedir("firma_ajustes", json::object())["valor"], json::parse(kDefecto));
  const json guardado = pedir(
      "firma_guardar_ajustes",
      {{"nuevos", {{"tsa", " http://127.0.0.1:9/tsr "}, {"ltv", true}, {"pkcs11", kiv_pdf_firma::pruebas::kSoftHsm}}}});
  const json esperado = {
      {"tsa", "http://127.0.0.1:9/tsr"}, {"ltv", true}, {"pkcs11", kiv_pdf_firma::pruebas::kSoftHsm}};
  EXPECT_EQ(guardado["valor"], esperado);
  EXPECT_EQ(pedir("firma_ajustes", json::object())["valor"], esperado);
  EXPECT_EQ(contenido(tmp_ / "config" / "Kiv PDF" / "ajustes-firma.json"),
            archivo("http://127.0.0.1:9/tsr", true, kiv_pdf_firma::pruebas::kSoftHsm));
  // Only tsa is given, and the refusal is about its scheme, not about the two absent fields.
  const json rechazo = pedir("firma_guardar_ajustes", {{"nuevos", {{"tsa", "file:///etc/passwd"}}}});
  EXPECT_EQ(rechazo["error"],
            json({{"tipo", "Red"}, {"detalle", "dirección no válida: file:///etc/passwd"}, {"causa", "Direccion"}}));
  // The refused save must leave the earlier settings in force.
  EXPECT_EQ(pedir("firma_ajustes", json::object())["valor"], esperado);
}

// Loads the samples of one command as a JSON array. A missing file is no silent pass: parsing the
// failed stream throws and the test fails.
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
    // One driver answers all the samples, so the file of the previous one has to go first.
    fs::remove(ruta);
    // The sample with the defaults is answered with no file present; for the others the expected
    // value itself is what gets stored.
    if (caso.at("valor") != json::parse(kDefecto)) {
      fs::create_directories(ruta.parent_path());
      kiv_pdf_core::pruebas::escribir(ruta, caso.at("valor").dump());
    }
    const json respuesta = pedir("firma_ajustes", caso.at("args"));
    EXPECT_EQ(respuesta["ok"], true);
    EXPECT_EQ(respuesta["valor"], caso.at("valor"));
  }
  // Counts the samples really checked, so that skipping too many, or a changed sample file, fails
  // the test at the end.
  std::size_t vistas = 0;
  for (const json& caso : muestras("firma_guardar_ajustes")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    // Argument rejections are the dispatcher's tests'.
    if (!caso.at("ok") && caso.at("error").is_string()) continue;
    ++vistas;
    // The driver's own folder is writable, so this sample bypasses it and calls the save directly
    // in a folder without write permission.
    if (!caso.at("ok") && caso.at("error").at("tipo") == "Motor") {
      CarpetaTemporal solo_lectura;
      fs::permissions(solo_lectura.ruta(),
                      fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
      const auto nuevos = kiv_pdf_core::json::leer<AjustesFirma>(caso.at("args").at("nuevos"));
      ASSERT_TRUE(nuevos);
      // Both sides are compared as parsed JSON, so the order of keys does not matter.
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
    // A failing sample keeps the path it names; a successful one is pointed at the test module,
    // which gets one slot for each token in the expected answer.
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
      // Without a token list the error is compared whole, with its detail text and not just its
      // kind.
      EXPECT_EQ(a_valor(r.error()), caso.at("error"));
    }
  }
}

// A certificate for signing whose description is `info` (but for its fingerprint): the sample's
// names, identifier, serial and dates, on a fresh P-256 key.
kiv_pdf_firma::der::Bytes certificado_de(const json& info) {
  // The key lives only as long as this function: what leaves is the encoded certificate, and the
  // module is told of a key separately, by id.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> clave(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), &X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the one that allows the extension
  // added below.
  X509_set_version(x.get(), 2);
  BIGNUM* serie = nullptr;
  // The serial is hexadecimal text. Passing a null pointer makes OpenSSL allocate the number,
  // which is freed once its value has been copied into the certificate.
  BN_hex2bn(&serie, info.at("serie").get<std::string>().c_str());
  BN_to_ASN1_INTEGER(serie, X509_get_serialNumber(x.get()));
  BN_free(serie);
  // Turns 2024-01-01T00:00:00Z into 20240101000000Z, the form ASN1_TIME_set_string_X509 takes; the
  // final Z stays.
  const auto fecha = [](const json& t) {
    std::string s = t.get<std::string>();  // YYYY-MM-DDTHH:MM:SSZ
    std::erase_if(s, [](char c) { return c == '-' || c == ':' || c == 'T'; });
    return s;
  };
  ASN1_TIME_set_string_X509(X509_getm_notBefore(x.get()), fecha(info.at("desde")).c_str());
  ASN1_TIME_set_string_X509(X509_getm_notAfter(x.get()), fecha(info.at("hasta")).c_str());
  // The first -1 lets OpenSSL measure the string and the second appends at the end of the name, so
  // the order of these calls is the order of the fields in the certificate.
  const auto texto = [](X509_NAME* n, const char* campo, const json& valor) {
    const std::string v = valor.get<std::string>();
    X509_NAME_add_entry_by_txt(n, campo, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.c_str()), -1, -1, 0);
  };
  texto(X509_get_issuer_name(x.get()), "CN", info.at("emisor"));
  texto(X509_get_subject_name(x.get()), "serialNumber", info.at("identificador"));
  texto(X509_get_subject_name(x.get()), "CN", info.at("nombre"));
  X509_set_pubkey(x.get(), clave.get());
  X509_EXTENSION* uso = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, "critical,digitalSignature");
  X509_add_ext(x.get(), uso, -1);
  X509_EXTENSION_free(uso);
  // Signing comes last because the signature covers every field set before it.
  X509_sign(x.get(), clave.get(), EVP_sha256());
  unsigned char* der = nullptr;
  const int largo = i2d_X509(x.get(), &der);
  // A failed encoding gives a negative length; taking at least 0 turns that into an empty result
  // instead of a backwards range.
  kiv_pdf_firma::der::Bytes bytes(der, der + std::max(largo, 0));
  OPENSSL_free(der);
  return bytes;
}

std::string sha256_hex(const kiv_pdf_firma::der::Bytes& b) {
  unsigned char r[32];
  SHA256(b.data(), b.size(), r);
  return kiv_pdf_firma::der::certificado::hex(r);
}

// The certificate samples through the command's blocking step and writers, the module being the
// tests' own holding the sample's token. A certificate cannot be made to a given fingerprint:
// that one field is the certificate's own.
TEST(FirmaDigital, CertificatesAsTheContractSamplesSay) {
  std::size_t vistas = 0;
  for (const json& caso : muestras("pkcs11_certificados")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    if (!caso.at("ok") && caso.at("error").is_string()) continue;
    ++vistas;
    CarpetaTemporal tmp;
    const kiv_pdf_firma::pruebas::ModuloPrueba modulo(tmp);
    const json& args = caso.at("args");
    // A copy, because the fingerprints in it are replaced below.
    json esperado = caso.at(caso.at("ok") ? "valor" : "error");
    // The name is fixed here, so the samples must use the same token name; the loop asserts that
    // before relying on it.
    modulo.ranura(args.at("ranura"), "DNI electr\xC3\xB3nico");
    if (caso.at("ok")) {
      modulo.pin(args.at("pin").get<std::string>().c_str());
      for (json& c : esperado) {
        ASSERT_EQ(c.at("ranura"), args.at("ranura"));
        ASSERT_EQ(c.at("token"), "DNI electr\xC3\xB3nico");
        const auto der = certificado_de(c.at("info"));
        std::string id;
        const std::string hex = c.at("id");
        // Two hex digits make one byte, so "0a1f" becomes the bytes 0x0A and 0x1F. The module
        // takes the id as bytes while the answer shows it as hex.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
          id += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        modulo.certificado(id, der);
        // The key shares the certificate's id, which is what ties the two together on a token.
        modulo.clave(id);
        c["info"]["huella"] = sha256_hex(der);
      }
    } else if (esperado.at("tipo") == "PinBloqueado") {
      // The login answers "locked" directly, so no PIN has to be set.
      modulo.responder("C_Login", CKR_PIN_LOCKED);
    } else {
      // Any PIN other than the sample's will do: the sample's then counts as wrong.
      modulo.pin("otro PIN");
    }
    const auto r = tarea_pkcs11_certificados(modulo.ruta(), args.at("ranura"),
                                             kiv_pdf_core::Secreto(args.at("pin").get<std::string>()));
    EXPECT_EQ(r ? json::parse(kiv_pdf_core::json::a_texto(*r)) : a_valor(r.error()), esperado);
  }
  EXPECT_EQ(vistas, 3u);
}

// The task's own PIN and the login's copy are both wiped, over the whole buffer, whatever the
// listing gave; the watcher of the wiping type sees them before their memory goes.
TEST(FirmaDigital, TheCertificatesTaskWipesThePin) {
  // Static, so the watcher below can use them without capturing anything; the lock covers wipes
  // that happen on another thread.
  static std::mutex cerrojo;
  static std::vector<std::pair<std::string, bool>> borrados;  // what each buffer held, all zeros after
  // Called twice per buffer, before and after wiping. The first call adds an entry with the old
  // contents, the second completes the last entry, so the two calls for one buffer have to follow
  // each other.
  kiv_pdf_core::Secreto::observar([](std::span<const char> bufer, bool borrado) {
    const std::lock_guard l(cerrojo);
    if (!borrado) borrados.emplace_back(std::string(bufer.data(), bufer.size()), false);
    else borrados.back().second = std::ranges::all_of(bufer, [](char c) { return c == 0; });
  });
  CarpetaTemporal tmp;
  const kiv_pdf_firma::pruebas::ModuloPrueba modulo(tmp);
  modulo.ranura(1, "T");
  modulo.pin("2468");
  EXPECT_TRUE(tarea_pkcs11_certificados(modulo.ruta(), 1, kiv_pdf_core::Secreto("2468")));
  // The wrong PIN takes the failing path, where the wipes must happen just the same.
  EXPECT_FALSE(tarea_pkcs11_certificados(modulo.ruta(), 1, kiv_pdf_core::Secreto("13579")));
  // The watcher is removed before the comparison, so that secrets destroyed from here on are not
  // recorded.
  kiv_pdf_core::Secreto::observar(nullptr);
  // The lengths are one more than the digits, 5 for "2468", because the terminating zero belongs
  // to the buffer. Each call contributes two entries, one per copy of the PIN.
  const std::vector<std::pair<std::string, bool>> esperado = {{std::string("2468", 5), true},
                                                              {std::string("2468", 5), true},
                                                              {std::string("13579", 6), true},
                                                              {std::string("13579", 6), true}};
  EXPECT_EQ(borrados, esperado);
}

std::size_t veces(std::string_view texto, std::string_view parte) {
  std::size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (std::size_t i = texto.find(parte); i != std::string_view::npos; i = texto.find(parte, i + 1)) ++n;
  return n;
}

// Only the work that uses the token logs in: once as the user for a listing or a signature (and
// once more per signature for a key that asks each time), whatever comes after. Listing the
// tokens, a slot the module cannot have and a picture that is not there send no PIN at all.
TEST(FirmaDigital, OnlyTheWorkThatUsesTheTokenLogsIn) {
  SinEventos eventos;
  CarpetaTemporal tmp;
  const kiv_pdf_firma::pruebas::ModuloPrueba modulo(tmp);
  modulo.ranura(3, "T");
  modulo.pin("1234");
  const json info = {{"serie", "0A"},         {"desde", "2024-01-01T00:00:00Z"}, {"hasta", "2034-01-01T00:00:00Z"},
                     {"emisor", "CA prueba"}, {"identificador", "X1"},           {"nombre", "Ana"}};
  // The ids are single bytes here, while the commands name them in hex as "0a" and "0d". The flag
  // marks the key that wants the PIN again for each signature.
  for (const auto& [id, siempre] : {std::pair{"\x0a", false}, std::pair{"\x0d", true}}) {
    modulo.certificado(id, certificado_de(info));
    modulo.clave(id, siempre);
  }
  estado::Aplicacion app({}, tmp / "Kiv PDF", eventos);
  const fs::path original = tmp.archivo("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1));
  const json abierto = json::parse(llamar(app, "abrir_documento", {{"ruta", original.string()}}).json);
  const std::uint64_t doc = abierto.at("id");
  const std::string ruta = modulo.ruta().string();
  const auto token = [&](const char* id) {
    return json{{"tipo", "token"}, {"modulo", ruta}, {"ranura", 3}, {"id", id}, {"pin", "1234"}};
  };
  const auto firmar = [&](const char* id, const fs::path& destino, json apariencia = nullptr) {
    return json{{"id", doc}, {"origen", token(id)}, {"apariencia", apariencia}, {"destino", destino.string()}};
  };
  // No picture has been stored in this application, so the id "00ff" cannot be found.
  const json sin_imagen = {{"pagina", 0}, {"rect", {0, 0, 100, 50}}, {"firma", "00ff"}, {"lineas", json::array()}};

  struct Caso {
    const char* nombre;
    const char* comando;
    json args;
    bool ok;
    std::size_t usuario, contexto;  // logins of each kind
  };
  // The slot 4294967296 is 2^32, one more than 32 bits can hold, and is refused before any login.
  // In the last case the signature is already made when the missing folder is noticed, hence one
  // login despite the failure.
  const Caso casos[] = {
      {"the token list", "pkcs11_tokens", {{"modulo", ruta}}, true, 0, 0},
      {"a slot of 33 bits",
       "pkcs11_certificados",
       {{"modulo", ruta}, {"ranura", 4294967296ull}, {"pin", "1234"}},
       false,
       0,
       0},
      {"an unknown picture", "firmar_digital", firmar("0a", tmp / "a.pdf", sin_imagen), false, 0, 0},
      {"the certificate list", "pkcs11_certificados", {{"modulo", ruta}, {"ranura", 3}, {"pin", "1234"}}, true, 1, 0},
      {"a wrong PIN", "pkcs11_certificados", {{"modulo", ruta}, {"ranura", 3}, {"pin", "4321"}}, false, 1, 0},
      {"a signature", "firmar_digital", firmar("0a", tmp / "b.pdf"), true, 1, 0},
      {"a key that asks each time", "firmar_digital", firmar("0d", tmp / "c.pdf"), true, 1, 1},
      {"a folder that is not there", "firmar_digital", firmar("0a", tmp / "falta" / "d.pdf"), false, 1, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The module's log grows through all the cases; remembering its length lets each case look at
    // its own calls only.
    const std::size_t antes = modulo.llamadas().size();
    const auto d = llamar(app, c.comando, c.args);
    EXPECT_EQ(d.ok, c.ok) << d.json;
    const std::string nuevas = modulo.llamadas().substr(antes);
    EXPECT_EQ(veces(nuevas, "C_Login(usuario,"), c.usuario) << nuevas;
    EXPECT_EQ(veces(nuevas, "C_Login(contexto,"), c.contexto) << nuevas;
    // The login for a single use happens inside the session already open, so the number of
    // sessions follows the user logins alone.
    EXPECT_EQ(veces(nuevas, "C_OpenSession("), c.usuario) << "a session only where the PIN goes";
  }
  // The successful signatures left their files, and the one refused for its picture left nothing
  // behind.
  EXPECT_TRUE(fs::exists(tmp / "b.pdf") && fs::exists(tmp / "c.pdf"));
  EXPECT_FALSE(fs::exists(tmp / "a.pdf"));
}

TEST_F(FirmaDigitalDriver, ModulesAndTokens) {
  const json modulos = pedir("pkcs11_bibliotecas", json::object());
  ASSERT_EQ(modulos["ok"], true);
  const auto lista = modulos["valor"].get<std::vector<std::string>>();
  EXPECT_NE(std::ranges::find(lista, kiv_pdf_firma::pruebas::kSoftHsm), lista.end());
  for (const auto& ruta : lista) EXPECT_TRUE(fs::is_regular_file(ruta)) << ruta;

  const json tokens = pedir("pkcs11_tokens", {{"modulo", kiv_pdf_firma::pruebas::kSoftHsm}});
  ASSERT_EQ(tokens["ok"], true) << tokens.dump();
  // Keyed by name, so the order of the answer does not matter. The slot numbers are asked of the
  // fixture instead of being written down here.
  std::map<std::string, std::uint64_t> vistos;
  for (const json& t : tokens["valor"]) {
    // Exactly the two fields read below, with nothing else about the token given away.
    EXPECT_EQ(t.size(), 2u);
    vistos[t.at("nombre")] = t.at("ranura");
  }
  EXPECT_EQ(vistos, (std::map<std::string, std::uint64_t>{{"Prueba uno", hsm_.ranura("Prueba uno")},
                                                          {"Segunda prueba", hsm_.ranura("Segunda prueba")}}));
  const std::string falta = (tmp_ / "falta.so").string();
  EXPECT_EQ(pedir("pkcs11_tokens", {{"modulo", falta}})["error"],
            json({{"tipo", "Dispositivo"}, {"detalle", "no existe " + falta}, {"causa", "SinModulo"}}));
}

// The certificate listing of SoftHSM2's token through the driver: the list, a wrong PIN, a slot
// beyond 32 bits; no PIN in any answer or on the driver's standard error.
TEST_F(FirmaDigitalDriver, TokenCertificates) {
  const std::uint64_t ranura = hsm_.ranura(kiv_pdf_firma::pruebas::SoftHsm::kToken);
  // The raw text is kept because parsing would sort the keys, and their order is checked below.
  const std::string texto = driver_->pedir_texto(pruebas::cmd(
      "pkcs11_certificados", {{"modulo", kiv_pdf_firma::pruebas::kSoftHsm}, {"ranura", ranura}, {"pin", "1234"}}));
  const json lista = json::parse(texto);
  ASSERT_EQ(lista["ok"], true) << texto;
  // A multiset because the id 0b comes twice: entries that share an id must not be merged.
  std::multiset<std::string> ids;
  for (const json& c : lista["valor"]) {
    ids.insert(c.at("id").get<std::string>());
    EXPECT_EQ(c.at("token"), kiv_pdf_firma::pruebas::SoftHsm::kToken);
    EXPECT_EQ(c.at("ranura"), ranura);
  }
  EXPECT_EQ(ids, (std::multiset<std::string>{"0a", "0b", "0b", "0d"}));
  EXPECT_NE(texto.find(R"({"ranura":)" + std::to_string(ranura) + R"(,"token":"Prueba uno","id":"0)"),
            std::string::npos)
      << "the keys in their order";

  // A PIN distinct from the right one, so the searches at the end look for digits that should
  // appear nowhere.
  const std::string malo = driver_->pedir_texto(pruebas::cmd(
      "pkcs11_certificados", {{"modulo", kiv_pdf_firma::pruebas::kSoftHsm}, {"ranura", ranura}, {"pin", "918273"}}));
  EXPECT_EQ(json::parse(malo)["error"], json({{"tipo", "Pin"}}));
  // The slot is 2^32, one past the largest 32-bit number; it is reported as an error, not cut down
  // to slot 0.
  EXPECT_EQ(pedir("pkcs11_certificados",
                  {{"modulo", kiv_pdf_firma::pruebas::kSoftHsm}, {"ranura", 4294967296ull}, {"pin", "1234"}})["error"],
            json({{"tipo", "Dispositivo"},
                  {"detalle", "Conversion between integers failed (number too large to fit in target type)"},
                  {"causa", "Ranura"}}));
  EXPECT_EQ(malo.find("918273"), std::string::npos);
  // Standard error is searched as well as the answer, since a log line could give the PIN away
  // too.
  EXPECT_EQ(driver_->errores().find("918273"), std::string::npos) << driver_->errores();
}

}  // namespace
}  // namespace kiv_pdf::firma_digital
