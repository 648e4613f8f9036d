// Pages of pdf.js's public test suite (tests/fixtures/pdfjs, Apache-2.0) and two made in code that
// MuPDF 1.21 cannot read or rewrite: forms and Type 3 glyphs drawing one another past MuPDF's
// nesting, a picture of no width, an inline picture of an indexed colour space under an edit, and
// content encoded as a picture (pdf.js's bomb_giant.pdf holds three JBIG2 streams of 100,000 x
// 100,000 pixels as a page's content, which MuPDF decodes for minutes past every cut). Each
// answers in our own words as a damaged file, never `Internal` with MuPDF's.

#include "kiv_pdf_core/engine.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

namespace kiv_pdf_core::editar {
namespace {

using C = EngineError::Caso;
namespace fs = std::filesystem;

const char* const kHonda = "la página anida su contenido más hondo de lo que puede leerse";
const char* const kImagenDanada = "una imagen de la página está dañada";
const char* const kEnLinea = "una imagen en línea de la página tiene un espacio de color que no puede reescribirse";

// A page of one line of text drawn beside an inline picture of an indexed colour space, as
// htmldoc writes its rules.
std::vector<unsigned char> con_imagen_indexada() {
  pruebas::ConstructorPdf pdf;
  pruebas::Pagina pagina;
  pagina.textos.push_back({72, 700, "Overview of the acceptance model"});
  pagina.contenido = "q 10 0 0 80 72 600 cm BI /CS [/I /RGB 1 <FF0000 0000FF>] /W 8 /H 1 /BPC 2 ID \x1b\x1b EI Q\n";
  pdf.pagina(pagina);
  return pdf.bytes();
}

// A page whose content stream is a JPEG picture, as its /Filter says.
std::vector<unsigned char> contenido_en_jpeg() {
  pruebas::ObjetosPdf o;
  const auto jpeg = pruebas::jpeg_de(8, 8, pruebas::mitades(8, 8, 0, 255));
  const auto r = [](int n) { return std::to_string(n) + " 0 R"; };
  const int contenido = o.agregar_flujo("/Filter /DCTDecode", std::string(jpeg.begin(), jpeg.end()));
  const int paginas = o.reservar();
  const int pagina = o.agregar("<< /Type /Page /Parent " + r(paginas) + " /MediaBox [0 0 200 200] /Contents [" +
                               r(contenido) + "] >>");
  o.definir(paginas, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  return o.escribir("/Root " + r(o.agregar("<< /Type /Catalog /Pages " + r(paginas) + " >>")));
}

// The page's text blocks; with `editar`, then a rewrite of the first block's first long word
// reversed, as a user's one-word edit. The failure of the last step tried, or none.
std::optional<EngineError> leer_y_editar(engine::Engine& motor, const fs::path& pdf, bool editar,
                                         const fs::path& destino) {
  auto abierto = motor.abrir_documento(pdf);
  if (!abierto) return std::move(abierto.error());
  const auto bloques = motor.bloques_texto(abierto->id, 0);
  if (!bloques) return bloques.error().clonar();
  if (!editar) return std::nullopt;
  const std::regex palabra("[A-Za-z]{5,}");
  std::smatch m;
  const auto bloque =
      std::ranges::find_if(*bloques, [&](const BloqueTexto& b) { return std::regex_search(b.texto, m, palabra); });
  if (bloque == bloques->end()) return EngineError(C::BloqueCambio);
  std::regex_search(bloque->texto, m, palabra);
  std::string al_reves = m.str();
  std::ranges::reverse(al_reves);
  const std::string texto = m.prefix().str() + al_reves + m.suffix().str();
  const EstiloTexto estilo{Familia::Original, bloque->negrita,    bloque->cursiva, bloque->tamano,
                           bloque->color,     bloque->alineacion, std::nullopt};
  auto hecho = motor.editar(abierto->id, {.bloques = {{0, bloque->indice, bloque->rect, texto, estilo}}}, destino);
  if (!hecho) return std::move(hecho.error());
  return std::nullopt;
}

TEST(LectoresPdfjs, PagesMuPDFCannotReadOrRewriteAnswerInOurOwnWords) {
  pruebas::CarpetaTemporal tmp;
  const fs::path carpeta = fs::path(KIV_FIXTURES_DIR) / "pdfjs";
  const struct {
    fs::path pdf;
    bool editar;
    const char* texto;
  } casos[] = {
      {carpeta / "ContentStreamCycleType3insideType3.pdf", false, kHonda},
      {carpeta / "issue4575.pdf", false, kImagenDanada},
      {carpeta / "issue19800.pdf", true, kHonda},
      {tmp.archivo("indexada.pdf", con_imagen_indexada()), true, kEnLinea},
      {tmp.archivo("jpeg.pdf", contenido_en_jpeg()), false,
       "el contenido de la página está codificado como una imagen"},
  };
  engine::Engine motor;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pdf.filename().string());
    const auto destino = tmp / "editado.pdf";
    const auto error = leer_y_editar(motor, c.pdf, c.editar, destino);
    ASSERT_TRUE(error) << "the page reads and rewrites";
    EXPECT_EQ(*error, EngineError(C::Corrupt, c.texto)) << error->mensaje();
    EXPECT_FALSE(fs::exists(destino));
  }
  // Nor is such content drawn.
  auto abierto = motor.abrir_documento(tmp / "jpeg.pdf");
  ASSERT_TRUE(abierto);
  const auto dibujada = motor.renderizar_pagina(abierto->id, 0, 1);
  ASSERT_FALSE(dibujada);
  EXPECT_EQ(dibujada.error(), EngineError(C::Corrupt, "el contenido de la página está codificado como una imagen"));
}

}  // namespace
}  // namespace kiv_pdf_core::editar
