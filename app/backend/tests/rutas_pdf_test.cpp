/*
 * Checks how command-line arguments become the paths of PDF files to open. The fixture builds a
 * folder of files, with a folder named like a PDF and a symbolic link among them. Single arguments
 * go through `ruta_pdf_de_argumento`, lists through `rutas_pdf_de_argumentos`, and a whole command
 * line through `Pendientes`. An argument that selects no file gives nullopt alone and is left out
 * of a list.
 */
#include "estado/rutas_pdf.hpp"
#include "estado/pendientes.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf::estado {
namespace {

namespace fs = std::filesystem;

class RutasPdf : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; what an earlier one may
    // have left under the same name is removed first.
    carpeta = fs::temp_directory_path() / ("kiv-rutas-" + std::to_string(::getpid()));
    fs::remove_all(carpeta);
    // This also creates `sub`, which has to exist before the loop writes `sub/c.pdf`.
    fs::create_directories(carpeta / "sub" / "x.pdf");
    for (const char* nombre : {"a b.pdf", "informe.PDF", "notas.txt", ".pdf", "sub/c.pdf", "ñ.pdf"}) {
      std::ofstream(carpeta / nombre) << "%PDF-1.4\n";
    }
    fs::create_symlink(carpeta / "sub" / "c.pdf", carpeta / "enlace.pdf");
  }
  void TearDown() override { fs::remove_all(carpeta); }
  fs::path carpeta;
};

TEST_F(RutasPdf, SelectsExistingPdfFilesFromPathsAndFileUrls) {
  const std::string c = carpeta.string();
  struct Caso {
    std::string argumento;
    std::optional<std::string> ruta;
  };
  // Plain paths are joined to the folder as text and keep their dots, while `/sub/../a%20b.pdf` in
  // a file URL comes out as `/a b.pdf`. A link keeps its own name instead of its target's.
  const std::vector<Caso> casos = {
      {"a b.pdf", c + "/a b.pdf"},
      {"informe.PDF", c + "/informe.PDF"},
      {"sub/c.pdf", c + "/sub/c.pdf"},
      {"./sub/../sub/c.pdf", c + "/./sub/../sub/c.pdf"},  // kept as written
      {c + "/sub/c.pdf", c + "/sub/c.pdf"},
      {"enlace.pdf", c + "/enlace.pdf"},
      {"file://" + c + "/a%20b.pdf", c + "/a b.pdf"},
      {"file://localhost" + c + "/a%20b.pdf", c + "/a b.pdf"},
      {"file://LocalHost" + c + "/a%20b.pdf?x=1#y", c + "/a b.pdf"},
      {"file://" + c + "/sub/../a%20b.pdf", c + "/a b.pdf"},
      {"file://" + c + "/%C3%B1.pdf", c + "/ñ.pdf"},
      {"file://" + c + "/%FF.pdf", std::nullopt},    // not UTF-8
      {"file://" + c + "/a%00b.pdf", std::nullopt},  // NUL
      {"file://servidor" + c + "/a%20b.pdf", std::nullopt},
      {"file:", std::nullopt},
      {"FILE://" + c + "/a%20b.pdf", std::nullopt},  // a relative path naming nothing
      {"notas.txt", std::nullopt},
      {"sub/x.pdf", std::nullopt},  // a folder
      {".pdf", std::nullopt},       // no extension
      {"falta.pdf", std::nullopt},
      {"", std::nullopt},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(ruta_pdf_de_argumento(caso.argumento, c), caso.ruta) << caso.argumento;
  }
}

TEST_F(RutasPdf, SkipsTheProgramAndKeepsOrderAndDuplicates) {
  const std::string c = carpeta.string();
  // The first argument is an existing PDF, so its absence from the start of the result shows that
  // it is skipped for its place, not its name.
  const std::vector<std::string> argumentos = {c + "/a b.pdf", "notas.txt", "informe.PDF", "a b.pdf", "informe.PDF"};
  EXPECT_EQ(rutas_pdf_de_argumentos(argumentos, c),
            (std::vector<std::string>{c + "/informe.PDF", c + "/a b.pdf", c + "/informe.PDF"}));
  // A working directory ending in a separator gets none added; an empty one leaves paths as they are.
  EXPECT_EQ(ruta_pdf_de_argumento("a b.pdf", c + "/"), c + "/a b.pdf");
  EXPECT_EQ(ruta_pdf_de_argumento("no-existe.pdf", ""), std::nullopt);
}

TEST_F(RutasPdf, TheInitialQueueJoinsToTheCurrentDirectory) {
  const fs::path antes = fs::current_path();
  fs::current_path(carpeta / "sub");
  // No folder is passed here, so the current directory has to be `sub` while the queue is built.
  Pendientes pendientes = Pendientes::desde_argumentos({"kiv-pdf", "c.pdf", "../notas.txt", "../a b.pdf"});
  // Going back before `tomar` shows that the paths were already joined. It also keeps the process
  // out of a folder that `TearDown` deletes.
  fs::current_path(antes);
  EXPECT_EQ(pendientes.tomar(),
            (std::vector<std::string>{(carpeta / "sub/c.pdf").string(), (carpeta / "sub/../a b.pdf").string()}));
}

}  // namespace
}  // namespace kiv_pdf::estado
