#include "comandos/rutas_pdf.hpp"

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::comandos {
namespace {

using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::escribir;

struct Mundo {
  CarpetaTemporal tmp;
  std::string t = tmp.ruta().string();
  Mundo() {
    for (const char* nombre : {"a b.pdf", "informe.PDF", ".pdf", "notas.txt", "ñ.pdf", "\xff.pdf", "a%41.pdf"})
      escribir(tmp / nombre, "%PDF-1.7");
    std::filesystem::create_directory(tmp / "x.pdf");
    std::filesystem::create_directory(tmp / "sub");
    std::filesystem::create_directory(tmp / "\xff");
    std::filesystem::create_symlink(tmp / "a b.pdf", tmp / "enlace.pdf");
  }
};

TEST(RutasPdf, ArgumentsSelectExistingPdfFiles) {
  Mundo m;
  const std::string& t = m.t;
  const struct {
    std::string argumento, directorio;
    std::optional<std::string> ruta;
  } casos[] = {
      // File URLs.
      {"file://" + t + "/a%20b.pdf", "", t + "/a b.pdf"},
      {"file://localhost" + t + "/a%20b.pdf", "", t + "/a b.pdf"},
      {"file://LocalHost" + t + "/a%20b.pdf", "", t + "/a b.pdf"},
      {"file://servidor" + t + "/a%20b.pdf", "", std::nullopt},
      {"file://" + t + "/a%20b.pdf?x=1#y", "", t + "/a b.pdf"},
      {"file://" + t + "/%C3%B1.pdf", "", t + "/ñ.pdf"},
      {"file://" + t + "/%FF.pdf", "", std::nullopt},
      {"file://" + t + "/a%2541.pdf", "", t + "/a%41.pdf"},
      {"file://" + t + "/sub/../a%20b.pdf", "", t + "/a b.pdf"},
      {"file://" + t + "/sub/./%2E%2E/a%20b.pdf", "", t + "/a b.pdf"},
      {"file://" + t + "/sub%2F..%2Fa%20b.pdf", "", std::nullopt},
      {"file://" + t + "/a b.pdf", "", t + "/a b.pdf"},
      {"FILE://" + t + "/a%20b.pdf", t, std::nullopt},
      // Paths.
      {t + "/a b.pdf", "/otra", t + "/a b.pdf"},
      {"informe.PDF", t, t + "/informe.PDF"},
      {"informe.PDF", t + "/", t + "/informe.PDF"},
      {"sub/../informe.PDF", t, t + "/sub/../informe.PDF"},
      {"enlace.pdf", t, t + "/enlace.pdf"},
      {"x.pdf", t, std::nullopt},
      {".pdf", t, std::nullopt},
      {"notas.txt", t, std::nullopt},
      {"falta.pdf", t, std::nullopt},
      {"", t, std::nullopt},
      {"file:", t, std::nullopt},
      {"\xff.pdf", t, std::nullopt},
      {"a b.pdf", t + "/\xff/..", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.argumento + " in " + c.directorio);
    EXPECT_EQ(ruta_pdf_de_argumento(c.argumento, c.directorio), c.ruta);
  }
}

TEST(RutasPdf, TheProgramIsSkippedAndRepeatsAreKept) {
  Mundo m;
  const std::vector<std::string> argumentos{m.t + "/a b.pdf", "informe.PDF", "notas.txt", "informe.PDF",
                                            "file://" + m.t + "/a%20b.pdf"};
  EXPECT_EQ(rutas_pdf_de_argumentos(argumentos, m.t),
            (std::vector<std::string>{m.t + "/informe.PDF", m.t + "/informe.PDF", m.t + "/a b.pdf"}));
  EXPECT_TRUE(rutas_pdf_de_argumentos({}, m.t).empty());
}

}  // namespace
}  // namespace kiv_pdf::comandos
