#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/doc/renderizar.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

namespace kiv_pdf_core::doc {
namespace {

using C = EngineError::Caso;

class DocInfo : public ::testing::Test {
protected:
  types::InfoDocumento describir(const std::vector<unsigned char>& bytes) {
    auto documento = abrir(carpeta_.archivo("doc.pdf", bytes));
    if (!documento) throw std::runtime_error(documento.error().mensaje());
    return *documento->info;
  }

  pruebas::CarpetaTemporal carpeta_;
};

TEST(DocRotation, IsBroughtToAQuarterTurn) {
  struct Caso {
    std::int32_t grados, rotacion;
  } casos[] = {{0, 0}, {90, 90}, {-90, 270}, {450, 90}, {100, 90}, {45, 0}, {-360, 0}, {-1, 270}, {720, 0}};
  for (const auto& c : casos) EXPECT_EQ(normalizar_rotacion(c.grados), c.rotacion) << c.grados;
}

// An open document costs its size once: MuPDF reads the bytes the document shares (its stream
// ends where they end), no copy of them.
TEST_F(DocInfo, TheDocumentIsReadFromItsSharedBytesInPlace) {
  auto documento = abrir(carpeta_.archivo("doc.pdf", pruebas::pdf_simple(3)));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  const fz_stream* flujo = documento->pdf.pdf()->file;
  ASSERT_NE(flujo, nullptr);
  EXPECT_EQ(flujo->wp, documento->bytes.data() + documento->bytes.size());
}

TEST_F(DocInfo, PageSizesAndInheritedRotation) {
  pruebas::ConstructorPdf pdf;
  pdf.rotacion_arbol(-90);
  pdf.pagina({.ancho = 612, .alto = 792});
  pdf.pagina({.ancho = 300, .alto = 400, .rotacion = 90});
  const auto info = describir(pdf.bytes());
  ASSERT_EQ(info.page_count, 2u);
  // MuPDF's bounds are those of the page as displayed, turned by its rotation.
  const auto& a = info.pages.at(0);
  const auto& b = info.pages.at(1);
  EXPECT_EQ((std::tuple{a.width, a.height, a.rotacion}), (std::tuple{792.0f, 612.0f, 270}));
  EXPECT_EQ((std::tuple{b.width, b.height, b.rotacion}), (std::tuple{400.0f, 300.0f, 90}));
}

TEST_F(DocInfo, TitleOfWhiteSpaceOnlyIsNone) {
  struct Caso {
    std::string titulo;
    std::optional<std::string> esperado;
  } casos[] = {
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"\xE2\x80\x83\t", std::nullopt},  // an em space and a tab
      {"  Informe anual ", "  Informe anual "},
      {"Año", "Año"},
  };
  for (const auto& c : casos) {
    pruebas::ConstructorPdf pdf;
    pdf.pagina({});
    pdf.titulo(c.titulo);
    EXPECT_EQ(describir(pdf.bytes()).title, c.esperado) << '"' << c.titulo << '"';
  }
  EXPECT_EQ(describir(pruebas::pdf_simple()).title, std::nullopt);
}

TEST_F(DocInfo, AnnotationsAreSeenOnAnyPage) {
  pruebas::ConstructorPdf pdf;
  pdf.pagina({});
  const int nota = pdf.objetos().agregar("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
  pdf.pagina({.anotaciones = {nota}});
  EXPECT_TRUE(describir(pdf.bytes()).anotaciones);
  EXPECT_FALSE(describir(pruebas::pdf_simple(3)).anotaciones);
}

TEST_F(DocInfo, PermissionWordsOfTheEncryption) {
  const auto plano = describir(pruebas::pdf_simple());
  EXPECT_FALSE(plano.cifrado);
  EXPECT_TRUE(plano.permite_editar && plano.permite_anotar && plano.permite_imprimir);
  EXPECT_EQ(plano.docmdp, std::nullopt);
  EXPECT_FALSE(plano.firmado || plano.firmas_digitales);

  struct Caso {
    int p;
    bool editar, anotar, imprimir;
  } casos[] = {{-44, false, false, true}, {-4, true, true, true}, {-3904, false, false, false}};
  for (const auto& c : casos) {
    const auto info = describir(pruebas::cifrar(pruebas::pdf_simple(), {.propietario = "dueño", .permisos = c.p}));
    EXPECT_TRUE(info.cifrado);
    EXPECT_EQ(info.permite_editar, c.editar) << c.p;
    EXPECT_EQ(info.permite_anotar, c.anotar) << c.p;
    EXPECT_EQ(info.permite_imprimir, c.imprimir) << c.p;
  }
}

// A file cut before its cross-reference table opens only through MuPDF's repair, and says so; a
// whole one does not.
TEST_F(DocInfo, AFileMuPdfRepairedSaysSo) {
  auto bytes = pruebas::pdf_simple(2);
  EXPECT_FALSE(describir(bytes).reparado);
  const std::string texto(bytes.begin(), bytes.end());
  const auto xref = texto.rfind("\nxref");
  ASSERT_NE(xref, std::string::npos);
  bytes.resize(xref + 1);
  const auto cortado = describir(bytes);
  EXPECT_TRUE(cortado.reparado);
  EXPECT_EQ(cortado.page_count, 2u);
}

// Cut after its page tree, a file still counts its pages, but the pages it lacks are errors, never blank
// pages.
TEST_F(DocInfo, APageTheCutFileLacksIsNotDrawn) {
  const std::string texto =
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>\nendobj\n4 0 obj\n<< /Length 40 >>\nstream\nBT /F1";
  auto documento = abrir(carpeta_.archivo("cortado.pdf", std::vector<unsigned char>(texto.begin(), texto.end())));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  ASSERT_TRUE(documento->info);
  EXPECT_EQ(documento->info->page_count, 2u);
  EXPECT_TRUE(documento->info->reparado);
  for (std::uint32_t i : {0u, 1u}) EXPECT_EQ(renderizar(*documento, i, 1).error().caso(), C::Corrupt) << i;
}

// A page whose font or picture is an object that cannot be read is drawn without it, and says so; a file
// whose object is zeroed opens repaired, which says it already.
TEST_F(DocInfo, APageDrawnWithoutAnObjectThatFailsToLoadSaysSo) {
  const std::string imagen =
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Filter /FlateDecode";
  struct Caso {
    const char* nombre;
    bool fuente_danada;   // an embedded font whose program does not inflate
    bool imagen_danada;   // a picture whose data does not inflate
    int objeto_en_ceros;  // an object whose bytes are zeroed in the file (0: none)
    bool danado;          // the drawing, or the opening, says the file is damaged
  };
  const Caso casos[] = {
      {"a whole page", false, false, 0, false},
      {"a font program that does not inflate", true, false, 0, true},
      {"a picture that does not inflate", false, true, 0, true},
      {"the picture's object zeroed", false, false, 6, true},
  };
  for (const auto& c : casos) {
    pruebas::ObjetosPdf o;
    o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
    o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    o.agregar(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>");
    o.agregar_flujo("", "BT /F1 24 Tf 72 700 Td (Hola) Tj ET q 100 0 0 100 72 400 cm /Im1 Do Q");
    o.agregar(c.fuente_danada ? "<< /Type /Font /Subtype /TrueType /BaseFont /Rota /FontDescriptor 7 0 R >>"
                              : "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string pixeles = pruebas::comprimido_zlib(std::string("\x00\x40\x80\xff", 4));
    o.agregar_flujo(imagen, c.imagen_danada ? std::string(pixeles.size(), '\0') : pixeles);
    o.agregar(
        "<< /Type /FontDescriptor /FontName /Rota /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
        "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>");
    o.agregar_flujo("/Filter /FlateDecode", std::string(200, '\0'));
    auto bytes = o.escribir("/Root 1 0 R");
    if (c.objeto_en_ceros != 0) {
      const std::string texto(bytes.begin(), bytes.end());
      const auto desde = texto.find("\n" + std::to_string(c.objeto_en_ceros) + " 0 obj") + 1;
      const auto hasta = texto.find("endobj", desde) + 6;
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(desde), bytes.begin() + static_cast<std::ptrdiff_t>(hasta),
                0);
    }
    auto documento = abrir(carpeta_.archivo("objeto.pdf", bytes));
    ASSERT_TRUE(documento) << c.nombre;
    const auto info = info_documento(*documento);
    ASSERT_TRUE(info) << c.nombre;
    const auto pagina = renderizar(*documento, 0, 1);
    ASSERT_TRUE(pagina) << c.nombre << ": " << pagina.error().mensaje();
    EXPECT_GT(pagina->ancho, 0u) << c.nombre;
    EXPECT_EQ(pagina->danado || info->reparado, c.danado) << c.nombre;
  }
}

TEST_F(DocInfo, ALockedDocumentIsNotDescribed) {
  auto documento = abrir(carpeta_.archivo("c.pdf", pruebas::cifrar(pruebas::pdf_simple(), {.usuario = "x"})));
  ASSERT_TRUE(documento);
  EXPECT_TRUE(documento->locked);
  EXPECT_FALSE(documento->info);
  EXPECT_EQ(info_documento(*documento).error(), EngineError(C::Locked));
  EXPECT_EQ(renderizar(*documento, 0, 1).error(), EngineError(C::Locked));
  ASSERT_EQ(desbloquear(*documento, Secreto("x")), true);
  EXPECT_FALSE(documento->info);
  ASSERT_TRUE(info_documento(*documento));
  EXPECT_TRUE(documento->info);
}

TEST(DocRender, ThePixelCapBoundsTheScale) {
  EXPECT_NEAR(escala_maxima(612, 792), 9.0753f, 1e-3);
  EXPECT_NEAR(escala_maxima(10000, 10000), 0.63182f, 1e-4);
  // A page smaller than one square point counts as one.
  EXPECT_FLOAT_EQ(escala_maxima(0.5f, 0.5f), escala_maxima(1, 1));
  EXPECT_LE(std::pow(10000 * escala_maxima(10000, 10000), 2), 40000000.0);
}

TEST_F(DocInfo, AHugePageIsDrawnUnderThePixelCap) {
  auto documento = abrir(carpeta_.archivo("grande.pdf", pruebas::pdf_simple(1, 3000, 3000)));
  ASSERT_TRUE(documento);
  const auto pagina = renderizar(*documento, 0, 8);
  ASSERT_TRUE(pagina) << pagina.error().mensaje();
  // sqrt(40000000 / 9000000) * 0.999 = 2.1061 pixels per point, about 6318 pixels a side.
  EXPECT_NEAR(pagina->ancho, 6318u, 1);
  EXPECT_EQ(pagina->ancho, pagina->alto);
  EXPECT_LE(std::uint64_t{pagina->ancho} * pagina->alto, 40000000u);
}

}  // namespace
}  // namespace kiv_pdf_core::doc
