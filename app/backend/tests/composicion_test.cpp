// Composing and splitting through kiv-pdf-comandos, the results read by independent tools.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::ConstructorPdf;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::Errores;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so a missing result shows up as a failed
// comparison.
std::string leer(const fs::path& ruta) {
  std::ifstream archivo(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
}

void escribir(const fs::path& ruta, const std::string& bytes) { std::ofstream(ruta, std::ios::binary) << bytes; }

// Pages count from 0 and the rotation is in degrees: ref(1, 2) is the third page of the first
// document, the one reading "A3".
json ref(int doc, int page, int rotacion = 0) { return {{"doc", doc}, {"page", page}, {"rotacion", rotacion}}; }

std::set<std::string> nombres_en(const fs::path& carpeta) {
  std::set<std::string> nombres;
  for (const auto& e : fs::directory_iterator(carpeta)) nombres.insert(e.path().filename().string());
  return nombres;
}

// The text of each page of a file, as pdftotext reads it.
std::vector<std::string> textos(const fs::path& archivo) {
  std::vector<std::string> paginas;
  // pdftotext ends each page with a form feed, so the text is cut at those and whatever follows
  // the last one is ignored. "A3\n\fB1\n\f" gives "A3" and "B1".
  std::string texto = correr("pdftotext " + comillas(archivo) + " -", Errores::Descartados).salida;
  for (std::size_t inicio = 0, fin; (fin = texto.find('\f', inicio)) != std::string::npos; inicio = fin + 1) {
    std::string pagina = texto.substr(inicio, fin - inicio);
    while (!pagina.empty() && (pagina.back() == '\n' || pagina.back() == ' ')) pagina.pop_back();
    paginas.push_back(pagina);
  }
  return paginas;
}

// Each test starts its own driver and opens two files of three pages, A as document 1 and B as
// document 2. Each page carries its letter and its number from 1, so the text of a result tells
// where a page came from.
class Composicion : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id in the name keeps test processes running side by side apart. Whatever an
    // earlier process with the same number left there is removed first.
    carpeta_ = fs::temp_directory_path() / ("kiv-composicion-" + std::to_string(::getpid()));
    fs::remove_all(carpeta_);
    fs::create_directories(carpeta_ / "partes");
    for (const char* nombre : {"A", "B"}) {
      ConstructorPdf pdf;
      for (int n = 1; n <= 3; ++n) pdf.pagina({.textos = {{72, 700, std::string(nombre) + std::to_string(n)}}});
      const auto bytes = pdf.bytes();
      escribir(carpeta_ / (std::string(nombre) + ".pdf"), std::string(bytes.begin(), bytes.end()));
      const json abierto =
          driver_.pedir(cmd("abrir_documento", {{"ruta", (carpeta_ / (std::string(nombre) + ".pdf")).string()}}));
      // A fatal failure in SetUp keeps the test body from running, so no test works with missing
      // documents.
      ASSERT_TRUE(abierto["ok"]) << abierto;
    }
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  fs::path carpeta_;
  SesionDriver driver_;
};

TEST_F(Composicion, PagesOfTwoDocumentsInListOrderWithTheirRotations) {
  const fs::path destino = carpeta_ / "junto.pdf";
  // The list mixes the documents and goes backwards in A, so the result follows the list and not
  // the sources. The rotation of -90 is read back as 270.
  const json r = driver_.pedir(
      cmd("componer", {{"paginas", {ref(1, 2), ref(2, 0, 90), ref(1, 0, -90)}}, {"destino", destino.string()}}));
  ASSERT_TRUE(r["ok"]) << r;
  EXPECT_EQ(r["valor"], nullptr);
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
  EXPECT_EQ(textos(destino), (std::vector<std::string>{"A3", "B1", "A1"}));
  // pdfinfo prints "Page    2 rot:  90" for each page.
  const std::string info = correr("pdfinfo -f 1 -l 3 " + comillas(destino), Errores::Descartados).salida;
  std::vector<int> giros;
  // Jumps from one " rot:" to the next, five characters long, and reads the number after it. stoi
  // skips the blanks in between.
  for (std::size_t i = 0; (i = info.find(" rot:", i)) != std::string::npos; i += 5)
    giros.push_back(std::stoi(info.substr(i + 5)));
  EXPECT_EQ(giros, (std::vector<int>{0, 90, 270}));
}

TEST_F(Composicion, AFailedCompositionAnswersItsErrorAndLeavesTheDestinationAlone) {
  // The file exists beforehand, so the test can tell a destination left alone from one that was
  // emptied or replaced before the error was found.
  const fs::path destino = carpeta_ / "previo.pdf";
  escribir(destino, "contenido previo");
  // Pages are checked in list order: with document 9 in third place and page 7 of a three-page
  // document in fifth, the answer names the document. Page 3 of 3 is out of range because pages
  // count from 0, so 2 is the last.
  const struct {
    const char* caso;
    json paginas;
    fs::path destino;
    json error;
  } casos[] = {
      {"no pages", json::array(), destino, {{"tipo", "SinPaginas"}}},
      {"a closed document third, a page past the end fifth",
       {ref(1, 0), ref(2, 0), ref(9, 0), ref(1, 1), ref(1, 7)},
       destino,
       {{"tipo", "NoSuchDoc"}}},
      {"page 3 of 3", {ref(2, 3)}, destino, {{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 3}, {"count", 3}}}}},
      {"a missing folder", {ref(1, 0)}, carpeta_ / "no-existe" / "x.pdf", {{"tipo", "Escritura"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const json r = driver_.pedir(cmd("componer", {{"paginas", c.paginas}, {"destino", c.destino.string()}}));
    ASSERT_FALSE(r["ok"]) << r;
    EXPECT_EQ(r["error"]["tipo"], c.error["tipo"]);
    // The detail is compared only where a case gives one. For the missing folder just the kind of
    // error is checked.
    if (c.error.contains("detalle")) {
      EXPECT_EQ(r["error"]["detalle"], c.error["detalle"]);
    }
  }
  EXPECT_EQ(leer(destino), "contenido previo");
  // The exact set of names also rules out a temporary file left beside the destination.
  EXPECT_EQ(nombres_en(carpeta_), (std::set<std::string>{"A.pdf", "B.pdf", "partes", "previo.pdf"}));
  // The sources answer as before.
  const json info = driver_.pedir(cmd("info_documento", {{"id", 2}}));
  ASSERT_TRUE(info["ok"]) << info;
  EXPECT_EQ(info["valor"]["page_count"], 3);
}

// A page turns by quarter turns: any other angle would be written as a quarter turn nobody asked
// for, so it is refused as an argument, naming its key, and nothing is written.
TEST_F(Composicion, ARotationThatIsNoQuarterTurnIsRefusedAndWritesNothing) {
  const fs::path destino = carpeta_ / "girado.pdf";
  // The angles cover values between quarter turns, a negative one, one degree past a quarter turn,
  // and the largest 32-bit int.
  for (const int giro : {45, 30, -45, 91, 2147483647}) {
    SCOPED_TRACE(giro);
    const json compuesto =
        driver_.pedir(cmd("componer", {{"paginas", {ref(1, 0, 90), ref(1, 1, giro)}}, {"destino", destino.string()}}));
    // The whole answer is compared, so no extra key may appear. Its "n" differs from request to
    // request and is therefore copied from the answer itself. The first page's 90 is allowed, yet
    // one bad angle refuses the whole list.
    EXPECT_EQ(compuesto, json({{"n", compuesto.at("n")},
                               {"ok", false},
                               {"error", "invalid args `paginas` for command `componer`: rotacion " +
                                             std::to_string(giro) + " is not a multiple of 90"}}));
    // The first group is good and only the second has the bad angle. The folder must still be
    // empty at the end, so the angles are checked before any part is written.
    const json partes = driver_.pedir(cmd(
        "separar",
        {{"grupos", {{ref(1, 0)}, {ref(2, 0, giro)}}}, {"carpeta", (carpeta_ / "partes").string()}, {"base", "g"}}));
    ASSERT_FALSE(partes.at("ok")) << partes;
    EXPECT_EQ(partes.at("error"), "invalid args `grupos` for command `separar`: rotacion " + std::to_string(giro) +
                                      " is not a multiple of 90");
  }
  EXPECT_FALSE(fs::exists(destino));
  EXPECT_TRUE(fs::is_empty(carpeta_ / "partes"));
}

TEST_F(Composicion, TwelveGroupsGiveTwoDigitPartNames) {
  json grupos = json::array();
  // Document and page vary with k, so the parts differ. The last one, k = 11, takes document 1 + 1
  // = 2 and page 11 % 3 = 2, which is the text "B3" expected of part 12.
  for (int k = 0; k < 12; ++k) grupos.push_back({ref(1 + k % 2, k % 3)});
  const fs::path partes = carpeta_ / "partes";
  const json r = driver_.pedir(cmd("separar", {{"grupos", grupos}, {"carpeta", partes.string()}, {"base", "informe"}}));
  ASSERT_TRUE(r["ok"]) << r;
  EXPECT_EQ(r["valor"]["error"], nullptr);
  ASSERT_EQ(r["valor"]["rutas"].size(), 12u);
  // Numbers are padded to the width of the group count: 12 groups start at 01, while the three
  // groups of the next test start at 1.
  EXPECT_EQ(r["valor"]["rutas"][0], (partes / "informe-parte-01.pdf").string());
  EXPECT_EQ(r["valor"]["rutas"][11], (partes / "informe-parte-12.pdf").string());
  EXPECT_EQ(nombres_en(partes).size(), 12u);
  EXPECT_EQ(textos(partes / "informe-parte-12.pdf"), (std::vector<std::string>{"B3"}));
  EXPECT_EQ(correr("qpdf --check " + comillas(partes / "informe-parte-05.pdf")).estado, 0);
}

TEST_F(Composicion, ASplitNeverReplacesAFileAndAFailedGroupLeavesNothingOfItsOwn) {
  const fs::path partes = carpeta_ / "partes";
  // Takes the name the first part would get, so that part must move on to "informe-parte-1
  // (2).pdf".
  escribir(partes / "informe-parte-1.pdf", "no es mío");
  // The second group names a document that is not open. The split stops there: the first part
  // stays, and the third group is not written although it is good.
  const json r = driver_.pedir(
      cmd("separar",
          {{"grupos", {{ref(1, 0)}, {ref(9, 0)}, {ref(2, 0)}}}, {"carpeta", partes.string()}, {"base", "informe"}}));
  // The call counts as a success even when it stops halfway, because the answer has to carry both
  // the files already written and the error.
  ASSERT_TRUE(r["ok"]) << r;
  EXPECT_EQ(r["valor"]["rutas"], (json{(partes / "informe-parte-1 (2).pdf").string()}));
  EXPECT_EQ(r["valor"]["error"]["tipo"], "NoSuchDoc");
  EXPECT_EQ(leer(partes / "informe-parte-1.pdf"), "no es mío");
  EXPECT_EQ(textos(partes / "informe-parte-1 (2).pdf"), (std::vector<std::string>{"A1"}));
  EXPECT_EQ(nombres_en(partes), (std::set<std::string>{"informe-parte-1.pdf", "informe-parte-1 (2).pdf"}));
}

TEST_F(Composicion, ASplitIntoAMissingFolderWritesNothing) {
  const json r = driver_.pedir(
      cmd("separar", {{"grupos", {{ref(1, 0)}}}, {"carpeta", (carpeta_ / "no-existe").string()}, {"base", "informe"}}));
  ASSERT_TRUE(r["ok"]) << r;
  EXPECT_EQ(r["valor"]["rutas"], json::array());
  // Here the write error is inside a successful answer, whereas composing into a missing folder
  // fails as a call. The folder is not created in either case.
  EXPECT_EQ(r["valor"]["error"]["tipo"], "Escritura");
  EXPECT_FALSE(fs::exists(carpeta_ / "no-existe"));
}

}  // namespace
