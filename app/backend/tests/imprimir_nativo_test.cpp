// The back end's part of printing: the pages the print dialog asks for, made into a PDF of the
// document's own pages that any reader (here pdftotext) reads as text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "comandos/imprimir_nativo.hpp"
#include "fixtures/pdf_builder.hpp"

namespace {

using kiv_pdf::comandos::imprimir_nativo;
using kiv_pdf::comandos::paginas_a_imprimir;
using kiv_pdf::estado::DialogoImpresion;
using kiv_pdf::estado::EleccionImpresion;
using kiv_pdf::estado::SeleccionPaginas;
using kiv_pdf_core::pruebas::ConstructorPdf;
namespace fs = std::filesystem;
using Conjunto = SeleccionPaginas::Conjunto;
using Paginas = std::vector<std::uint32_t>;

// Page indexes are zero-based and both ends of a range are included, but parity follows the
// printed number: index 2 is the 3rd page and so counts as odd. With five pages, {1, 4} filtered
// to odd keeps 2 and 4, and {4, 90} is cut to 4 alone. In the last check the list grows by whole
// sets of five pages, so it ends five entries above the limit.
TEST(PaginasAImprimir, RangesSetsOrderAndCopiesAsTheDialogAsks) {
  struct Caso {
    const char* nombre;
    SeleccionPaginas seleccion;
    Paginas esperadas;
  };
  const Caso casos[] = {
      {"every page", {}, {0, 1, 2, 3, 4}},
      {"ranges in the order given, past the end cut", {.rangos = {{3, 3}, {0, 1}, {4, 90}}}, {3, 0, 1, 4}},
      {"a range wholly past the end prints nothing", {.rangos = {{7, 9}}}, {}},
      {"even pages are the 2nd and 4th", {.conjunto = Conjunto::Pares}, {1, 3}},
      {"odd pages of a range", {.rangos = {{1, 4}}, .conjunto = Conjunto::Impares}, {2, 4}},
      {"reversed", {.rangos = {{0, 2}}, .invertir = true}, {2, 1, 0}},
      {"two copies collated", {.rangos = {{0, 1}}, .copias = 2, .intercalar = true}, {0, 1, 0, 1}},
      {"two copies not collated", {.rangos = {{0, 1}}, .copias = 2}, {0, 0, 1, 1}},
      {"zero copies is one", {.rangos = {{2, 2}}, .copias = 0}, {2}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The vectors are compared element by element, so the print order and the repeats count as
    // much as the set of pages.
    EXPECT_EQ(paginas_a_imprimir(5, c.seleccion), c.esperadas);
  }
  // A huge count stops just past the limit, for the caller to refuse, instead of filling memory.
  EXPECT_EQ(paginas_a_imprimir(5, {.copias = 4'000'000'000u, .intercalar = true}).size(),
            kiv_pdf::comandos::kPaginasImpresionMaximas + 5);
}

// Runs the external tool and returns the text it wrote beside the PDF. A nonzero exit marks the
// test as failed without stopping it, and a text file that cannot be opened reads as an empty
// string.
std::string pdftotext(const fs::path& pdf) {
  const fs::path txt = fs::path(pdf).replace_extension(".txt");
  const std::string orden = "pdftotext -enc UTF-8 '" + pdf.string() + "' '" + txt.string() + "' 2>&1";
  EXPECT_EQ(std::system(orden.c_str()), 0);
  std::ifstream archivo(txt);
  return {std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
}

// Gives each test a three-page PDF and a dialog that plays both the user and the printer.
// imprimir_nativo() calls the dialog, then the print step inside its answer, and the tests read
// the fields these two fill in.
class ImprimirNativo : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // The process id keeps test processes that run at the same time out of each other's folder.
    carpeta_ = fs::temp_directory_path() / ("kiv-imprimir-" + std::to_string(::getpid()));
    fs::create_directories(carpeta_);
    ConstructorPdf pdf;
    // Each page carries its own text, so a text found in the output tells which page was printed.
    for (const char* texto : {"Primera hoja", "Segunda hoja", "Tercera hoja"})
      pdf.pagina({.textos = {{72, 700, texto}}});
    plano_ = pdf.bytes();
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  static kiv_pdf_core::types::BytesCompartidos compartir(const std::vector<unsigned char>& bytes) {
    return kiv_pdf_core::types::BytesCompartidos(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  // A dialog that answers `seleccion` and keeps a copy of each file the printer is given.
  DialogoImpresion dialogo(SeleccionPaginas seleccion) {
    // The selection is captured by value because the returned function outlives this call. The
    // fixture, captured as this, lives until the test ends.
    return
        [this, seleccion](const std::string&, std::uint32_t paginas,
                          const std::string& titulo) -> std::expected<std::optional<EleccionImpresion>, std::string> {
          paginas_vistas_ = paginas;
          titulo_ = titulo;
          // The answer pairs the selection with the function that prints. That function runs only
          // if the command goes on to hand over a finished PDF, so a call that stops earlier
          // leaves impresos_ unchanged.
          return EleccionImpresion{seleccion, [this](const fs::path& pdf) -> std::expected<void, std::string> {
                                     // Numbering by the count so far gives impreso-0.pdf,
                                     // impreso-1.pdf and so on. The names must differ, since
                                     // copy_file throws when the target exists. Working on a copy
                                     // lets a test read the pages after the command has returned,
                                     // whatever became of the file it was given.
                                     const fs::path copia =
                                         carpeta_ / ("impreso-" + std::to_string(impresos_.size()) + ".pdf");
                                     fs::copy_file(pdf, copia);
                                     impresos_.push_back(copia);
                                     return {};
                                   }};
        };
  }

  fs::path carpeta_;
  std::vector<unsigned char> plano_;
  // The page count the dialog was told, which is that of the whole document and not of the
  // selection.
  std::uint32_t paginas_vistas_ = 0;
  std::string titulo_;
  // One path for each file sent to the printer, in order of arrival.
  std::vector<fs::path> impresos_;
};

TEST_F(ImprimirNativo, ThePrinterGetsTheChosenPagesAsTextInPrintOrder) {
  // The third page is asked for before the first, so print order differs from document order and
  // the second page is left out.
  const auto hecho =
      imprimir_nativo(dialogo({.rangos = {{2, 2}, {0, 0}}}), compartir(plano_), std::nullopt, "main", "informe.pdf");
  ASSERT_TRUE(hecho) << hecho.error();
  EXPECT_EQ(paginas_vistas_, 3u);
  EXPECT_EQ(titulo_, "informe.pdf");
  ASSERT_EQ(impresos_.size(), 1u);
  // qpdf exits with 0 only when it finds neither errors nor warnings, so a damaged file that a
  // reader would repair also fails here.
  EXPECT_EQ(std::system(("qpdf --check '" + impresos_[0].string() + "' >/dev/null").c_str()), 0);
  const std::string texto = pdftotext(impresos_[0]);
  const auto tercera = texto.find("Tercera hoja");
  const auto primera = texto.find("Primera hoja");
  ASSERT_NE(tercera, std::string::npos) << texto;
  ASSERT_NE(primera, std::string::npos) << texto;
  // pdftotext writes the pages in file order, so the earlier position in the text belongs to the
  // page printed first.
  EXPECT_LT(tercera, primera);
  EXPECT_EQ(texto.find("Segunda hoja"), std::string::npos);
}

TEST_F(ImprimirNativo, APasswordDocumentReachesThePrinterOpenWithoutOne) {
  const auto cifrado = kiv_pdf_core::pruebas::cifrar(plano_, {.usuario = "secreta", .propietario = "dueno"});
  // Without its password nothing is printed.
  EXPECT_EQ(imprimir_nativo(dialogo({}), compartir(cifrado), std::nullopt, "main", "c.pdf"),
            std::unexpected(std::string("Contrasena")));
  // A wrong password gives the same error as a missing one.
  EXPECT_EQ(imprimir_nativo(dialogo({}), compartir(cifrado), kiv_pdf_core::Secreto("mala"), "main", "c.pdf"),
            std::unexpected(std::string("Contrasena")));
  EXPECT_TRUE(impresos_.empty());
  const auto hecho =
      imprimir_nativo(dialogo({}), compartir(cifrado), kiv_pdf_core::Secreto("secreta"), "main", "c.pdf");
  ASSERT_TRUE(hecho) << hecho.error();
  ASSERT_EQ(impresos_.size(), 1u);
  // pdftotext is given no password.
  const std::string texto = pdftotext(impresos_[0]);
  // An empty selection means the whole document, so all three pages must be there.
  for (const char* t : {"Primera hoja", "Segunda hoja", "Tercera hoja"})
    EXPECT_NE(texto.find(t), std::string::npos) << t;
}

// Cancelling and a selection that matches no page both count as success with nothing printed. An
// error from the dialog comes back with its text unchanged, and an empty dialog function gives
// NoDisponible.
TEST_F(ImprimirNativo, ACancelledDialogARefusalAndNoDialogPrintNothing) {
  using R = std::expected<std::optional<EleccionImpresion>, std::string>;
  const DialogoImpresion cancelado = [](const std::string&, std::uint32_t, const std::string&) -> R {
    return std::nullopt;
  };
  const DialogoImpresion sin_pdf = [](const std::string&, std::uint32_t, const std::string&) -> R {
    return std::unexpected(std::string("SinPdf"));
  };
  EXPECT_TRUE(imprimir_nativo(cancelado, compartir(plano_), std::nullopt, "main", "x.pdf"));
  EXPECT_EQ(imprimir_nativo(sin_pdf, compartir(plano_), std::nullopt, "main", "x.pdf"),
            std::unexpected(std::string("SinPdf")));
  EXPECT_EQ(imprimir_nativo({}, compartir(plano_), std::nullopt, "main", "x.pdf"),
            std::unexpected(std::string("NoDisponible")));
  // A range past the last page sends nothing to the printer.
  EXPECT_TRUE(imprimir_nativo(dialogo({.rangos = {{5, 6}}}), compartir(plano_), std::nullopt, "main", "x.pdf"));
  // Of the calls above, only the one with the range {5, 6} uses the recording dialog, so this
  // shows that its print step was not run.
  EXPECT_TRUE(impresos_.empty());
  // The dialog would accept these bytes, so the error has to come from reading them as a PDF.
  const std::vector<unsigned char> basura{'n', 'o', ' ', 'p', 'd', 'f'};
  EXPECT_EQ(imprimir_nativo(dialogo({}), compartir(basura), std::nullopt, "main", "x.pdf"),
            std::unexpected(std::string("Ilegible")));
}

}  // namespace
