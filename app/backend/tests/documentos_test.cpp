// The document commands and page images through kiv-pdf-comandos, as the page sees them.

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "comandos/tabla.hpp"
#include "fixtures/pdf_builder.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::ConstructorPdf;
namespace fs = std::filesystem;

// Reads the file as raw bytes. A path that cannot be opened gives an empty vector and no error, so
// a caller that indexes into the result has to check its size first.
std::vector<unsigned char> leer(const fs::path& ruta) {
  std::ifstream archivo(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, destroyed at the end of the statement. That flushes and closes the
// file, so the bytes are on disk before the driver is asked to open it.
void escribir(const fs::path& ruta, const std::vector<unsigned char>& bytes) {
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// gtest builds a new fixture object for each test, so each test talks to its own driver_. The
// tests rely on this when they expect the first document they open to get id 1.
class Documentos : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the name, which works because TearDown removes the folder between them.
    carpeta_ = fs::temp_directory_path() / ("kiv-documentos-" + std::to_string(::getpid()));
    fs::create_directories(carpeta_);
    ConstructorPdf pdf;
    // Three pages with different content: "presupuesto" stands on the second, so a search for it
    // has to report page 1, counted from zero, and the blank third page still counts towards
    // page_count.
    pdf.pagina({.textos = {{72, 700, "Informe anual"}}});
    pdf.pagina({.textos = {{72, 700, "El presupuesto"}}});
    pdf.pagina({});
    escribir(carpeta_ / "informe.pdf", pdf.bytes());
    ConstructorPdf simple;
    simple.pagina({});
    // The user password set here, "secreta", is the one that the unlocking test sends after a
    // wrong one.
    escribir(carpeta_ / "cifrado.pdf",
             kiv_pdf_core::pruebas::cifrar(simple.bytes(), {.usuario = "secreta", .propietario = "dueno"}));
  }
  // TearDown runs before driver_ is destroyed, so the files go while the driver may still hold
  // them open. Linux lets an open file be unlinked.
  void TearDown() override { fs::remove_all(carpeta_); }

  fs::path carpeta_;
  SesionDriver driver_;
};

// Follows one document through its whole life. The steps share id 1 and their order matters: the
// final 404 depends on the close before it.
TEST_F(Documentos, OpenDescribeFetchACopyAndClose) {
  const fs::path informe = carpeta_ / "informe.pdf";
  const json abierto = driver_.pedir(cmd("abrir_documento", {{"ruta", informe.string()}}));
  ASSERT_TRUE(abierto["ok"]) << abierto;
  EXPECT_EQ(abierto["valor"], (json{{"id", 1}, {"locked", false}}));

  // The "extra" key is not an argument the command needs. It is sent to check that an unknown key
  // is ignored and not refused.
  const json info = driver_.pedir(cmd("info_documento", {{"id", 1}, {"extra", "nada"}}));
  ASSERT_TRUE(info["ok"]) << info;
  EXPECT_EQ(info["valor"]["page_count"], 3);
  EXPECT_EQ(info["valor"]["path"], informe.string());

  const fs::path png = carpeta_ / "p.png";
  // The address carries a document id, a zero-based page, a query and a fragment. "#ver" must not
  // disturb the reading of the scale. The picture goes to the file named in "salida", which is
  // read back next.
  const json pagina =
      driver_.pedir({{"uri", "kivpdf://localhost/pagina/1/1?escala=1.5#ver"}, {"salida", png.string()}});
  const auto bytes = leer(png);
  // The driver helper picks "n", so it is copied from the answer itself. Comparing the whole
  // object makes any additional field fail the test, and "bytes" must equal the size of the file
  // written.
  EXPECT_EQ(pagina, (json{{"n", pagina["n"]}, {"estado", 200}, {"tipo", "image/png"}, {"bytes", bytes.size()}}));
  // This has to stop the test, because the reads below reach byte 23. A PNG opens with 8 signature
  // bytes and 8 of chunk length and type, then the width at 16 and the height at 20.
  ASSERT_GT(bytes.size(), 24u);
  // Joins four bytes, highest first, as PNG stores its numbers. A width of 918 is stored as 0, 0,
  // 3, 150, and 3 * 256 + 150 = 918.
  auto medida = [&](std::size_t i) {
    return (bytes[i] << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3];
  };
  EXPECT_EQ(medida(16), 918);   // 612 pt at 1.5
  EXPECT_EQ(medida(20), 1188);  // 792 pt at 1.5

  const json hallado = driver_.pedir(cmd("buscar", {{"id", 1}, {"texto", "presupuesto"}}));
  ASSERT_TRUE(hallado["ok"]) << hallado;
  ASSERT_EQ(hallado["valor"].size(), 1u);
  EXPECT_EQ(hallado["valor"][0]["page"], 1);
  // A document without an outline answers an empty array, not null or an error.
  EXPECT_EQ(driver_.pedir(cmd("indice", {{"id", 1}}))["valor"], json::array());

  const fs::path copia = carpeta_ / "copia.pdf";
  EXPECT_EQ(driver_.pedir(cmd("guardar_copia", {{"id", 1}, {"destino", copia.string()}}))["valor"], nullptr);
  // The copy must match the source byte for byte, so saving a copy may not rewrite the PDF.
  EXPECT_EQ(leer(copia), leer(informe));

  // The second round closes an id that is already closed and expects the same successful null
  // answer, so a page may repeat the call without handling an error.
  for (int vez = 0; vez < 2; ++vez) {
    const json cerrado = driver_.pedir(cmd("cerrar_documento", {{"id", 1}}));
    EXPECT_TRUE(cerrado["ok"]);
    EXPECT_EQ(cerrado["valor"], nullptr);
  }
  EXPECT_EQ(driver_.pedir({{"uri", "kivpdf://localhost/pagina/1/1"}})["estado"], 404);
  // Document 1 is closed by now, yet the answer is 403 and not 404: a foreign host is refused
  // before the document is looked up.
  EXPECT_EQ(driver_.pedir({{"uri", "kivpdf://otro/pagina/1/1"}})["estado"], 403);
}

// Draws a page to a PNG, imports that PNG as a signature, then fetches it by the id the import
// returned. No image fixture is needed.
TEST_F(Documentos, AnImportedSignatureIsServedByItsId) {
  // The library lives in the user's configuration folder: keep it inside the test's folder.
  ::setenv("XDG_CONFIG_HOME", (carpeta_ / "config").c_str(), 1);
  // The fixture's driver_ was built before the variable was set, so this test uses a second driver
  // created after it.
  SesionDriver driver;
  ASSERT_TRUE(driver.pedir(cmd("abrir_documento", {{"ruta", (carpeta_ / "informe.pdf").string()}}))["ok"]);
  const fs::path dibujo = carpeta_ / "dibujo.png";
  ASSERT_EQ(driver.pedir({{"uri", "kivpdf://localhost/pagina/1/0?escala=0.5"}, {"salida", dibujo.string()}})["estado"],
            200);

  const json guardada =
      driver.pedir(cmd("firmas_importar", {{"ruta", dibujo.string()}, {"nombre", "Ana"}, {"quitarFondo", false}}));
  ASSERT_TRUE(guardada["ok"]) << guardada.dump();
  // The library chooses the id, so both the address and the expected file name are built from the
  // answer.
  const std::string id = guardada["valor"]["id"];
  const json servida = driver.pedir({{"uri", "kivpdf://localhost/firma/" + id}});
  EXPECT_EQ(servida["estado"], 200);
  EXPECT_EQ(servida["tipo"], "image/png");
  EXPECT_GT(servida["bytes"].get<int>(), 0);
  EXPECT_TRUE(fs::exists(carpeta_ / "config" / "Kiv PDF" / "firmas" / (id + ".png")));
  EXPECT_EQ(driver.pedir({{"uri", "kivpdf://localhost/firma/0123"}})["estado"], 404);
  ::unsetenv("XDG_CONFIG_HOME");
}

// Opening an encrypted file succeeds and reports it as locked. Reading it gives the Locked error
// until the right password arrives for the same id.
TEST_F(Documentos, ALockedDocumentAndItsPassword) {
  const json abierto = driver_.pedir(cmd("abrir_documento", {{"ruta", (carpeta_ / "cifrado.pdf").string()}}));
  ASSERT_TRUE(abierto["ok"]) << abierto;
  EXPECT_TRUE(abierto["valor"]["locked"]);
  const json id = abierto["valor"]["id"];
  EXPECT_EQ(driver_.pedir(cmd("info_documento", {{"id", id}}))["error"], (json{{"tipo", "Locked"}}));
  // A wrong password is a normal answer with the value false, and the document stays open for
  // another try.
  EXPECT_EQ(driver_.pedir(cmd("desbloquear", {{"id", id}, {"contrasena", "mala"}}))["valor"], false);
  EXPECT_EQ(driver_.pedir(cmd("desbloquear", {{"id", id}, {"contrasena", "secreta"}}))["valor"], true);
  EXPECT_TRUE(driver_.pedir(cmd("info_documento", {{"id", id}}))["ok"]);
}

TEST_F(Documentos, RejectionsAndEngineErrors) {
  const fs::path informe = carpeta_ / "informe.pdf";
  ASSERT_TRUE(driver_.pedir(cmd("abrir_documento", {{"ruta", informe.string()}}))["ok"]);
  // Errors come in two shapes: plain text for bad arguments and for printing, and an object with
  // "tipo" for engine errors. Keeping the field as json lets one table hold both.
  struct Caso {
    json linea;
    json error;
  };
  const std::string sin_id =
      "invalid args `id` for command `info_documento`: command info_documento missing required key id";
  // Some rows also fix the order of the checks. The desbloquear row has a password of the wrong
  // type and no id, and the missing id is what gets reported. Printing id 9 stops at "Documento",
  // while id 1, which is open, gets as far as "NoDisponible".
  const Caso casos[] = {
      {cmd("info_documento", json::object()), sin_id},
      {cmd("desbloquear", {{"contrasena", 1}}),
       "invalid args `id` for command `desbloquear`: command desbloquear missing required key id"},
      {cmd("info_documento", {{"id", 0}}), {{"tipo", "NoSuchDoc"}}},
      {cmd("abrir_documento", {{"ruta", (carpeta_ / "no.pdf").string()}}), {{"tipo", "NotFound"}}},
      {cmd("imprimir", {{"id", 9}}), "Documento"},
      {cmd("imprimir", {{"id", 1}}), "NoDisponible"},
      {cmd("imprimir", {{"id", 1}, {"contrasena", "x"}}), "NoDisponible"},
      {cmd("imprimir", {{"id", 1}, {"contrasena", nullptr}}), "NoDisponible"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.linea.dump());
    const json respuesta = driver_.pedir(c.linea);
    EXPECT_FALSE(respuesta["ok"]);
    EXPECT_EQ(respuesta["error"], c.error);
  }
  // Wrong forms of an id are the argument text, with the reader's reason.
  for (const json& id : {json(-1), json(1.5), json("1"), json(nullptr)}) {
    SCOPED_TRACE(id.dump());
    const json respuesta = driver_.pedir(cmd("indice", {{"id", id}}));
    // Must stop the test here, because reading an object or null as a string on the next line
    // would throw.
    ASSERT_TRUE(respuesta["error"].is_string());
    // Just the beginning is compared, since the reason after it depends on the wrong value that
    // was sent.
    EXPECT_TRUE(respuesta["error"].get<std::string>().starts_with("invalid args `id` for command `indice`: "));
  }
  // An empty search text reaches the engine.
  EXPECT_EQ(driver_.pedir(cmd("buscar", {{"id", 1}, {"texto", ""}}))["ok"], true);
}

// The contract's refusals that need no particular document: argument texts, NoSuchDoc, the print
// texts, for every built command of the table.
TEST_F(Documentos, RefusalsAsTheContractSamplesSay) {
  // Document 1 is open, so the print step is reached.
  ASSERT_TRUE(driver_.pedir(cmd("abrir_documento", {{"ruta", (carpeta_ / "informe.pdf").string()}}))["ok"]);
  // The commands come from the program's own table, so a newly built command is covered without
  // touching this test, but it needs its own sample file or the assertion below fails.
  for (const kiv_pdf::comandos::Comando& entrada : kiv_pdf::comandos::tabla()) {
    if (!entrada.construido()) continue;
    const std::string comando(entrada.nombre);
    std::ifstream archivo(fs::path(KIV_CONTRATO) / "comandos" / (comando + ".json"));
    ASSERT_TRUE(archivo) << comando;
    for (const json& caso : json::parse(archivo)) {
      // Keeps the samples that fail with a plain text or with NoSuchDoc. One that expects, say,
      // {"tipo":"NotFound"} is skipped, because it depends on files or documents that this test
      // does not set up.
      if (caso.at("ok") || !(caso.at("error").is_string() || caso.at("error") == json{{"tipo", "NoSuchDoc"}})) continue;
      SCOPED_TRACE(std::string(comando) + ": " + caso.at("caso").get<std::string>());
      const json respuesta = driver_.pedir(cmd(comando, caso.at("args")));
      EXPECT_FALSE(respuesta["ok"]);
      EXPECT_EQ(respuesta["error"], caso.at("error"));
    }
  }
}

// Runs the driver directly with all ten lines ready on its input, so no request waits for the
// answer to the one before it.
TEST_F(Documentos, CallsInFlightAtOnceAllGetTheirAnswer) {
  const std::string ruta = (carpeta_ / "informe.pdf").string();
  std::string entrada;
  for (int n = 1; n <= 10; ++n)
    entrada += json{{"n", n}, {"cmd", "abrir_documento"}, {"args", {{"ruta", ruta}}}}.dump() + "\n";
  const std::string archivo = (carpeta_ / "entrada.jsonl").string();
  // The temporary stream closes the file at the end of the statement, before the shell opens it as
  // the driver's input.
  std::ofstream(archivo) << entrada;
  FILE* salida = ::popen((std::string(KIV_PDF_COMANDOS) + " < '" + archivo + "'").c_str(), "r");
  // A set drops duplicates, so ten entries prove ten different ids. It is ordered too, so its
  // first element is the lowest id, whatever order the answers arrived in.
  std::set<json> ids;
  char linea[4096];
  while (std::fgets(linea, sizeof linea, salida) != nullptr) ids.insert(json::parse(linea)["valor"]["id"]);
  // pclose waits for the driver to end and gives its exit status, so a failure at exit is caught
  // even when the answers were right.
  EXPECT_EQ(::pclose(salida), 0);
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(*ids.begin(), 1);
}

// Requests pipelined behind the opens they name, without waiting for their answers: each finds its
// document open, and the opens get their ids in the order sent.
TEST_F(Documentos, RequestsSentBeforeTheirOpenHasAnsweredAreServedInTheOrderSent) {
  // The two files differ in page count, 3 against 2, so an answer served from the wrong document
  // shows up.
  const fs::path rutas[] = {carpeta_ / "informe.pdf", carpeta_ / "dos.pdf"};
  escribir(rutas[1], kiv_pdf_core::pruebas::pdf_simple(2));
  const unsigned paginas[] = {3, 2};
  // Holds the numbers that enviar returned for the four requests about one document, used later to
  // wait for each answer.
  struct Enviadas {
    int abrir, info, imagen, firmas;
  };
  std::vector<Enviadas> enviadas;
  for (int i = 0; i < 2; ++i) {
    // The id is assumed before the open has answered: the first file sent must become 1 and the
    // second 2.
    const std::string id = std::to_string(i + 1);
    // A braced list is evaluated from left to right, so the open is sent before the three requests
    // that depend on it. Ordinary function arguments would not give that guarantee.
    enviadas.push_back({driver_.enviar(cmd("abrir_documento", {{"ruta", rutas[i].string()}})),
                        driver_.enviar(cmd("info_documento", {{"id", i + 1}})),
                        driver_.enviar({{"uri", "kivpdf://localhost/pagina/" + id + "/0?escala=0.5"}}),
                        driver_.enviar({{"motor", "listar_firmas"}, {"args", {{"id", i + 1}}}})});
  }
  // The waiting starts once all eight requests are out. Waiting inside the first loop would let
  // each open finish first and defeat the test.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(rutas[i].filename().string());
    const auto& e = enviadas[static_cast<std::size_t>(i)];
    EXPECT_EQ(json::parse(driver_.esperar(e.abrir))["valor"]["id"], i + 1);
    json info = json::parse(driver_.esperar(e.info));
    EXPECT_EQ(info["valor"]["page_count"], paginas[i]) << info;
    json imagen = json::parse(driver_.esperar(e.imagen));
    EXPECT_EQ(imagen["estado"], 200) << imagen;
    json firmas = json::parse(driver_.esperar(e.firmas));
    EXPECT_EQ(firmas["valor"], json::array()) << firmas;
  }
}

}  // namespace
