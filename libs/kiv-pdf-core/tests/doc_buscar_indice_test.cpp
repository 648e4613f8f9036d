#include "kiv_pdf_core/doc/buscar.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/indice.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core::doc {
namespace {

using C = EngineError::Caso;
using pruebas::Marcador;

class DocConsultas : public ::testing::Test {
protected:
  Documento abrir_bytes(const std::vector<unsigned char>& bytes) {
    auto documento = abrir(carpeta_.archivo("doc" + std::to_string(++n_) + ".pdf", bytes));
    if (!documento) throw std::runtime_error(documento.error().mensaje());
    return std::move(*documento);
  }

  pruebas::CarpetaTemporal carpeta_;
  int n_ = 0;
};

// A page on which "kiv" occurs `veces` times, twenty to a line.
pruebas::Pagina pagina_con(int veces) {
  pruebas::Pagina p;
  for (int linea = 0; veces > 0; ++linea) {
    std::string texto;
    for (int i = 0; i < 20 && veces > 0; ++i, --veces) texto += "kiv ";
    p.textos.push_back({20, 780.0 - linea * 9.0, texto, 8});
  }
  return p;
}

TEST_F(DocConsultas, SearchSpendsOneBudgetOfAThousandOverThePages) {
  pruebas::ConstructorPdf pdf;
  pdf.pagina(pagina_con(600));
  pdf.pagina({});
  pdf.pagina(pagina_con(600));
  pdf.pagina(pagina_con(5));
  auto documento = abrir_bytes(pdf.bytes());
  const auto hits = buscar(documento, "  kiv\t");
  ASSERT_TRUE(hits) << hits.error().mensaje();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ(hits->at(0).page, 0u);
  EXPECT_EQ(hits->at(0).rects.size(), 600u);
  EXPECT_EQ(hits->at(1).page, 2u);
  EXPECT_EQ(hits->at(1).rects.size(), 400u);
  for (const auto& r : hits->at(0).rects) {
    EXPECT_LT(r.x0, r.x1);
    EXPECT_LT(r.y0, r.y1);
  }
  // Top-left based: the first line sits near the top of the page.
  EXPECT_LT(hits->at(0).rects.at(0).y0, 20.0f);
}

TEST_F(DocConsultas, SearchFindsFewerThanTheBudgetAndIgnoresBlanks) {
  pruebas::ConstructorPdf pdf;
  pdf.pagina(pagina_con(3));
  pdf.pagina({.textos = {{72, 700, "Firma del titular"}}});
  auto documento = abrir_bytes(pdf.bytes());
  const auto firma = buscar(documento, "FIRMA");
  ASSERT_TRUE(firma);
  ASSERT_EQ(firma->size(), 1u);
  EXPECT_EQ(firma->at(0).page, 1u);
  EXPECT_EQ(firma->at(0).rects.size(), 1u);
  EXPECT_TRUE(buscar(documento, "   ")->empty());
  EXPECT_TRUE(buscar(documento, "")->empty());
  EXPECT_TRUE(buscar(documento, "ausente")->empty());
}

TEST_F(DocConsultas, SearchInALockedDocumentIsLocked) {
  auto documento = abrir_bytes(pruebas::cifrar(pruebas::pdf_simple(), {.usuario = "x"}));
  EXPECT_EQ(buscar(documento, "  ").error(), EngineError(C::Locked));
  EXPECT_EQ(indice(documento).error(), EngineError(C::Locked));
}

TEST_F(DocConsultas, OutlineWithInternalExternalAndBrokenLinks) {
  pruebas::ConstructorPdf pdf;
  for (int i = 0; i < 3; ++i) pdf.pagina({});
  pdf.indice({
      Marcador{"Capítulo 1", std::size_t{0},
               {Marcador{"1.1", std::size_t{2}}, Marcador{"Sin destino"}}},
      Marcador{"Sitio", pruebas::Web{"https://example.org/"}, {Marcador{"Dentro", std::size_t{1}}}},
      Marcador{"Roto", pruebas::Crudo{"/Dest (no-existe)"}},
      Marcador{"Más allá", pruebas::Crudo{"/A << /S /URI /URI (#page=999) >>"}},
  });
  auto documento = abrir_bytes(pdf.bytes());
  const auto items = indice(documento);
  ASSERT_TRUE(items) << items.error().mensaje();
  ASSERT_EQ(items->size(), 4u);
  const auto& capitulo = items->at(0);
  EXPECT_EQ(capitulo.title, "Capítulo 1");
  EXPECT_EQ(capitulo.page, 0u);
  ASSERT_EQ(capitulo.children.size(), 2u);
  EXPECT_EQ(capitulo.children.at(0).page, 2u);
  EXPECT_EQ(capitulo.children.at(1).page, std::nullopt);
  EXPECT_EQ(items->at(1).page, std::nullopt);
  ASSERT_EQ(items->at(1).children.size(), 1u);
  EXPECT_EQ(items->at(1).children.at(0).page, 1u);
  EXPECT_EQ(items->at(2).page, std::nullopt);
  EXPECT_EQ(items->at(3).page, std::nullopt);
  EXPECT_TRUE(items->at(3).children.empty());
}

TEST_F(DocConsultas, ADocumentWithoutOutlineHasAnEmptyOne) {
  auto documento = abrir_bytes(pruebas::pdf_simple());
  const auto items = indice(documento);
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

}  // namespace
}  // namespace kiv_pdf_core::doc
