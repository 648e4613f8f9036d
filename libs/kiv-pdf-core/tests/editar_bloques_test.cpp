// The text blocks of generated pages, the selection between two points and the colour around a
// rectangle.

#include "editar/bloques.hpp"
#include "editar/bloques_parrafos.hpp"
#include "editar/dibujo.hpp"
#include "editar/fuente_original/fuente_original.hpp"
#include "editar/seleccion.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {
namespace {

using pruebas::ConstructorPdf;
using pruebas::Pagina;
using pruebas::Texto;

doc::PdfAbierto abrir(const std::vector<unsigned char>& bytes) {
  auto pdf = doc::PdfAbierto::desde_bytes(bytes);
  EXPECT_TRUE(pdf.has_value());
  return std::move(*pdf);
}

// One page whose lines are drawn in Courier at 10 points (6 points a character), each at its x
// and PDF y.
std::vector<unsigned char> pagina_courier(const std::vector<Texto>& lineas, std::string extra = "") {
  ConstructorPdf pdf;
  const int courier =
      pdf.objetos().agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  std::string contenido;
  for (const auto& l : lineas)
    contenido += "BT /F2 10 Tf " + std::to_string(l.x) + " " + std::to_string(l.y) + " Td " +
                 pruebas::literal(l.texto) + " Tj ET\n";
  pdf.pagina({.contenido = contenido + extra, .fuentes = "/F2 " + std::to_string(courier) + " 0 R"});
  return pdf.bytes();
}

TEST(BloquesTexto, AParagraphKeepsItsLinesStyleAndTheJoinRule) {
  ConstructorPdf pdf;
  pdf.pagina({.textos = {{72, 700, "aaaa aaaa aaaa"}, {72, 686, "bbbb bbbb"}, {72, 672, "cc"}}});
  const auto pdf_abierto = abrir(pdf.bytes());
  auto leidos = leer_bloques(pdf_abierto, 0);
  ASSERT_TRUE(leidos);
  ASSERT_EQ(leidos->size(), 1u);
  const BloqueLeido& b = leidos->front();
  EXPECT_EQ(b.nombre_fuente, "Helvetica");
  EXPECT_EQ(b.bloque.fuente, "Helvetica");
  EXPECT_EQ(b.bloque.familia, Familia::Helvetica);
  EXPECT_FALSE(b.bloque.negrita);
  EXPECT_FLOAT_EQ(b.bloque.tamano, 12);
  ASSERT_EQ(b.bloque.lineas.size(), 3u);
  // The second line wraps the first (it ends at the block's edge), the third breaks (its word
  // would have fitted after the second).
  EXPECT_EQ(b.bloque.texto, "aaaa aaaa aaaa bbbb bbbb\ncc");
  EXPECT_NEAR(b.bloque.interlineado, 14, 0.01);
  EXPECT_EQ(b.bloque.alineacion, Alineacion::Izquierda);
  EXPECT_NEAR(b.bloque.lineas[1].base, 792 - 686, 0.01);
  EXPECT_EQ(b.bloque.fondo, (types::Color{255, 255, 255}));
  ASSERT_TRUE(b.bloque.disponibles);
  EXPECT_TRUE(b.bloque.disponibles->starts_with(" !\"#$%&'()*+,-./0123456789")) << *b.bloque.disponibles;
}

// An edit reads its blocks again without drawing the page: everything but the colour around them
// comes out the same.
TEST(BloquesTexto, ReadWithoutTheBackgroundTheyDifferOnlyInItsColour) {
  ConstructorPdf pdf;
  pdf.pagina({.contenido =
                  "0 0 1 rg 0 0 612 792 re f 0 g BT /F1 12 Tf 72 700 Td (aaaa aaaa aaaa) Tj 0 -14 Td (bbbb) Tj ET"
                  " BT /F1 9 Tf 300 400 Td (otro bloque) Tj ET"});
  const auto pdf_abierto = abrir(pdf.bytes());
  const auto con = leer_bloques(pdf_abierto, 0, nullptr, Fondo::Leer);
  const auto sin = leer_bloques(pdf_abierto, 0, nullptr, Fondo::Omitir);
  ASSERT_TRUE(con && sin);
  ASSERT_EQ(con->size(), 2u);
  ASSERT_EQ(sin->size(), con->size());
  for (std::size_t i = 0; i < con->size(); ++i) {
    EXPECT_EQ((*con)[i].bloque.fondo, (types::Color{0, 0, 255})) << i;
    EXPECT_EQ((*sin)[i].bloque.fondo, (types::Color{0, 0, 0})) << i;
    auto igual = (*con)[i];
    igual.bloque.fondo = (*sin)[i].bloque.fondo;
    EXPECT_EQ(json::a_texto(igual.bloque), json::a_texto((*sin)[i].bloque)) << i;
    EXPECT_EQ(igual.nombre_fuente, (*sin)[i].nombre_fuente) << i;
  }
}

TEST(BloquesTexto, AlignmentIsInferredFromTheEdgesOfTheLines) {
  const struct {
    const char* nombre;
    std::vector<Texto> lineas;  // Courier 10: 6 points a character
    Alineacion esperada;
  } casos[] = {
      {"one line", {{72, 700, "aaaa"}}, Alineacion::Izquierda},
      {"two lines of equal edges are never justified", {{72, 700, "aaaa"}, {72, 688, "aaaa"}}, Alineacion::Izquierda},
      {"equal left and right edges but the last",
       {{72, 700, "aaaaaa"}, {72, 688, "aaaaaa"}, {72, 676, "aa"}},
       Alineacion::Justificada},
      {"a first line indented over justified lines, the last ragged",
       {{90, 700, "aaaaa"}, {72, 688, "aaaaaaaa"}, {72, 676, "aaaaaaaa"}, {72, 664, "aa"}},
       Alineacion::Justificada},
      {"a first line indented over justified lines, the last full too",
       {{90, 700, "aaaaa"}, {72, 688, "aaaaaaaa"}, {72, 676, "aaaaaaaa"}},
       Alineacion::Justificada},
      {"a first line indented over ragged lines",
       {{90, 700, "aaaaa"}, {72, 688, "aaaaaa"}, {72, 676, "aaaaaaaa"}},
       Alineacion::Izquierda},
      {"right edges agree", {{288, 700, "aa"}, {276, 688, "aaaa"}, {264, 676, "aaaaaa"}}, Alineacion::Derecha},
      {"centres agree", {{288, 700, "aa"}, {276, 688, "aaaaaa"}, {282, 676, "aaaa"}}, Alineacion::Centro},
      // Their edges as close as a justified paragraph's may be, but only their middles agree.
      {"centred lines of nearly one width",
       {{72, 700, std::string(30, 'a')}, {75, 688, std::string(29, 'a')}, {72, 676, std::string(30, 'a')}},
       Alineacion::Centro},
      {"centred lines of nearly one width, then a wider one",
       {{72, 700, std::string(30, 'a')},
        {75, 688, std::string(29, 'a')},
        {72, 676, std::string(30, 'a')},
        {54, 664, std::string(36, 'a')}},
       Alineacion::Centro},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto pdf = abrir(pagina_courier(c.lineas));
    auto bloques = bloques_texto(pdf, 0);
    ASSERT_TRUE(bloques);
    ASSERT_GE(bloques->size(), 1u);
    if (c.esperada != Alineacion::Izquierda || c.lineas.size() == 1) {
      ASSERT_EQ(bloques->size(), 1u);
      EXPECT_EQ(bloques->front().lineas.size(), c.lineas.size());
    }
    EXPECT_EQ(bloques->front().alineacion, c.esperada);
    EXPECT_EQ(bloques->front().familia, Familia::Courier);
    if (c.lineas.size() == 1) {
      EXPECT_FLOAT_EQ(bloques->front().interlineado, 12);
    }
  }
}

// The blocks of a page, in order, each as its lines' texts joined by spaces.
std::vector<std::string> textos_de(const std::vector<unsigned char>& bytes) {
  const auto pdf = abrir(bytes);
  auto bloques = bloques_texto(pdf, 0);
  EXPECT_TRUE(bloques);
  std::vector<std::string> textos;
  if (bloques)
    for (const auto& b : *bloques) {
      std::string t;
      for (const auto& l : b.lineas) t += (t.empty() ? "" : " ") + l.texto;
      textos.push_back(std::move(t));
    }
  return textos;
}

// A page drawn with Helvetica (/F1), Helvetica-Bold (/HB), Courier (/C) and Courier-Bold (/CB).
std::vector<unsigned char> pagina_de(const std::string& contenido) {
  ConstructorPdf pdf;
  const auto fuente = [&](const char* nombre) {
    return std::to_string(pdf.objetos().agregar(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + nombre +
                                                " /Encoding /WinAnsiEncoding >>")) +
           " 0 R";
  };
  const std::string fuentes =
      "/HB " + fuente("Helvetica-Bold") + " /C " + fuente("Courier") + " /CB " + fuente("Courier-Bold");
  pdf.pagina({.contenido = contenido, .fuentes = fuentes});
  return pdf.bytes();
}

// Lines of text in one font, each at its x and PDF y.
std::string lineas_en(const std::string& fuente, double tamano, const std::vector<Texto>& lineas) {
  std::string c;
  for (const auto& l : lineas)
    c += "BT /" + fuente + " " + std::to_string(tamano) + " Tf " + std::to_string(l.x) + " " + std::to_string(l.y) +
         " Td " + pruebas::literal(l.texto) + " Tj ET\n";
  return c;
}

// MuPDF starts a new block wherever two baselines are more than 1.5 sizes apart, as fonts with a
// tall line box (Noto's) give at ordinary line spacing: the paragraph is still one block.
TEST(BloquesTexto, AParagraphIsOneBlockWhateverItsLineGap) {
  const char* lineas[] = {"The lines of one paragraph are", "one block whatever the gap that",
                          "the font puts between them", "in the document."};
  for (const double paso : {1.15, 1.36, 1.56, 1.7}) {
    for (const double sangria : {0.0, 18.0}) {
      SCOPED_TRACE("step " + std::to_string(paso) + ", indent " + std::to_string(sangria));
      std::vector<Texto> parrafo;
      double y = 700;
      for (const char* l : lineas) {
        parrafo.push_back({72 + (parrafo.empty() ? sangria : 0), y, l});
        y -= 10 * paso;
      }
      const auto otro = lineas_en("F1", 10, {{72, y - 30, "Another paragraph after a wider gap."}});
      const auto textos = textos_de(pagina_de(lineas_en("F1", 10, parrafo) + otro));
      EXPECT_EQ(textos,
                (std::vector<std::string>{"The lines of one paragraph are one block whatever the gap that the font "
                                          "puts between them in the document.",
                                          "Another paragraph after a wider gap."}));
    }
  }
}

// A lone line midway between the page's text margins reads as a title, centred; one that starts
// where another line starts is aligned with it at the left (a numbered list's items, long enough
// that their middles come near the page's).
TEST(BloquesTexto, ALoneLineIsCentredOnlyWhereNoOtherLineStartsWhereItStarts) {
  const std::string margen = "Text at the page's left margin.";
  const auto alineaciones = [&](const std::vector<Texto>& solas) {
    std::vector<Texto> lineas{{50, 740, margen}};
    lineas.insert(lineas.end(), solas.begin(), solas.end());
    const auto pdf = abrir(pagina_courier(lineas));
    auto bloques = bloques_texto(pdf, 0);
    std::vector<Alineacion> salida;
    if (bloques)
      for (const auto& b : *bloques)
        if (b.texto != margen) salida.push_back(b.alineacion);
    return salida;
  };
  // Margins 50 and 562, their middle 306: a title of 21 letters from 243, list items of 77 and 76
  // letters from 74 (middles 305 and 302).
  EXPECT_EQ(alineaciones({{243, 700, "Report of the harbour"}}), std::vector{Alineacion::Centro});
  EXPECT_EQ(alineaciones({{74, 660, "1. " + std::string(74, 'a')}, {74, 620, "2. " + std::string(73, 'b')}}),
            (std::vector{Alineacion::Izquierda, Alineacion::Izquierda}));
}

// A plotting library draws each line of a paragraph on its own at one and a half times its size;
// with a font whose glyph box is one size tall, MuPDF gives each line a block of its own.
TEST(BloquesTexto, LinesDrawnOneByOneAtOneAndAHalfSpacingInAShortBoxAreOneParagraph) {
  ConstructorPdf pdf;
  const int glifo = pdf.objetos().agregar_flujo("", "500 0 0 0 500 700 d1 0 0 500 700 re f");
  const int blanco = pdf.objetos().agregar_flujo("", "250 0 d0");
  std::string anchos = "250";
  for (int c = 33; c < 97; ++c) anchos += " 0";
  anchos += " 500 500 500";
  const int t3 = pdf.objetos().agregar(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 500 800] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 32"
      " /LastChar 99 /Widths [" +
      anchos + "] /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b /c] >> /CharProcs << /a " +
      std::to_string(glifo) + " 0 R /b " + std::to_string(glifo) + " 0 R /c " + std::to_string(glifo) + " 0 R /space " +
      std::to_string(blanco) + " 0 R >> >>");
  std::string contenido;
  double y = 700;
  for (const char* l : {"abc cab bca", "cab abc bca", "bca"}) {
    contenido += "BT /T3 10 Tf 72 " + std::to_string(y) + " Td (" + l + ") Tj ET\n";
    y -= 15.5;
  }
  contenido += "BT /T3 10 Tf 72 " + std::to_string(y - 10) + " Td (cab) Tj ET\n";
  pdf.pagina({.contenido = contenido, .fuentes = "/T3 " + std::to_string(t3) + " 0 R"});
  EXPECT_EQ(textos_de(pdf.bytes()), (std::vector<std::string>{"abc cab bca cab abc bca bca", "cab"}));
}

// A block is one paragraph: what shares a baseline but stands apart on the page, and a heading
// over its body, are blocks of their own.
TEST(BloquesTexto, SegmentsApartOnABaselineAndHeadingsAreBlocksOfTheirOwn) {
  const struct {
    const char* nombre;
    std::string contenido;
    std::vector<std::string> textos;
  } casos[] = {
      {"the cells of a table's rows",
       lineas_en("C", 10,
                 {{72, 700, "Name"},
                  {200, 700, "Quantity"},
                  {330, 700, "Price"},
                  {72, 686, "Apples"},
                  {200, 686, "12"},
                  {330, 686, "3.50"},
                  {72, 672, "Pears"},
                  {200, 672, "7"},
                  {330, 672, "2.10"}}),
       {"Name", "Quantity", "Price", "Apples", "12", "3.50", "Pears", "7", "2.10"}},
      {"contents lines with leaders and page numbers",
       "BT /C 10 Tf 72 700 Td (Introduction) Tj ( . . . . . . . . . . . . . . .) Tj ET BT /C 10 Tf 400 700 Td (5) Tj "
       "ET\n"
       "BT /C 10 Tf 72 686 Td (Methods) Tj ( . . . . . . . . . . . . . . . . . .) Tj ET BT /C 10 Tf 400 686 Td (9) Tj "
       "ET\n",
       {"Introduction", ". . . . . . . . . . . . . . .", "5", "Methods", ". . . . . . . . . . . . . . . . . .", "9"}},
      {"a section's number before its title",
       "BT /CB 14 Tf 72 700 Td (2) Tj 22 0 Td (Introduction) Tj ET\n" +
           lineas_en("C", 10, {{72, 680, "The body of the section starts"}, {72, 668, "here and goes on."}}),
       {"2", "Introduction", "The body of the section starts here and goes on."}},
      {"a bold heading of the body's size",
       lineas_en("CB", 10, {{72, 700, "Results"}}) +
           lineas_en("C", 10, {{72, 688, "The body under the heading"}, {72, 676, "has two lines."}}),
       {"Results", "The body under the heading has two lines."}},
      {"a larger heading",
       lineas_en("C", 13, {{72, 700, "Results"}}) +
           lineas_en("C", 10, {{72, 686, "The body under the heading"}, {72, 674, "has two lines."}}),
       {"Results", "The body under the heading has two lines."}},
      // A justified line's space may be wider than MuPDF's gap between words: the lines above and
      // below run across it, so the line stays whole.
      {"a wide space of a justified line",
       lineas_en("C", 10,
                 {{72, 700, "aaaa bbbb cccc dddd eeee"},
                  {72, 688, "ffff gggg"},
                  {138, 688, "hhhh iiii"},
                  {72, 676, "jjjj kkkk llll mmmm nnnn"},
                  {72, 664, "oooo"}}),
       {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm nnnn oooo"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(textos_de(pagina_de(c.contenido)), c.textos);
  }
}

// Small line numbers in the margin beside each line of a paragraph (as lineno.sty sets them) are
// no table cells: the paragraph stays one block and each number is one of its own. Beside a
// column of labels (a numbered contents list's section numbers, with their titles to the right)
// the labels and titles still stay apart.
TEST(BloquesTexto, LineNumbersInTheMarginLeaveTheirParagraphWhole) {
  const auto numeros = [](std::vector<const char*> ns) {
    std::vector<Texto> v;
    double y = 700;
    for (const char* n : ns) v.push_back({58, y, n}), y -= 12;
    return lineas_en("C", 6, v);
  };
  const struct {
    const char* nombre;
    std::string contenido;
    std::vector<std::string> textos;
  } casos[] = {
      {"a numbered paragraph",
       numeros({"1", "2", "3"}) + lineas_en("C", 10,
                                            {{72, 700, "The lines of one paragraph with"},
                                             {72, 688, "numbers in the margin beside"},
                                             {72, 676, "them are one block."}}),
       {"1", "2", "3", "The lines of one paragraph with numbers in the margin beside them are one block."}},
      {"a numbered contents list",
       numeros({"4", "5", "6"}) + lineas_en("C", 10,
                                            {{72, 700, "6.1"},
                                             {110, 700, "Switch among settings"},
                                             {72, 688, "6.2"},
                                             {110, 688, "Frame around a paragraph"},
                                             {72, 676, "6.3"},
                                             {110, 676, "Numbered quotations"}}),
       {"4", "5", "6", "6.1", "6.2", "6.3", "Frame around a paragraph", "Numbered quotations",
        "Switch among settings"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto textos = textos_de(pagina_de(c.contenido));
    std::ranges::sort(textos);
    EXPECT_EQ(textos, c.textos);
  }
}

// Two columns of ragged text on the same baselines: a line of the first column that ends early,
// because the next word would have run past the width its paragraph's lines show, is one of its
// wrapped lines, though room before the second column would have held that word; each column's
// paragraph is one block.
TEST(BloquesTexto, TwoColumnsOfRaggedTextAreTwoParagraphs) {
  const auto contenido = lineas_en("C", 10,
                                   {{72, 700, "aaaa bbbb cccc dddd eeee fffff"},
                                    {72, 688, "gggg hhhh iiii jjjj kkkkk"},
                                    {72, 676, "llllll mmmm nnnn oooo pppp."}}) +
                         lineas_en("C", 10,
                                   {{290, 700, "qqqq rrrr ssss tttt uuuu vvvvv"},
                                    {290, 688, "wwww xxxx yyyy zzzz aaaa bbbbb"},
                                    {290, 676, "cccc dddd."}});
  EXPECT_EQ(
      textos_de(pagina_de(contenido)),
      (std::vector<std::string>{"aaaa bbbb cccc dddd eeee fffff gggg hhhh iiii jjjj kkkkk llllll mmmm nnnn oooo pppp.",
                                "qqqq rrrr ssss tttt uuuu vvvvv wwww xxxx yyyy zzzz aaaa bbbbb cccc dddd."}));
}

// Footnotes that start with a raised number: each line's baseline is that of its text, not of the
// mark, so each footnote's lines step down regularly and it is one block.
TEST(BloquesTexto, ALineStartingWithARaisedMarkKeepsItsTextsBaseline) {
  const auto nota = [](double y, const char* marca, const char* primera, std::vector<const char*> resto) {
    std::string c = "BT /C 8 Tf 80 " + std::to_string(y) + " Td 3 Ts (" + marca + ") Tj 0 Ts " +
                    pruebas::literal(primera) + " Tj ET\n";
    for (const char* l : resto) y -= 9.6, c += lineas_en("C", 8, {{72, y, l}});
    return c;
  };
  const auto doc =
      abrir(pagina_de(nota(700, "1", "This footnote runs over", {"three lines of small text", "at the foot."}) +
                      nota(671.2, "2", "And a second footnote", {"follows it."})));
  const auto bloques = bloques_texto(doc, 0);
  ASSERT_TRUE(bloques);
  std::vector<std::string> textos;
  for (const auto& b : *bloques) textos.push_back(b.texto);
  ASSERT_EQ(textos, (std::vector<std::string>{"1This footnote runs over three lines of small text at the foot.",
                                              "2And a second footnote follows it."}));
  // The page is 792 points high: the first line's text sits on y = 792 - 700.
  EXPECT_NEAR((*bloques)[0].lineas[0].base, 92, 0.05);
  EXPECT_NEAR((*bloques)[1].lineas[0].base, 792 - 671.2, 0.05);
}

// Lines real producers write in ways MuPDF reads poorly, offered as they read on the page.
TEST(BloquesTexto, Type3GlyphsWithoutWidthsAndAccentsOfTwoGlyphsAreOffered) {
  ConstructorPdf pdf;
  const int caja = pdf.objetos().agregar_flujo("", "500 0 0 0 500 700 d1 0 0 500 700 re f");
  const std::string proc = std::to_string(caja) + " 0 R";
  // Its widths say 0: the page places each glyph itself, 5 points apart, 10 between words.
  const int t3 = pdf.objetos().agregar(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 97"
      " /LastChar 99 /Widths [0 0 0] /Encoding << /Type /Encoding /Differences [97 /a /b /c] >>"
      " /CharProcs << /a " +
      proc + " /b " + proc + " /c " + proc + " >> >>");
  const int times =
      pdf.objetos().agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
  // An acute accent over "e" and a tilde over "n", each a glyph of its own moved back over its letter.
  const std::string contenido =
      "BT /T3 10 Tf 72 700 Td [(a) -500 (b) -500 (c) -1000 (c) -500 (a) -500 (b)] TJ ET\n"
      "BT /T3 10 Tf 72 688 Td [(b) -500 (a) -500 (c)] TJ ET\n"
      "BT /TR 10 Tf 72 600 Td [(caf) 28 (\\264) 305 (e con ni) 28 (~) 305 (no) ] TJ ET\n";
  pdf.pagina(
      {.contenido = contenido, .fuentes = "/T3 " + std::to_string(t3) + " 0 R /TR " + std::to_string(times) + " 0 R"});
  const auto doc = abrir(pdf.bytes());
  auto bloques = bloques_texto(doc, 0);
  ASSERT_TRUE(bloques);
  std::vector<std::string> lineas;
  std::vector<types::RectPt> cajas;
  for (const auto& b : *bloques)
    for (const auto& l : b.lineas) lineas.push_back(l.texto), cajas.push_back(l.rect);
  // MuPDF reads the glyphs 5 points apart as words of their own, and starts a line at the gap of 10.
  ASSERT_EQ(lineas, (std::vector<std::string>{"a b c", "c a b", "b a c", "café con niño"}));
  // The glyphs take the room the page gives them: each line ends after its last glyph.
  EXPECT_NEAR(cajas[0].x0, 72, 0.01);
  EXPECT_NEAR(cajas[0].x1, 72 + 3 * 5, 0.5);
  EXPECT_NEAR(cajas[1].x0, 92, 0.01);
  EXPECT_NEAR(cajas[1].x1, 92 + 3 * 5, 0.5);
  EXPECT_NEAR(cajas[2].x1, 72 + 3 * 5, 0.5);
}

TEST(BloquesTexto, RotatedTextAndBlankPagesGiveNoBlocks) {
  const std::vector<std::pair<const char*, std::string>> casos = {
      {"rotated", "BT /F2 10 Tf 0 1 -1 0 300 300 Tm (Girado) Tj ET\n"},
      {"only spaces", "BT /F2 10 Tf 72 700 Td (   ) Tj ET\n"},
      {"nothing", ""},
  };
  for (const auto& [nombre, contenido] : casos) {
    SCOPED_TRACE(nombre);
    const auto pdf = abrir(pagina_courier({}, contenido));
    auto bloques = bloques_texto(pdf, 0);
    ASSERT_TRUE(bloques);
    EXPECT_TRUE(bloques->empty());
  }
}

// A page with a grey picture (/Im), a graphics state of no opacity (/G0) and one of half (/G1),
// a line in Courier that every page shows and `contenido` drawn after it.
std::vector<unsigned char> pagina_con_picture(const std::string& contenido) {
  ConstructorPdf pdf;
  const int courier =
      pdf.objetos().agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  const int imagen = pdf.objetos().agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
      "\x80\x90\xa0\xb0");
  pdf.pagina({.contenido = "BT /F2 10 Tf 72 400 Td (Siempre se ve) Tj ET\n" + contenido,
              .fuentes = "/F2 " + std::to_string(courier) + " 0 R",
              .recursos = "/XObject << /Im " + std::to_string(imagen) +
                          " 0 R >> /ExtGState << /G0 << /ca 0 /CA 0 >> "
                          "/G1 << /ca 0.5 >> >>"});
  return pdf.bytes();
}

// Text a reader does not see (an OCR layer over its scan, text clipped away or covered) is listed
// after the offered blocks, withheld as invisible; the page's seen text stays offered.
TEST(BloquesTexto, TextDrawnUnseenIsListedAsWithheldAndNeverOffered) {
  const std::string linea = "BT /F2 10 Tf 72 700 Td (Escaneado) Tj ET\n";
  const std::string escaneo = "q 300 0 0 100 50 660 cm /Im Do Q\n";
  const struct {
    const char* nombre;
    std::string contenido;
    bool oculta;
  } casos[] = {
      {"render mode 3 over a scan", escaneo + "BT 3 Tr /F2 10 Tf 72 700 Td (Escaneado) Tj ET\n", true},
      {"filled at no opacity", "q /G0 gs " + linea + "Q\n", true},
      {"clipped away", "q 300 200 10 10 re W n " + linea + "Q\n", true},
      {"covered by an opaque rectangle drawn after", linea + "1 1 1 rg 60 690 200 30 re f\n", true},
      {"covered by a picture drawn after", linea + escaneo, true},
      {"over a picture drawn before", escaneo + linea, false},
      {"under a translucent rectangle", linea + "q /G1 gs 1 1 1 rg 60 690 200 30 re f Q\n", false},
      {"inside its clip", "q 60 690 200 30 re W n " + linea + "Q\n", false},
      {"beside an opaque rectangle", linea + "0 0 1 rg 60 600 200 30 re f\n", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto pdf = abrir(pagina_con_picture(c.contenido));
    auto bloques = bloques_texto(pdf, 0);
    ASSERT_TRUE(bloques);
    ASSERT_EQ(bloques->size(), 2u);
    const auto escaneado = std::ranges::find(*bloques, std::string("Escaneado"), &BloqueTexto::texto);
    ASSERT_NE(escaneado, bloques->end());
    EXPECT_EQ(escaneado->retenido.has_value(), c.oculta);
    for (const auto& b : *bloques) EXPECT_EQ(b.indice, static_cast<std::uint32_t>(&b - bloques->data()));
    if (c.oculta) {
      EXPECT_EQ(bloques->front().texto, "Siempre se ve");
      EXPECT_FALSE(bloques->front().retenido);
      EXPECT_NE(json::a_texto(*escaneado).find(R"("retenido":"invisible")"), std::string::npos);
    }
  }
}

TEST(BloquesTexto, RightToLeftLinesAreNotOfferedAndTheirNeighboursAre) {
  // Helvetica's codes A to E read through the font's ToUnicode as Hebrew or Arabic letters.
  const auto con_mapa = [](const std::string& destinos) {
    ConstructorPdf pdf;
    const int cmap = pdf.objetos().agregar_flujo(
        "",
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Kiv def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfrange <41> <45> " +
            destinos + " endbfrange\nendcmap CMapName currentdict /CMap defineresource pop end end");
    const int hebrea = pdf.objetos().agregar(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding"
        " /ToUnicode " +
        std::to_string(cmap) + " 0 R >>");
    const int latina =
        pdf.objetos().agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.pagina({.contenido = "BT /H 12 Tf 72 700 Td (ABCDE ABC) Tj ET\nBT /L 12 Tf 72 500 Td (Latin words) Tj ET\n"
                             "BT /H 12 Tf 72 400 Td (mixed ) Tj (AB) Tj ( line) Tj ET\n",
                .fuentes = "/H " + std::to_string(hebrea) + " 0 R /L " + std::to_string(latina) + " 0 R"});
    return pdf.bytes();
  };
  const struct {
    const char* nombre;
    std::string destinos;
  } casos[] = {
      {"Hebrew", "<05D0>"},
      {"Arabic", "<0627>"},
      {"Arabic presentation forms", "<FE8D>"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto pdf = abrir(con_mapa(c.destinos));
    auto bloques = bloques_texto(pdf, 0);
    ASSERT_TRUE(bloques);
    std::vector<std::string> textos;
    for (const auto& b : *bloques)
      for (const auto& l : b.lineas) textos.push_back(l.texto);
    EXPECT_EQ(textos, std::vector<std::string>{"Latin words"});
  }
}

TEST(BloquesTexto, LigaturesStayInTheirLineAndTiltedTextIsLeftOut) {
  // One Times text object per case; its lines are 12 points apart.
  struct Caso {
    const char* nombre;
    std::string lineas;
    std::vector<std::string> textos;  // the lines offered, in order
  };
  const std::vector<Caso> casos = {
      {"ligatures", "(e\\004cient \\001rst) Tj T* (o\\004ce \\002ow) Tj", {"efficient first", "office flow"}},
      {"a ligature opens the line", "(\\001ne print) Tj T* (next line) Tj", {"fine print", "next line"}},
      {"tilted text between lines is left out",
       "(first line) Tj T* 1 0.15 0 1 72 688 Tm (tilted) Tj 1 0 0 1 72 676 Tm (third) Tj",
       {"first line", "third"}},
      // A rewrite of the first line would erase the end of the tilted text, which rises into it.
      {"a line that tilted text reaches is left out",
       "(first line) Tj T* 1 0.5 0 1 72 688 Tm (tilted) Tj 1 0 0 1 72 676 Tm (third) Tj",
       {"third"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConstructorPdf pdf;
    const int times = pdf.objetos().agregar(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding"
        " /Differences [1 /fi /fl /ff /ffi /ffl] >> >>");
    pdf.pagina({.contenido = "BT /T1 10 Tf 12 TL 72 700 Td " + c.lineas + " ET",
                .fuentes = "/T1 " + std::to_string(times) + " 0 R"});
    const auto doc = abrir(pdf.bytes());
    auto bloques = bloques_texto(doc, 0);
    ASSERT_TRUE(bloques);
    std::vector<std::string> textos;
    for (const auto& b : *bloques)
      for (const auto& l : b.lineas) textos.push_back(l.texto);
    EXPECT_EQ(textos, c.textos);
  }
}

// A "DRAFT" set upright in the margin beside a paragraph, at 28 points in Helvetica-Bold, reading
// up from its baseline at `x`: MuPDF's box for it runs 1.07 sizes to the left of that baseline and
// 0.31 to the right, where capitals draw nothing.
TEST(BloquesTexto, AVerticalLineInTheMarginLeavesTheParagraphBesideItOffered) {
  const auto parrafo = lineas_en("C", 10,
                                 {{72, 700, "The lines of a letter beside"},
                                  {72, 688, "a word set upright in its"},
                                  {72, 676, "margin are offered whole."}});
  const auto margen = [](double x, const char* sentido) {
    return "BT /HB 28 Tf " + std::string(sentido) + " " + std::to_string(x) + " 640 Tm (DRAFT) Tj ET\n";
  };
  const struct {
    const char* nombre;
    std::string contenido;
    std::vector<std::string> textos;
  } casos[] = {
      {"reading up, its box reaching the paragraph",
       margen(66, "0 1 -1 0") + parrafo,
       {"The lines of a letter beside a word set upright in its margin are offered whole."}},
      {"reading up, drawn after the paragraph",
       parrafo + margen(64, "0 1 -1 0"),
       {"The lines of a letter beside a word set upright in its margin are offered whole."}},
      {"reading down",
       margen(42, "0 -1 1 0") + parrafo,
       {"The lines of a letter beside a word set upright in its margin are offered whole."}},
      // A rewrite would draw over capitals that stand in the paragraph.
      {"its capitals inside the paragraph", margen(80, "0 1 -1 0") + parrafo, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(textos_de(pagina_de(c.contenido)), c.textos);
  }
}

// MuPDF 1.21 reads ZapfDingbats glyphs (a1 to a191) as the numbers in their names: letters,
// controls or U+FFFD. They read by their glyph names as Adobe's list gives them. A character
// nothing reads (a control, U+FFFD) stays as MuPDF reads it: a rewrite writes it back by its code.
TEST(BloquesTexto, DingbatsReadByTheirGlyphNamesAndUnnamedCodesAsMuPdfReadsThem) {
  struct Caso {
    const char* nombre;
    std::string contenido;            // drawn at 72 700 in Times (/T1) and ZapfDingbats (/D)
    std::vector<std::string> textos;  // the lines offered, in order
  };
  const std::vector<Caso> casos = {
      {"dingbats before a word",
       "/D 10 Tf (\041\064\154\110) Tj /T1 10 Tf ( Item one) Tj",
       {"\u2701\u2714\u25CF\u2605 Item one"}},
      {"a dingbat in a line of text",
       "/T1 10 Tf (Done ) Tj /D 10 Tf (\063) Tj /T1 10 Tf ( here) Tj",
       {"Done \u2713 here"}},
      {"an unknown glyph name at a control's code", "/T1 10 Tf (one \016 two) Tj", {"one \uFFFD two"}},
      {"an unknown glyph name at 255", "/T1 10 Tf (one \377 two) Tj", {"one \uFFFD two"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConstructorPdf pdf;
    // Times has no glyph for the names its encoding gives codes 14 and 255.
    const int times = pdf.objetos().agregar(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding"
        " /Differences [14 /kivnada 255 /kivnada2] >> >>");
    const int dingbats = pdf.objetos().agregar("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    pdf.pagina({.contenido = "BT 72 700 Td " + c.contenido + " ET\nBT /T1 10 Tf 72 600 Td (Another block) Tj ET",
                .fuentes = "/T1 " + std::to_string(times) + " 0 R /D " + std::to_string(dingbats) + " 0 R"});
    const auto doc = abrir(pdf.bytes());
    auto bloques = bloques_texto(doc, 0);
    ASSERT_TRUE(bloques);
    std::vector<std::string> textos;
    for (const auto& b : *bloques)
      for (const auto& l : b.lineas) textos.push_back(l.texto);
    auto esperados = c.textos;
    esperados.push_back("Another block");
    EXPECT_EQ(textos, esperados);
  }
}

TEST(BloquesTexto, TheLineSpacingComesFromConsecutiveLinesOnly) {
  // Blank lines after the first and the second: their double gaps are not spacings.
  const auto pdf = abrir(pagina_courier(
      {}, "BT /F2 10 Tf 12 TL 72 700 Td (one) Tj T* (   ) Tj T* (three) Tj T* (   ) Tj T* (five) Tj T* (six) Tj ET\n"));
  auto bloques = bloques_texto(pdf, 0);
  ASSERT_TRUE(bloques);
  ASSERT_EQ(bloques->size(), 1u);
  ASSERT_EQ(bloques->front().lineas.size(), 4u);
  EXPECT_NEAR(bloques->front().interlineado, 12, 0.01);
}

TEST(BloquesTexto, TheDominantStyleIsTheMostCountedTheFirstSeenOnTies) {
  // "ab" in Courier at 10 and "cd" at 14 on one baseline: two styles of two characters each.
  const auto pdf = abrir(pagina_courier({},
                                        "BT /F2 10 Tf 72 700 Td (ab) Tj /F2 14 Tf (cd) Tj ET\n"
                                        "BT /F2 10 Tf 72 600 Td (ab) Tj /F2 14 Tf (cde) Tj ET\n"));
  auto bloques = bloques_texto(pdf, 0);
  ASSERT_TRUE(bloques);
  ASSERT_EQ(bloques->size(), 2u);
  EXPECT_FLOAT_EQ((*bloques)[0].tamano, 10);
  EXPECT_FLOAT_EQ((*bloques)[1].tamano, 14);
  EXPECT_EQ((*bloques)[1].indice, 1u);
  EXPECT_EQ((*bloques)[0].texto, "abcd");
}

// MuPDF shows a string within one operator, where its cut does not reach: a cut that comes while
// the page's characters are read or grouped stops the read there, instead of after them.
TEST(BloquesTexto, ACutThatComesAfterMuPdfsExtractionStopsTheRead) {
  const auto pdf =
      abrir(pagina_courier({{72, 700, std::string(5000, 'A')}, {72, 686, "segunda linea"}, {72, 600, "otra"}}));
  const auto leida = texto_de_pagina(pdf, 0);
  ASSERT_TRUE(leida);
  mupdf::Corte corte(std::chrono::hours(1));
  const auto enteros = leer_bloques(*leida, 0, &corte, Fondo::Omitir);
  ASSERT_TRUE(enteros) << enteros.error().mensaje();
  EXPECT_EQ(enteros->size(), 2u);
  corte.cortar();
  // Without the drawing, which would see the cut itself.
  EXPECT_FALSE(leer_bloques(*leida, 0, &corte, Fondo::Omitir));

  std::vector<LineaLeida> lineas(2);
  std::vector<std::vector<CaracterLeido>> letras(lineas.size());
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const float base = 100 + 12 * static_cast<float>(i);
    auto& cs = letras[i];
    for (int k = 0; k < 4; ++k)
      cs.push_back({.nombre = "Courier",
                    .rect = {72.0f + 6 * k, base - 8, 78.0f + 6 * k, base + 2},
                    .c = U'x',
                    .base = base,
                    .tamano = 10});
    ASSERT_TRUE(armar_linea(cs, lineas[i]));
  }
  EXPECT_EQ(agrupar_parrafos(lineas, {}).size(), 1u);
  EXPECT_TRUE(agrupar_parrafos(lineas, {}, &corte).empty());
}

// Forms that share their children are searched once each, not once per path (256^3 here); the
// time it takes is shown by bench/bloques.cpp.
TEST(BloquesTexto, AFontSearchThroughSharedFormsEndsAndStillFindsTheDeepFont) {
  const auto pdf = abrir(pruebas::pdf_formas_compartidas());
  auto bloques = bloques_texto(pdf, 0);
  ASSERT_TRUE(bloques);
  ASSERT_EQ(bloques->size(), 1u);
  EXPECT_EQ(bloques->front().fuente, "Unnamed-T3");
  EXPECT_EQ(bloques->front().disponibles, std::nullopt);
  pdf_obj* pagina = *mupdf::llamar(pdf_lookup_page_obj, pdf.pdf(), 0);
  const auto hallada = fuente_original::buscar_fuentes(pagina, "Hondo");
  ASSERT_TRUE(hallada);
  EXPECT_EQ(hallada->nombre, "Hondo");
}

// The box of the only line of a page.
types::RectPt caja_de_linea(const doc::PdfAbierto& pdf) {
  auto bloques = bloques_texto(pdf, 0);
  EXPECT_TRUE(bloques && bloques->size() == 1);
  return bloques->front().lineas.front().rect;
}

TEST(SeleccionTexto, QuadsRunFromTheEarlierPointToTheLaterOne) {
  ConstructorPdf constructor;
  constructor.pagina({.textos = {{72, 700, "primera linea"}, {72, 686, "segunda linea"}, {72, 672, "tercera linea"}}});
  const auto pdf = abrir(constructor.bytes());
  auto bloques = bloques_texto(pdf, 0);
  ASSERT_TRUE(bloques);
  ASSERT_EQ(bloques->size(), 1u);
  const auto& lineas = bloques->front().lineas;
  ASSERT_EQ(lineas.size(), 3u);
  const auto medio = [](const types::RectPt& r) { return (r.y0 + r.y1) / 2; };
  const types::Punto a{lineas[0].rect.x0 + 20, medio(lineas[0].rect)};
  const types::Punto b{lineas[2].rect.x0 + 30, medio(lineas[2].rect)};
  auto adelante = seleccion_texto(pdf, 0, a, b);
  auto atras = seleccion_texto(pdf, 0, b, a);
  ASSERT_TRUE(adelante && atras);
  EXPECT_EQ(*adelante, *atras);
  ASSERT_EQ(adelante->size(), 3u);
  const auto& q = *adelante;
  EXPECT_GT(q[0][0], lineas[0].rect.x0 + 5) << "the first line starts at the earlier point's character";
  EXPECT_NEAR(q[0][2], lineas[0].rect.x1, 0.01) << "and runs to its line's end";
  EXPECT_NEAR(q[1][0], lineas[1].rect.x0, 0.01);
  EXPECT_NEAR(q[1][2], lineas[1].rect.x1, 0.01);
  EXPECT_NEAR(q[2][0], lineas[2].rect.x0, 0.01);
  EXPECT_LT(q[2][2], lineas[2].rect.x1 - 5) << "the last line ends at the later point's character";

  auto uno = seleccion_texto(pdf, 0, a, a);
  ASSERT_TRUE(uno);
  ASSERT_EQ(uno->size(), 1u);
  const float ancho = (*uno)[0][2] - (*uno)[0][0];
  EXPECT_TRUE(ancho > 2 && ancho < 12) << "one character, not " << ancho;
}

TEST(SeleccionTexto, PointsReachThreeLineHeightsAtLeast36PointsAndMustBeFinite) {
  // Helvetica's line box is about 1.37 times its size: at 6 points three heights fall short of
  // 36 points, at 12 they pass it.
  const struct {
    const char* nombre;
    double tamano;
    float abajo;  // below the line's box
    float lado;   // right of the line's box
    float x;      // NaN or infinite to test
    std::size_t quads;
  } casos[] = {
      {"size 6, 30 points below", 6, 30, 0, 0, 1},
      {"size 6, 40 points below", 6, 40, 0, 0, 0},
      {"size 12, 45 points below", 12, 45, 0, 0, 1},
      {"size 12, 52 points below", 12, 52, 0, 0, 0},
      {"far to the side but level", 12, 0, 300, 0, 1},
      {"not a number", 12, 0, 0, NAN, 0},
      {"infinite", 12, 0, 0, INFINITY, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConstructorPdf constructor;
    constructor.pagina({.textos = {{72, 700, "una linea", c.tamano}}});
    const auto pdf = abrir(constructor.bytes());
    const auto caja = caja_de_linea(pdf);
    const float alto = caja.y1 - caja.y0;
    ASSERT_EQ(3 * alto < 36, c.tamano == 6) << alto;
    const types::Punto punto{caja.x0 + 1 + c.lado + c.x, caja.y1 + c.abajo};
    auto quads = seleccion_texto(pdf, 0, punto, {caja.x0 + 1, caja.y0 + 1});
    ASSERT_TRUE(quads);
    EXPECT_EQ(quads->size(), c.quads);
  }
}

TEST(ColorFondo, TheMostFrequentColourOfTheOutlineWinsTiesByChannels) {
  // A page half red (left) and half blue (right).
  ConstructorPdf constructor;
  constructor.pagina({.contenido = "1 0 0 rg 0 0 306 792 re f 0 0 1 rg 306 0 306 792 re f\n"
                                   "0 1 0 rg 0 0 100 100 re f\n"});
  const auto pdf = abrir(constructor.bytes());
  auto imagen = renderizar_pagina(pdf, 0);
  ASSERT_TRUE(imagen);
  const struct {
    const char* nombre;
    types::RectPt rect;
    types::Color esperado;
  } casos[] = {
      {"inside the red half", {50, 200, 150, 300}, {255, 0, 0}},
      {"inside the blue half", {400, 200, 500, 300}, {0, 0, 255}},
      {"across the middle: equal counts, equal sums, red wins on red", {256, 200, 355, 300}, {255, 0, 0}},
      {"corners given in any order", {500, 300, 400, 200}, {0, 0, 255}},
      {"at the page's corner only the sides inside count", {0, 712, 50, 792}, {0, 255, 0}},
      {"wholly outside", {1000, 1000, 1100, 1100}, {255, 255, 255}},
      {"not finite", {NAN, 0, 10, 10}, {255, 255, 255}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(color_dominante(imagen->imagen.get(), c.rect), c.esperado);
  }
}

TEST(Dispersion, IgnoresValuesThatAreNotNumbers) {
  const std::vector<float> valores{3, NAN, 10, -2};
  EXPECT_FLOAT_EQ(dispersion(valores), 12);
  const std::vector<float> nada{NAN};
  EXPECT_TRUE(std::isnan(dispersion(nada)));
}

}  // namespace
}  // namespace kiv_pdf_core::editar
