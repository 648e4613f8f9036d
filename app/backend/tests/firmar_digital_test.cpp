/*
 * Signs PDFs through the session driver and has the written files judged by outside tools as well
 * as by the application's own verification. The usual path: a test writes a document into the
 * temporary folder, opens it to get an id, sends firmar_digital with a key origin and a
 * destination, hands the result to comprobar, then opens that result anew for verificar_firmas.
 * The fixture gives each test its own folder and driver, and the configuration folder has to be in
 * the environment before the driver starts. The closing test bypasses the driver and holds the
 * certificate task's direct answers against contract samples.
 */
#include "firma_digital/firmar.hpp"
#include "firma_digital/verificar.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"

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
#include "fixtures/softhsm.hpp"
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

// Gives the contract's sample cases for one command. A file that cannot be opened makes the parse
// throw, so a wrong name fails the test instead of giving no cases.
json muestras(const std::string& comando) {
  std::ifstream f(fs::path(KIV_CONTRATO) / "comandos" / (comando + ".json"));
  return json::parse(f);
}

// Reads in binary so the comparison is byte for byte. A file that cannot be opened reads as an
// empty string, which still differs from the text the failure test expects.
std::string contenido(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Builds the origin of a key kept in a .p12 file. Passing another password keeps the path right,
// so that the password is the only thing that can fail.
json origen_p12(pki::Clase clase, std::string_view contrasena = pki::kContrasena) {
  return {{"tipo", "p12"}, {"ruta", pki::pki().p12(clase).string()}, {"contrasena", contrasena}};
}

// The signing and verification commands through the window-less driver, as the page calls them.
class FirmarDigital : public ::testing::Test {
protected:
  // The variable is set before the driver is created, so that the signature library it uses falls
  // inside the test's folder and not in the user's own configuration.
  FirmarDigital() {
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    driver_.emplace();
  }
  // The driver goes first, while its configuration folder is still in the environment. The
  // variable is then removed, not put back to a value it may have had before the test.
  ~FirmarDigital() override {
    driver_.reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  json pedir(const std::string& comando, json args) { return driver_->pedir(pruebas::cmd(comando, std::move(args))); }

  // Opens the file and gives the id that later commands use. It checks with EXPECT because gtest's
  // ASSERT macros return without a value and do not compile in a function that returns one.
  std::uint64_t abrir(const fs::path& ruta) {
    const json r = pedir("abrir_documento", {{"ruta", ruta.string()}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["valor"].value("id", std::uint64_t{0});
  }
  fs::path escribir(const std::string& nombre, const std::vector<std::uint8_t>& bytes) {
    return tmp_.archivo(nombre, bytes);
  }

  // Every signature of the file valid for pdfsig, the file for qpdf, each CMS for openssl over
  // its own signed ranges, with the test PKI's root.
  // `ca` and `intermedias` name the signer's root and the certificates between; `contrasena`
  // opens a protected file.
  void comprobar(const fs::path& ruta, std::size_t firmas, const fs::path& ca = pki::pki() / "raiz.pem",
                 const fs::path& intermedias = pki::pki() / "sub.pem", const std::string& contrasena = "") {
    kiv_pdf_core::pruebas::qpdf_acepta(ruta, contrasena);
    const auto vistas = kiv_pdf_core::pruebas::pdfsig(ruta, contrasena);
    const std::string pdfsig = "pdfsig " + (contrasena.empty() ? "" : "-upw " + contrasena + " ") + comillas(ruta);
    // A failed ASSERT leaves only this method: the calling test goes on to its next line. The
    // count is checked first because back() below needs at least one signature, so firmas must not
    // be 0.
    ASSERT_EQ(vistas.size(), firmas) << correr(pdfsig).salida;
    for (const auto& v : vistas) EXPECT_TRUE(v.valida) << correr(pdfsig).salida;
    // Only the last signature is asked to cover the whole file: each later one is appended as an
    // update, beyond the range that the earlier ones signed.
    EXPECT_TRUE(vistas.back().total);
    const auto bytes = kiv_pdf_core::pruebas::leer(ruta);
    // An engine separate from the driver's reads the file from disk, so nothing held in the
    // session's open documents can influence the check.
    kiv_pdf_core::engine::Engine motor;
    auto abierto = motor.abrir_documento(ruta);
    ASSERT_TRUE(abierto);
    // A protected file has to be unlocked before its signatures are listed.
    if (!contrasena.empty()) ASSERT_EQ(motor.desbloquear(abierto->id, contrasena), true);
    auto lista = motor.listar_firmas(abierto->id);
    ASSERT_TRUE(lista);
    for (const auto& f : *lista) {
      // The range holds two pairs of start and length, with the first start taken as 0. For [0 100
      // 300 50] this joins bytes 0 to 99 with bytes 300 to 349, 150 in all; the gap from 100 to
      // 299 is where the signature itself sits.
      std::vector<std::uint8_t> cubierto(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(f.byte_range[1]));
      cubierto.insert(cubierto.end(), bytes.begin() + static_cast<std::ptrdiff_t>(f.byte_range[2]),
                      bytes.begin() + static_cast<std::ptrdiff_t>(f.byte_range[2] + f.byte_range[3]));
      // Both files are written again under the same names for each signature, so openssl has to
      // run before the next turn of the loop.
      tmp_.archivo("cubierto.bin", cubierto);
      tmp_.archivo("cms.der", f.contents);
      // The CMS does not carry the signed bytes, so -content supplies them, and -binary keeps
      // openssl from translating line endings, which would change the digest. The -certfile
      // certificates help build the chain up to the root in -CAfile, and -purpose any lifts the
      // default demand for an e-mail signing certificate.
      const auto o = correr("openssl cms -verify -binary -inform DER -in " + comillas(tmp_ / "cms.der") + " -content " +
                            comillas(tmp_ / "cubierto.bin") + " -CAfile " + comillas(ca) + " -certfile " +
                            comillas(intermedias) + " -purpose any -out /dev/null");
      EXPECT_EQ(o.estado, 0) << f.campo << ": " << o.salida;
    }
  }

  // Declared before the driver so that it is built first and destroyed last: the driver's
  // configuration folder lies inside it.
  CarpetaTemporal tmp_;
  // Optional so that the constructor can set the environment before the driver exists, and so that
  // a test can replace it with one started under a changed environment.
  std::optional<pruebas::SesionDriver> driver_;
};

// Runs the same round for an RSA key and two elliptic curve keys: sign, check with the outside
// tools, then compare the application's verification with what signing answered.
TEST_F(FirmarDigital, SignsWithAP12OfEachKindAndVerifiesWhatItWrote) {
  const fs::path original = escribir("original.pdf", kiv_pdf_core::pruebas::pdf_simple(2));
  for (auto clase : {pki::Clase::Rsa2048, pki::Clase::P256, pki::Clase::P384}) {
    SCOPED_TRACE(std::string(pki::nombre(clase)));
    const std::uint64_t id = abrir(original);
    const fs::path destino = tmp_ / ("firmado-" + std::string(pki::nombre(clase)) + ".pdf");
    // The null campo and apariencia ask for no particular field and no visible box. The token test
    // leaves both keys out and expects success too, so null and absent are both accepted.
    const json r = pedir("firmar_digital", {{"id", id},
                                            {"origen", origen_p12(clase)},
                                            {"campo", nullptr},
                                            {"apariencia", nullptr},
                                            {"destino", destino.string()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["valor"]["nivel"], "B-B");
    EXPECT_EQ(r["valor"]["avisos"], json::array());
    EXPECT_EQ(r["valor"]["firmante"]["nombre"], "Ana Pérez");
    comprobar(destino, 1);

    // The written file is opened as a document of its own; the earlier id still stands for the
    // unsigned original.
    const json v = pedir("verificar_firmas", {{"id", abrir(destino)}});
    ASSERT_EQ(v["ok"], true) << v.dump();
    ASSERT_EQ(v["valor"].size(), 1u);
    EXPECT_EQ(v["valor"][0]["integridad"], "intacta");
    EXPECT_EQ(v["valor"][0]["nivel"], "B-B");
    EXPECT_EQ(v["valor"][0]["cubre_todo"], true);
    // Integrity and trust are separate answers: the signature is intact, yet its trust is reported
    // as not checked. The chain to the test root is proved by openssl in comprobar.
    EXPECT_EQ(v["valor"][0]["confianza"], json({{"estado", "no_comprobada"}}));
    // Signing and verification must describe the signer identically, field by field, not just by
    // name.
    EXPECT_EQ(v["valor"][0]["firmante"], r["valor"]["firmante"]);
  }
}

// Signs a file that is already signed, with another kind of key. The second signature has to be
// added without touching the bytes the first one covers, or the first would stop being intact.
TEST_F(FirmarDigital, AVisibleSignatureThenASecondOneKeepTheFirstValid) {
  const fs::path png = escribir("firma.png", kiv_pdf_core::pruebas::png_mitades());
  // The picture enters the signature library first, since an appearance refers to it by the id
  // this answer gives and not by its path.
  const json importada = pedir("firmas_importar", {{"ruta", png.string()}, {"nombre", "Mía"}, {"quitarFondo", false}});
  ASSERT_EQ(importada["ok"], true) << importada.dump();
  const fs::path uno = tmp_ / "uno.pdf";
  const json a = pedir("firmar_digital", {{"id", abrir(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1)))},
                                          {"origen", origen_p12(pki::Clase::P256)},
                                          {"apariencia",
                                           {{"pagina", 0},
                                            {"rect", {50, 50, 250, 120}},
                                            {"firma", importada["valor"]["id"]},
                                            {"lineas", {"Firmado por Ana Pérez", "Kiv PDF"}}}},
                                          {"destino", uno.string()}});
  ASSERT_EQ(a["ok"], true) << a.dump();
  const fs::path dos = tmp_ / "dos.pdf";
  // Starts from the first signed file, not from the original. The null firma makes an appearance
  // of text alone, and its box starts at x 300, clear of the first one, which ends at 250.
  const json b = pedir(
      "firmar_digital",
      {{"id", abrir(uno)},
       {"origen", origen_p12(pki::Clase::Rsa2048)},
       {"apariencia", {{"pagina", 0}, {"rect", {300, 50, 500, 120}}, {"firma", nullptr}, {"lineas", {"Segunda"}}}},
       {"destino", dos.string()}});
  ASSERT_EQ(b["ok"], true) << b.dump();
  // One root and one intermediate serve for both signatures because both keys come from the same
  // test PKI.
  comprobar(dos, 2);
  const json v = pedir("verificar_firmas", {{"id", abrir(dos)}});
  ASSERT_EQ(v["valor"].size(), 2u) << v.dump();
  EXPECT_EQ(v["valor"][0]["integridad"], "intacta");
  EXPECT_EQ(v["valor"][0]["firmas_despues"], 1);
  // The first signature is intact and still does not cover everything: the second one's update
  // lies after its range. That update counts as a later signature, while for the second signature
  // nothing follows.
  EXPECT_EQ(v["valor"][0]["cubre_todo"], false);
  EXPECT_EQ(v["valor"][0]["visible"], true);
  EXPECT_EQ(v["valor"][1]["integridad"], "intacta");
  EXPECT_EQ(v["valor"][1]["cubre_todo"], true);
  EXPECT_EQ(v["valor"][1]["otros_cambios_despues"], 0);
}

// The token's keys through the command, the PIN in the origin: each signature valid for pdfsig
// and its CMS for openssl under the token's CA.
TEST_F(FirmarDigital, SignsWithEachKindOfKeyOfAToken) {
  // The token has to be set up before the driver is started again below, because the new driver
  // takes the token store from the environment it starts with.
  const auto& hsm = kiv_pdf_firma::pruebas::SoftHsm::proceso();
  driver_.emplace();  // started again, now with the token store in its environment
  const fs::path original = escribir("original.pdf", kiv_pdf_core::pruebas::pdf_simple(1));
  const fs::path ca = tmp_.archivo("ca.pem", kiv_pdf_core::pruebas::leer(hsm.archivo("ca.pem")));
  // Each pair is the key's id in the token and the name its certificate must give as signer, so
  // picking the wrong key shows up in the answer.
  for (const auto& [id, nombre] : {std::pair{"0a", "Firma RSA"}, std::pair{"0b", "Firma EC"}}) {
    SCOPED_TRACE(nombre);
    const fs::path destino = tmp_ / ("token-" + std::string(id) + ".pdf");
    const json origen = {{"tipo", "token"},
                         {"modulo", kiv_pdf_firma::pruebas::kSoftHsm},
                         {"ranura", hsm.ranura(kiv_pdf_firma::pruebas::SoftHsm::kToken)},
                         {"id", id},
                         {"pin", kiv_pdf_firma::pruebas::SoftHsm::kPin}};
    const json r =
        pedir("firmar_digital", {{"id", abrir(original)}, {"origen", origen}, {"destino", destino.string()}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["valor"]["nivel"], "B-B");
    EXPECT_EQ(r["valor"]["firmante"]["nombre"], nombre);
    // The token's CA is passed twice: it is the root, there is no intermediate to name, and the
    // openssl command line still needs a file for -certfile.
    comprobar(destino, 1, ca, ca);
  }
}

// A document that opens with a password: it is signed once unlocked, and stays protected.
TEST_F(FirmarDigital, SignsAPasswordProtectedDocument) {
  // The user and owner passwords differ, and the test unlocks with the user's: signing must not
  // depend on having the owner's.
  const fs::path cifrado =
      escribir("cifrado.pdf", kiv_pdf_core::pruebas::cifrar(kiv_pdf_core::pruebas::pdf_simple(2),
                                                            {.usuario = "clave", .propietario = "duena"}));
  const std::uint64_t id = abrir(cifrado);
  // Opening a locked document succeeds and gives an id, but signing it must fail and must not
  // create the destination.
  const json sin_abrir =
      pedir("firmar_digital",
            {{"id", id}, {"origen", origen_p12(pki::Clase::P256)}, {"destino", (tmp_ / "antes.pdf").string()}});
  EXPECT_EQ(sin_abrir["ok"], false) << sin_abrir.dump();
  EXPECT_FALSE(fs::exists(tmp_ / "antes.pdf"));
  // Unlocking acts on the open document, so the same id that was refused above can now be signed.
  ASSERT_EQ(pedir("desbloquear", {{"id", id}, {"contrasena", "clave"}})["valor"], true);
  const fs::path destino = tmp_ / "firmado.pdf";
  const json r =
      pedir("firmar_digital", {{"id", id}, {"origen", origen_p12(pki::Clase::P256)}, {"destino", destino.string()}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  comprobar(destino, 1, pki::pki() / "raiz.pem", pki::pki() / "sub.pem", "clave");
  EXPECT_NE(correr("qpdf --check " + comillas(destino)).estado, 0) << "no password: the file does not open";
  // Still finding AESv3 shows that the signed file kept its encryption method, beyond merely
  // asking for a password.
  EXPECT_NE(correr("qpdf --show-encryption --password=clave " + comillas(destino)).salida.find("AESv3"),
            std::string::npos);
}

// An empty signature field of the document, named in the request: the signature goes into it and
// no other field is made.
TEST_F(FirmarDigital, SignsIntoAnExistingEmptyField) {
  kiv_pdf_core::pruebas::ObjetosPdf o;
  // Numbers are reserved first because the objects refer to each other: the field names its page,
  // and the page lists the field.
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  // Field and widget are one dictionary, which is why the same object is listed in the page's
  // /Annots and in the form's /Fields. Having no /V is what makes the signature field empty.
  const int campo = o.agregar("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Conforme) /Rect [40 40 200 90] /F 4 /P " +
                              std::to_string(pagina) + " 0 R >>");
  o.definir(pagina, "<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 300 400] /Annots [" +
                        std::to_string(campo) + " 0 R] >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R /AcroForm << /Fields [" +
                          std::to_string(campo) + " 0 R] >> >>");
  const fs::path original = escribir("campo.pdf", o.escribir("/Root " + std::to_string(catalogo) + " 0 R"));
  const fs::path destino = tmp_ / "firmado.pdf";
  const json r = pedir("firmar_digital", {{"id", abrir(original)},
                                          {"origen", origen_p12(pki::Clase::Rsa2048)},
                                          {"campo", "Conforme"},
                                          {"destino", destino.string()}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  comprobar(destino, 1);
  const auto vistas = kiv_pdf_core::pruebas::pdfsig(destino);
  ASSERT_EQ(vistas.size(), 1u);
  // The count of one together with this name shows that the signature went into the given field
  // and that no second signed field appeared.
  EXPECT_EQ(vistas[0].campo, "Conforme");
  const json v = pedir("verificar_firmas", {{"id", abrir(destino)}});
  ASSERT_EQ(v["valor"].size(), 1u) << v.dump();
  EXPECT_EQ(v["valor"][0]["campo"], "Conforme");
  EXPECT_EQ(v["valor"][0]["integridad"], "intacta");
}

// Each case fails for a different reason, and each time the file already at the destination must
// keep its content and the answer must be the exact error. The same open document serves for all
// of them, so a failed attempt must leave it usable.
TEST_F(FirmarDigital, FailuresLeaveAnExistingDestinationAsItWas) {
  const std::uint64_t id = abrir(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1)));
  const fs::path destino = tmp_ / "existente.pdf";
  kiv_pdf_core::pruebas::escribir(destino, "antes");
  // A well-formed appearance whose picture id is not in the library, which this test leaves empty.
  const json sin_imagen = {{"pagina", 0}, {"rect", {0, 0, 100, 50}}, {"firma", "00ff"}, {"lineas", json::array()}};
  // Page indexes start at 0 and the document has one page, so 7 lies past the end; the expected
  // error repeats both numbers.
  const json fuera = {{"pagina", 7}, {"rect", {0, 0, 100, 50}}, {"firma", nullptr}, {"lineas", {"x"}}};
  struct Caso {
    const char* nombre;
    json origen;
    json apariencia;
    json error;
  };
  // The errors are compared whole, so an extra, absent or reworded field fails the case. The null
  // appearances keep the first three cases about the key origin alone.
  const Caso casos[] = {
      {"key ring",
       {{"tipo", "llavero"}, {"huella", "ab12"}},
       nullptr,
       {{"tipo", "Dispositivo"}, {"detalle", "el Llavero solo existe en macOS"}, {"causa", "SoloMacos"}}},
      {"missing .p12",
       {{"tipo", "p12"}, {"ruta", (tmp_ / "falta.p12").string()}, {"contrasena", "x"}},
       nullptr,
       {{"tipo", "Formato"}, {"detalle", "No such file or directory"}, {"causa", "ArchivoIlegible"}}},
      {"wrong password", origen_p12(pki::Clase::P256, "mala"), nullptr, {{"tipo", "Contrasena"}}},
      // The picture is read first: its failure comes before the wrong password.
      {"unknown picture",
       origen_p12(pki::Clase::P256, "mala"),
       sin_imagen,
       {{"tipo", "Motor"}, {"detalle", {{"tipo", "NotFound"}}}}},
      {"page past the end",
       origen_p12(pki::Clase::P256),
       fuera,
       {{"tipo", "Motor"}, {"detalle", {{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 7}, {"count", 1}}}}}}},
  };
  for (const Caso& c : casos) {
    const json r =
        pedir("firmar_digital",
              {{"id", id}, {"origen", c.origen}, {"apariencia", c.apariencia}, {"destino", destino.string()}});
    EXPECT_EQ(r["ok"], false) << c.nombre;
    EXPECT_EQ(r["error"], c.error) << c.nombre;
    EXPECT_EQ(contenido(destino), "antes") << c.nombre;
  }
  // A key source that fails is not opened after the engine: with no such document the answer is
  // still the source's own.
  const json sin_doc = pedir(
      "firmar_digital", {{"id", 999},
                         {"origen", {{"tipo", "p12"}, {"ruta", (tmp_ / "falta.p12").string()}, {"contrasena", "x"}}},
                         {"destino", destino.string()}});
  EXPECT_EQ(sin_doc["error"]["tipo"], "Formato");

  // The key and the document are good here, so the failure can come only from writing. The absent
  // folder must not be created along the way.
  const fs::path sin_carpeta = tmp_ / "no-existe" / "f.pdf";
  const json r = pedir("firmar_digital",
                       {{"id", id}, {"origen", origen_p12(pki::Clase::P256)}, {"destino", sin_carpeta.string()}});
  EXPECT_EQ(r["error"]["tipo"], "Motor") << r.dump();
  EXPECT_EQ(r["error"]["detalle"]["tipo"], "Escritura") << r.dump();
  EXPECT_FALSE(fs::exists(sin_carpeta.parent_path()));
  // The listing covers the whole folder, so a partly written file left by any of the attempts
  // above would show up as an extra name.
  EXPECT_EQ(tmp_.nombres(), (std::set<std::string>{"existente.pdf", "o.pdf"})) << "no temporary file is left";
}

// Verification reads the engine's own opening of the file, but only while it is what parsing the
// bytes made of it: a document whose wide page tree was regrouped in memory when described (more
// kids in one node than are kept together) still reads its later signature's update as that and
// nothing else, as a plain one does.
TEST_F(FirmarDigital, VerificationJudgesTheFileWhateverTheOpenDocumentBecameInMemory) {
  // Two pages stand for the plain tree and 1100 for the one wide enough to be regrouped; both must
  // give the same verdicts.
  for (const std::size_t paginas : {std::size_t{2}, std::size_t{1100}}) {
    SCOPED_TRACE(paginas);
    const fs::path uno = tmp_ / "uno.pdf", dos = tmp_ / "dos.pdf";
    // Signs the first file into the second without a visible box. A failed ASSERT inside returns
    // only from this lambda, so the test itself would carry on.
    const auto firmar = [&](const fs::path& de, const fs::path& a) {
      const json r = pedir("firmar_digital", {{"id", abrir(de)},
                                              {"origen", origen_p12(pki::Clase::P256)},
                                              {"campo", nullptr},
                                              {"apariencia", nullptr},
                                              {"destino", a.string()}});
      ASSERT_EQ(r["ok"], true) << r.dump();
    };
    firmar(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(paginas)), uno);
    firmar(uno, dos);
    // One id serves for the description and both verifications. Opening the file again in between
    // would give a fresh copy and lose the in-memory change under test.
    const std::uint64_t id = abrir(dos);
    // Asking for the description is the step that regroups the wide tree, so it has to come before
    // the verification.
    const json info = pedir("info_documento", {{"id", id}});
    ASSERT_EQ(info["valor"]["page_count"], paginas) << info.dump().substr(0, 300);
    // Verifying twice shows that the first pass leaves nothing behind that alters the second one's
    // answer.
    for (int vez = 0; vez < 2; ++vez) {
      const json v = pedir("verificar_firmas", {{"id", id}});
      ASSERT_EQ(v["valor"].size(), 2u) << v.dump();
      EXPECT_EQ(v["valor"][0]["integridad"], "intacta");
      EXPECT_EQ(v["valor"][0]["firmas_despues"], 1);
      EXPECT_EQ(v["valor"][0]["validacion_despues"], 0);
      EXPECT_EQ(v["valor"][0]["otros_cambios_despues"], 0);
      EXPECT_EQ(v["valor"][1]["integridad"], "intacta");
      EXPECT_EQ(v["valor"][1]["otros_cambios_despues"], 0);
      EXPECT_EQ(v["valor"][1]["cubre_todo"], true);
    }
  }
}

// An unsigned document is a valid question with an empty list as its answer, while an id that was
// never opened is an error. The key ring likewise lists no identities here, although signing with
// one is refused.
TEST_F(FirmarDigital, VerificationOfNothingAndOfNoDocument) {
  const json v = pedir("verificar_firmas", {{"id", abrir(escribir("o.pdf", kiv_pdf_core::pruebas::pdf_simple(1)))}});
  EXPECT_EQ(v["valor"], json::array());
  EXPECT_EQ(pedir("verificar_firmas", {{"id", 77}})["error"],
            json({{"tipo", "Motor"}, {"detalle", {{"tipo", "NoSuchDoc"}}}}));
  EXPECT_EQ(pedir("llavero_identidades", json::object())["valor"], json::array());
}

// The samples of certificado_p12 answered by the real task: the PKI's file for the good
// password and the wrong one, a file of certificates only, a path that is not there.
TEST(CertificadoP12, AsTheContractSamplesSay) {
  CarpetaTemporal tmp;
  const auto& p = pki::pki();
  // With -nokeys the file holds a certificate but no private key. It opens with its own password,
  // so the task gets past the password and fails on the absent key.
  const auto solo = correr("openssl pkcs12 -export -nokeys -in " + comillas(p / "p256.pem") +
                           " -passout pass:clave -out " + comillas(tmp / "solo.p12"));
  ASSERT_EQ(solo.estado, 0) << solo.salida;
  std::size_t vistos = 0;
  for (const json& caso : muestras("certificado_p12")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    // Samples whose error is a bare string are passed over and not counted: the steps below read
    // the error's tipo, which only an object has.
    if (!caso.at("ok") && caso.at("error").is_string()) continue;
    ++vistos;
    fs::path ruta = p.p12(pki::Clase::P256);
    std::string contrasena(pki::kContrasena);
    // The sample's error picks the input that should cause it. A good sample gives an empty tipo,
    // so the valid file and password stay; "SinClave" swaps both, while "Contrasena" changes only
    // the password and "Formato" only the path.
    const std::string tipo = caso.at("ok") ? "" : caso.at("error").at("tipo").get<std::string>();
    if (tipo == "Contrasena") contrasena = "mala";
    if (tipo == "SinClave") ruta = tmp / "solo.p12", contrasena = "clave";
    if (tipo == "Formato") ruta = tmp / "falta.p12";
    const auto r = tarea_certificado_p12(ruta, kiv_pdf_core::Secreto(contrasena));
    if (caso.at("ok")) {
      ASSERT_TRUE(r) << r.error().mensaje();
      // The expected value is computed from the PKI's own certificate, because the sample
      // describes a different one. Against the sample only the number of fields is compared, which
      // catches one added or dropped.
      EXPECT_EQ(kiv_pdf_core::json::a_texto(*r),
                kiv_pdf_core::json::a_texto(
                    kiv_pdf_firma::der::certificado::describir_certificado(p.certificado(pki::Clase::P256)).value()));
      EXPECT_EQ(json::parse(kiv_pdf_core::json::a_texto(*r)).size(), caso.at("valor").size());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(a_valor(r.error()), caso.at("error"));
    }
  }
  // Without this count, an empty sample file or one where every case is passed over would let the
  // test succeed with nothing checked. Adding or removing a sample that the task answers means
  // changing the number.
  EXPECT_EQ(vistos, 5u);
}

}  // namespace
}  // namespace kiv_pdf::firma_digital
