// The editing screen's commands through kiv-pdf-comandos: the blocks of a page with one line per
// kind of font, the selection between two points and the colour around a rectangle, and edit sets
// written to files that qpdf, pdftotext, pdfimages and mutool then read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/fuentes.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::editar::Familia;
using kiv_pdf_core::pruebas::cmap_to_unicode;
using kiv_pdf_core::pruebas::ConstructorPdf;
namespace fs = std::filesystem;

// Four uppercase hexadecimal digits with leading zeros, such as 43 to "002B". The buffer has room
// for those four and the final NUL, so the value must not exceed 0xFFFF.
std::string hex4(int v) {
  char s[5];
  std::snprintf(s, sizeof s, "%04X", v);
  return s;
}

// The carried Noto Sans program, its glyph numbers, and a copy without the glyph of "B".
struct Noto {
  std::vector<unsigned char> programa;
  kiv_pdf_core::mupdf::Fuente fuente;
  // Asks MuPDF for the glyph number of a character. The result is dereferenced without a check, so
  // the call is expected to succeed.
  int glifo(char32_t c) const {
    return *kiv_pdf_core::mupdf::llamar(fz_encode_character, fuente.get(), static_cast<int>(c));
  }
};

Noto noto() {
  const auto a = kiv_pdf_core::editar::fuente_original::archivo_noto(Familia::NotoSans, false, false);
  auto f = kiv_pdf_core::editar::fuente_original::fuente_para_familia(Familia::NotoSans, false, false);
  Noto n{{a.begin(), a.end()}, std::move(*f)};
  // Replaces the bytes of the program and leaves `fuente` alone. Glyph numbers therefore still
  // come from the loaded font, including the one for "B", whose drawing is emptied here.
  n.programa = kiv_pdf_core::pruebas::vaciar_glifos(n.programa, {n.glifo(U'B')});
  return n;
}

// One page, one line per kind of font, each far enough below the last to be a block of its own.
std::vector<unsigned char> pagina_de_fuentes() {
  // The lines come from top to bottom in the order that bloques_texto lists them, so a test's
  // index 0 to 4 means Helvetica, the TrueType subset, the Identity-H font, the Type 3 font and
  // the re-encoded Times. Changing their order breaks those indices.
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const Noto n = noto();
  // Adds a stream and returns the reference to it, such as "7 0 R", ready to paste into a
  // dictionary.
  const auto flujo = [&](const std::string& entradas, const std::string& datos) {
    return std::to_string(o.agregar_flujo(entradas, datos)) + " 0 R";
  };
  // Embedded once and shared by the TrueType and the Identity-H font, so both lack a drawable "B".
  const std::string programa = flujo("", std::string(n.programa.begin(), n.programa.end()));
  // The flags differ by use, as PDF defines them: 32 marks a font of standard Latin characters,
  // for the WinAnsi one, and 4 a symbolic font, for the one addressed by glyph number.
  const auto descriptor = [&](const char* nombre, int flags) {
    return std::to_string(o.agregar(std::string("<< /Type /FontDescriptor /FontName /") + nombre + " /Flags " +
                                    std::to_string(flags) +
                                    " /FontBBox [0 -300 1000 1000] /ItalicAngle 0 /Ascent 1000 /Descent -300 "
                                    "/CapHeight 700 /StemV 80 /FontFile2 " +
                                    programa + " >>")) +
           " 0 R";
  };
  // A subset TrueType whose Widths still list the emptied "B", and give "C" and "D" no width.
  std::string anchos;
  // One width for each code from 32 to 126, matching FirstChar 32. "B" keeps 600 although its
  // glyph is empty, so the width alone would wrongly suggest that it can be drawn.
  for (char c = 32; c < 127; ++c) anchos += (c == 'C' || c == 'D') ? "0 " : "600 ";
  const int truetype = o.agregar(
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+NotoSans /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /Widths [" +
      anchos + "] /FontDescriptor " + descriptor("ABCDEF+NotoSans", 32) + " >>");
  // Identity-H with a ToUnicode naming the emptied "B" and a CID the program does not have.
  const std::vector<std::pair<std::uint32_t, std::u16string>> mapas = {
      {static_cast<std::uint32_t>(n.glifo(U'H')), u"H"},
      {static_cast<std::uint32_t>(n.glifo(U'o')), u"o"},
      {static_cast<std::uint32_t>(n.glifo(U'l')), u"l"},
      {static_cast<std::uint32_t>(n.glifo(U'a')), u"a"},
      {static_cast<std::uint32_t>(n.glifo(U' ')), u" "},
      {static_cast<std::uint32_t>(n.glifo(U'B')), u"B"},
      {0x0FFF, u"Z"}};
  // The program's own advances, so that MuPDF sees no gap inside words.
  std::string w;
  // MuPDF gives an advance as a fraction of the font size, while PDF wants thousandths: glyph 5
  // with an advance of 0.5 would be written "5 [500] ". Glyphs not listed take the default width,
  // 600.
  for (char32_t c : {U'H', U'o', U'l', U'a', U' '}) {
    const float avance = *kiv_pdf_core::mupdf::llamar(fz_advance_glyph, n.fuente.get(), n.glifo(c), 0);
    w += std::to_string(n.glifo(c)) + " [" + std::to_string(static_cast<int>(avance * 1000)) + "] ";
  }
  // CIDToGIDMap Identity makes each CID equal to a glyph number, so the page text and the
  // ToUnicode map can both be written with the numbers that glifo gives.
  const int descendiente = o.agregar(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GHIJKL+NotoSans-Regular /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
      descriptor("GHIJKL+NotoSans-Regular", 4) + " /DW 600 /W [" + w + "] /CIDToGIDMap /Identity >>");
  const int cid = o.agregar(
      "<< /Type /Font /Subtype /Type0 /BaseFont /GHIJKL+NotoSans-Regular /Encoding /Identity-H "
      "/DescendantFonts [" +
      std::to_string(descendiente) + " 0 R] /ToUnicode " + flujo("", cmap_to_unicode(mapas, 2)) + " >>");
  // A font with a single glyph, a filled box of 500 x 700 with a width of 600, at code 65. Its
  // ToUnicode map is what says that the box reads as "A".
  const int tipo3 = o.agregar(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /A " +
      flujo("", "600 0 0 0 500 700 d1 0 0 500 700 re f") +
      " >> /Encoding << /Differences [65 /A] >> /FirstChar 65 /LastChar 65 /Widths [600] /ToUnicode " +
      flujo("", cmap_to_unicode({{0x41, u"A"}}, 1)) + " >>");
  // Code 65 would be "A" in the base encoding, but Differences makes it draw "B". The font is left
  // with no code for "A", which the expected characters of the last block reflect.
  const int diferencias = o.agregar(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
      "/WinAnsiEncoding /Differences [65 /B] >> >>");
  std::string hola;
  // Identity-H reads two bytes per character, so "Hola Hola" becomes nine groups of four
  // hexadecimal digits.
  for (char32_t c : {U'H', U'o', U'l', U'a', U' ', U'H', U'o', U'l', U'a'}) hola += hex4(n.glifo(c));
  // The baselines stand 100 points apart, from 600 down to 300, below the Helvetica line at 700
  // that the builder adds from `.textos`.
  const std::string contenido =
      "BT /F3 12 Tf 72 600 Td (Hola AE) Tj ET\n"
      "BT /F4 12 Tf 72 500 Td <" +
      hola +
      "> Tj ET\n"
      "BT /F5 12 Tf 72 400 Td (AAAA) Tj ET\n"
      "BT /F6 12 Tf 72 300 Td (Hola) Tj ET\n";
  pdf.pagina({.textos = {{72, 700, "Hola mundo"}},
              .contenido = contenido,
              .fuentes = "/F3 " + std::to_string(truetype) + " 0 R /F4 " + std::to_string(cid) + " 0 R /F5 " +
                         std::to_string(tipo3) + " 0 R /F6 " + std::to_string(diferencias) + " 0 R"});
  return pdf.bytes();
}

// Each character that WinAnsi can write, in rising Unicode order and as UTF-8. Tests compare it
// with `disponibles` as one string, so the order counts. The range stops at 0x21FF, which takes in
// the euro sign (0x20AC) and the trade mark sign (0x2122).
std::string winansi() {
  std::string s;
  for (char32_t c = 0x20; c <= 0x21FF; ++c)
    if (kiv_pdf_core::contenido::byte_winansi(c)) kiv_pdf_core::utf8::agregar(s, c);
  return s;
}

// Opens the page of fonts before each test and leaves its id in id_. Each test has its own driver,
// so closing the document in one does not affect the others.
class Edicion : public ::testing::Test {
protected:
  void SetUp() override {
    archivo_ = fs::temp_directory_path() / ("kiv-edicion-" + std::to_string(::getpid()) + ".pdf");
    const auto bytes = pagina_de_fuentes();
    std::ofstream(archivo_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const json abierto = driver_.pedir(cmd("abrir_documento", {{"ruta", archivo_.string()}}));
    // A failed assertion in SetUp keeps the test body from running, so no test goes on with an id
    // that was not given.
    ASSERT_TRUE(abierto["ok"]) << abierto;
    id_ = abierto["valor"]["id"];
  }
  void TearDown() override { fs::remove(archivo_); }
  // The edit (`editar`, written to `destino`) or its preview (`vista_edicion`) of these marks.
  json con_marcas(const char* orden, const json& marcas, const fs::path& destino) const {
    const json ediciones = {{"marcas", marcas}};
    // Wrapped in a string_view to compare the characters, since comparing two const char* would
    // compare addresses.
    if (std::string_view(orden) == "editar")
      return cmd(orden, {{"id", id_}, {"ediciones", ediciones}, {"destino", destino.string()}});
    // The preview takes a page and a scale in place of a destination. Otherwise both commands
    // receive the same marks, so a test can demand the same refusal from both.
    return cmd(orden, {{"id", id_}, {"pagina", 0}, {"ediciones", ediciones}, {"escala", 1}});
  }

  fs::path archivo_;
  SesionDriver driver_;
  json id_;
};

TEST_F(Edicion, EachKindOfFontIsOfferedForWhatItCanReallyDraw) {
  const json r = driver_.pedir(cmd("bloques_texto", {{"id", id_}, {"pagina", 0}}));
  ASSERT_TRUE(r["ok"]) << r;
  const json& bloques = r["valor"];
  // What the TrueType subset should offer: printable ASCII without "B", whose glyph is empty, and
  // without "C" and "D", whose width is 0.
  std::string ascii_sin_bcd;
  for (char c = 32; c < 127; ++c)
    if (c != 'B' && c != 'C' && c != 'D') ascii_sin_bcd += c;
  // One row per block, in page order. `familia` is the closest standard family and `disponibles`
  // lists the characters in code order, hence " Halo" for a font that wrote "Hola Hola".
  const struct {
    const char* texto;
    const char* fuente;
    const char* familia;
    json disponibles;
  } esperados[] = {
      {"Hola mundo", "Helvetica", "helvetica", winansi()},
      {"Hola AE", "NotoSans", "helvetica", ascii_sin_bcd},
      {"Hola Hola", "NotoSans-Regular", "helvetica", " Halo"},
      // A Type 3 font writes what its ToUnicode map and glyph procedures give it (a space is a gap).
      {"AAAA", "Unnamed-T3", "helvetica", " A"},
      // Read as MuPDF reads it: code 65 draws a B, so no code writes an A; its no-break space and soft
      // hyphen read as a space and a hyphen.
      {"Hola", "Times-Roman", "times",
       [] {
         std::string s;
         // Goes through whole characters and not bytes, because those beyond ASCII take two or
         // three bytes in UTF-8.
         for (char32_t c : kiv_pdf_core::utf8::escalares(winansi()))
           if (c != U'A' && c != 0xA0 && c != 0xAD) kiv_pdf_core::utf8::agregar(s, c);
         return s;
       }()},
  };
  // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(bloques.size(), std::size(esperados)) << bloques.dump(1);
  for (std::size_t i = 0; i < bloques.size(); ++i) {
    SCOPED_TRACE(esperados[i].texto);
    EXPECT_EQ(bloques[i]["indice"], i);
    EXPECT_EQ(bloques[i]["texto"], esperados[i].texto);
    EXPECT_EQ(bloques[i]["fuente"], esperados[i].fuente);
    EXPECT_EQ(bloques[i]["familia"], esperados[i].familia);
    EXPECT_EQ(bloques[i]["disponibles"], esperados[i].disponibles);
    // Nothing is painted behind the text, so the colour reported for the background is plain
    // white.
    EXPECT_EQ(bloques[i]["fondo"], json::array({255, 255, 255}));
  }
}

TEST_F(Edicion, SelectionAndColourAnswerAsTheScreenReadsThem) {
  const json bloques = driver_.pedir(cmd("bloques_texto", {{"id", id_}, {"pagina", 0}}))["valor"];
  const json& rect = bloques[0]["rect"];
  // Halfway up the line, so that both points fall on its text. They start one point inside each
  // end of the rectangle.
  const float y = (rect["y0"].get<float>() + rect["y1"].get<float>()) / 2;
  const json r = driver_.pedir(cmd(
      "seleccion_texto",
      {{"id", id_}, {"pagina", 0}, {"a", {rect["x0"].get<float>() + 1, y}}, {"b", {rect["x1"].get<float>() - 1, y}}}));
  ASSERT_TRUE(r["ok"]) << r;
  ASSERT_EQ(r["valor"].size(), 1u);
  // One line selected gives one quad of eight numbers, four corners as x and y. Numbers 0 and 2
  // are the x of the first two corners. They match the block's own edges, so the selection grows
  // to whole characters.
  ASSERT_EQ(r["valor"][0].size(), 8u);
  EXPECT_NEAR(r["valor"][0][0].get<float>(), rect["x0"].get<float>(), 0.01);
  EXPECT_NEAR(r["valor"][0][2].get<float>(), rect["x1"].get<float>(), 0.01);
  // These points lie near the top right corner of the page, away from any text. An empty selection
  // is a valid answer, not an error.
  const json nada =
      driver_.pedir(cmd("seleccion_texto", {{"id", id_}, {"pagina", 0}, {"a", {500, 10}}, {"b", {510, 20}}}));
  EXPECT_EQ(nada["valor"], json::array());

  const json color = driver_.pedir(cmd("color_fondo", {{"id", id_}, {"pagina", 0}, {"rect", rect}}));
  ASSERT_TRUE(color["ok"]) << color;
  EXPECT_EQ(color["valor"], json::array({255, 255, 255}));
}

TEST_F(Edicion, APageEqualToTheCountIsOutOfRangeForEachRead) {
  // The rectangle and the points are valid, so the page number is the one thing that can be
  // refused.
  const json rect = {{"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}};
  // Pages count from zero and the document has one, so 1 is the first number out of range.
  const std::vector<json> pedidos = {
      cmd("bloques_texto", {{"id", id_}, {"pagina", 1}}),
      cmd("seleccion_texto", {{"id", id_}, {"pagina", 1}, {"a", {0, 0}}, {"b", {1, 1}}}),
      cmd("color_fondo", {{"id", id_}, {"pagina", 1}, {"rect", rect}}),
  };
  for (const json& pedido : pedidos) {
    SCOPED_TRACE(pedido.dump());
    const json r = driver_.pedir(pedido);
    ASSERT_FALSE(r["ok"]) << r;
    EXPECT_EQ(r["error"]["tipo"], "PageOutOfRange");
    EXPECT_EQ(r["error"]["detalle"], (json{{"count", 1}, {"page", 1}}));
  }
  // Both the document and the page are wrong here, and the missing document is the one reported.
  const json r = driver_.pedir(cmd("bloques_texto", {{"id", 999}, {"pagina", 1}}));
  EXPECT_EQ(r["error"]["tipo"], "NoSuchDoc");
}

// The preview of a page answers the number of a picture that the kivpdf scheme serves, as wide as
// the page at the asked scale, with the report of the run that drew it. Each document keeps only its
// latest few pictures, and a closed document none.
TEST_F(Edicion, ThePreviewOfAPageIsAPictureOfTheSchemeAtTheAskedScale) {
  const json bloques = driver_.pedir(cmd("bloques_texto", {{"id", id_}, {"pagina", 0}}))["valor"];
  // Rewrites the first block. Its rectangle comes from bloques_texto, so the edit refers to the
  // block as the page has it now.
  const json ediciones = {
      {"bloques",
       {{{"pagina", 0},
         {"indice", 0},
         {"rect", bloques[0]["rect"]},
         {"texto", "Adios mundo"},
         {"estilo", {{"familia", "original"}, {"tamano", 12}, {"color", {0, 0, 0}}, {"alineacion", "izquierda"}}}}}}};
  // Each call draws the same edit again and gets a new picture. EXPECT is used because the ASSERT
  // macros return without a value and cannot appear in a lambda that returns one.
  const auto vista = [&] {
    const json r =
        driver_.pedir(cmd("vista_edicion", {{"id", id_}, {"pagina", 0}, {"ediciones", ediciones}, {"escala", 1.5}}));
    EXPECT_TRUE(r["ok"]) << r.dump().substr(0, 300);
    return r["valor"];
  };
  const json primera = vista();
  EXPECT_EQ(primera["informe"]["modo"], "contenido") << primera;
  const fs::path png = fs::temp_directory_path() / ("kiv-vista-" + std::to_string(::getpid()) + ".png");
  // The address joins the document's id and the picture's number. The picture lands in the same
  // file each time, so its bytes must be read before the next call.
  const auto leer = [&](const json& imagen) {
    return driver_.pedir(
        {{"uri", "kivpdf://localhost/edicion/" + id_.dump() + "/" + imagen.dump()}, {"salida", png.string()}});
  };
  const json servida = leer(primera["imagen"]);
  ASSERT_EQ(servida["estado"], 200) << servida;
  EXPECT_EQ(servida["tipo"], "image/png");
  std::ifstream entrada(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  fs::remove(png);
  ASSERT_GT(bytes.size(), 24u);
  // Byte 0 of a PNG is not a letter, and the three after it spell "PNG".
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // The bytes are held as char, which may be signed. Each one is made unsigned first, or a value
  // of 128 or more would fill the higher bits with ones.
  const auto entero = [&](std::size_t i) {
    return (static_cast<unsigned char>(bytes.at(i)) << 24) | (static_cast<unsigned char>(bytes.at(i + 1)) << 16) |
           (static_cast<unsigned char>(bytes.at(i + 2)) << 8) | static_cast<unsigned char>(bytes.at(i + 3));
  };
  EXPECT_EQ(entero(16), 918u);   // 612 points at 1.5 pixels a point
  EXPECT_EQ(entero(20), 1188u);  // 792 points

  std::vector<json> siguientes;
  // Three more previews push the first one out while the oldest of the three is still served.
  // Together the checks below fix the limit at three pictures per document.
  for (int i = 0; i < 3; ++i) siguientes.push_back(vista()["imagen"]);
  EXPECT_EQ(leer(primera["imagen"])["estado"], 404) << "a document keeps only its latest pictures";
  EXPECT_EQ(leer(siguientes.front())["estado"], 200);
  EXPECT_EQ(leer(siguientes.back())["estado"], 200);
  EXPECT_NE(siguientes.front(), siguientes.back());
  ASSERT_TRUE(driver_.pedir(cmd("cerrar_documento", {{"id", id_}}))["ok"]);
  EXPECT_EQ(leer(siguientes.back())["estado"], 404) << "a closed document's pictures go with it";

  // The document was closed above, so the file is opened again and the new id is taken from the
  // answer.
  const json otro = driver_.pedir(cmd("abrir_documento", {{"ruta", archivo_.string()}}));
  // The edit is for page 0, but page 1 is asked for and the document has a single page. The
  // preview answers SinPaginas, unlike the reading commands, which answer PageOutOfRange.
  const json fuera = driver_.pedir(
      cmd("vista_edicion", {{"id", otro["valor"]["id"]}, {"pagina", 1}, {"ediciones", ediciones}, {"escala", 1}}));
  EXPECT_EQ(fuera["error"]["tipo"], "SinPaginas") << fuera;
}

// ---------------------------------------------------------------------------------------------
// Edit sets written to files

using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::Errores;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

struct Caja {
  float x0, y0, x1, y1;
  // The edges count as inside, so a box that coincides with the zone is within it. This lets the
  // cover painted over a zone be checked too.
  bool dentro(const Caja& z) const { return x0 >= z.x0 && x1 <= z.x1 && y0 >= z.y0 && y1 <= z.y1; }
};

json rect(const Caja& c) { return {{"x0", c.x0}, {"y0", c.y0}, {"x1", c.x1}, {"y1", c.y1}}; }

// The paths `mutool trace` draws on a page, each with its colour and its box in page space.
struct Camino {
  std::string color;
  Caja caja;
};

// Takes the value of one attribute out of a tag's text, or an empty string if it is missing. The
// space in front of the name keeps "x" from matching the end of a longer name. The 3 added to its
// length stands for that space, the equals sign and the opening quote.
std::string atributo(const std::string& etiqueta, const std::string& nombre) {
  const auto inicio = etiqueta.find(" " + nombre + "=\"");
  if (inicio == std::string::npos) return {};
  const auto valor = inicio + nombre.size() + 3;
  return etiqueta.substr(valor, etiqueta.find('"', valor) - valor);
}

// Scans the trace as text, tag by tag. For each filled or stroked path it moves the points by the
// tag's matrix and keeps the box around them. Line width is not added, so a horizontal rule gives
// a box of no height.
std::vector<Camino> caminos(const fs::path& pdf, int pagina) {
  // The error output is dropped, so that warnings from mutool do not mix with the trace. The page
  // number counts from 1 here, unlike in the commands.
  const std::string traza =
      correr("mutool trace " + comillas(pdf) + " " + std::to_string(pagina), Errores::Descartados).salida;
  std::vector<Camino> salida;
  // Matches a pair of coordinates, with or without a digit, so that the numbered points of a curve
  // are read as well. The numbers are in groups 2 and 4.
  const std::regex punto(R"#((x\d?)="([-0-9.e]+)" (y\d?)="([-0-9.e]+)")#");
  // The space after "_path" makes the search stop at opening tags, since a closing tag has ">"
  // there.
  for (std::size_t i = 0; (i = traza.find("_path ", i)) != std::string::npos; ++i) {
    const auto abre = traza.rfind('<', i);
    const std::string tipo = traza.substr(abre + 1, i - abre - 1);
    // Other kinds of path, such as clips, draw nothing by themselves and are passed over.
    if (tipo != "fill" && tipo != "stroke") continue;
    const auto fin_etiqueta = traza.find('>', i);
    const std::string etiqueta = traza.substr(abre, fin_etiqueta - abre);
    const auto cierre = traza.find("</" + tipo + "_path>", fin_etiqueta);
    const std::string cuerpo = traza.substr(fin_etiqueta, cierre - fin_etiqueta);
    std::istringstream t(atributo(etiqueta, "transform"));
    float m[6];
    for (float& v : m) t >> v;
    // Starts inside out, with the minimums huge and the maximums hugely negative, so the first
    // point replaces all four.
    Caja c{1e9f, 1e9f, -1e9f, -1e9f};
    for (auto p = std::sregex_iterator(cuerpo.begin(), cuerpo.end(), punto); p != std::sregex_iterator(); ++p) {
      const float x = std::stof((*p)[2].str()), y = std::stof((*p)[4].str());
      // Applies the six numbers of a PDF matrix. With 1 0 0 1 90 402, the point (50, 0) goes to
      // (140, 402).
      const float px = x * m[0] + y * m[2] + m[4], py = x * m[1] + y * m[3] + m[5];
      c = {std::min(c.x0, px), std::min(c.y0, py), std::max(c.x1, px), std::max(c.y1, py)};
    }
    salida.push_back({atributo(etiqueta, "color"), c});
    // Goes on from the closing tag, so the points of this path are not searched again.
    i = cierre;
  }
  return salida;
}

// The first picture of a file as pdfimages extracts it: width, height and RGB bytes.
struct Imagen {
  int ancho = 0, alto = 0;
  std::string pixeles;
  std::array<int, 3> en(int x, int y) const {
    // Rows follow one another with three bytes per pixel. In a picture 4 wide, pixel (2, 1) starts
    // at (4 + 2) * 3 = 18. at() throws if the file held fewer bytes than its header says.
    const std::size_t i = (static_cast<std::size_t>(y) * ancho + x) * 3;
    return {static_cast<unsigned char>(pixeles.at(i)), static_cast<unsigned char>(pixeles.at(i + 1)),
            static_cast<unsigned char>(pixeles.at(i + 2))};
  }
};

Imagen primera_imagen(const fs::path& pdf) {
  // pdfimages takes this as a prefix and adds a number and an extension, so the first picture
  // becomes "img-000.ppm" beside the PDF.
  const fs::path raiz = pdf.parent_path() / "img";
  correr("pdfimages -f 1 -l 1 " + comillas(pdf) + " " + comillas(raiz));
  std::ifstream archivo(raiz.string() + "-000.ppm", std::ios::binary);
  const std::string t{std::istreambuf_iterator<char>(archivo), std::istreambuf_iterator<char>()};
  std::istringstream in(t);
  std::string magia;
  int maximo = 0;
  Imagen i;
  in >> magia >> i.ancho >> i.alto >> maximo;
  // A single whitespace byte separates the header from the pixels, and reading `maximo` leaves it
  // there. Once it is taken, the stream's position is where the pixels begin.
  in.get();
  i.pixeles = t.substr(static_cast<std::size_t>(in.tellg()));
  return i;
}

// For tests that bring their own PDF: abrir writes it and opens it, and editar applies an edit set
// to a destination.
class EdicionAplicada : public ::testing::Test {
protected:
  json abrir(const std::vector<unsigned char>& pdf) {
    const json abierto = driver_.pedir(cmd("abrir_documento", {{"ruta", tmp_.archivo("in.pdf", pdf).string()}}));
    // EXPECT and not ASSERT, because this function returns a value.
    EXPECT_TRUE(abierto["ok"]) << abierto;
    return abierto["valor"]["id"];
  }
  json editar(const json& id, const json& ediciones, const fs::path& destino) {
    return driver_.pedir(cmd("editar", {{"id", id}, {"ediciones", ediciones}, {"destino", destino.string()}}));
  }

  // Declared before driver_ and therefore destroyed after it, so the session ends before its
  // folder is removed.
  kiv_pdf_core::pruebas::CarpetaTemporal tmp_;
  SesionDriver driver_;
};

// The defaults suit tests that do not care about the look. "original" as the family asks for the
// block's own font.
json estilo(const char* familia = "helvetica", float tamano = 12) {
  return {{"familia", familia}, {"tamano", tamano}, {"color", {0, 0, 0}}, {"alineacion", "izquierda"}};
}

// Page 1 of 612 x 792 (page space y = 792 - PDF y): a text object wholly under zone A, the next
// paragraph outside it under an author's Redact annotation, a tagged span whose first word is
// under zone B, a picture of four columns whose first is under zone C, a rule and a shared form's
// rule inside zone D with a rule crossing its edge, and a note with pop-up and replies overlapping
// zone E beside a square that only touches it. Page 2 draws the shared form.
constexpr Caja kZonaA{60, 75, 250, 100}, kZonaB{70, 180, 108, 197}, kZonaC{290, 380, 345, 500},
    kZonaD{60, 380, 200, 420}, kZonaE{90, 510, 130, 550};

std::vector<unsigned char> pagina_para_borrar() {
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  // Columns red, blue, green, green.
  std::string pixeles;
  // Two equal rows of four pixels. The length of 3 is given because the colours contain zero
  // bytes, which would end an ordinary C string early.
  for (int fila = 0; fila < 2; ++fila)
    for (const char* c : {"\xff\x00\x00", "\x00\x00\xff", "\x00\xff\x00", "\x00\xff\x00"}) pixeles.append(c, 3);
  const int imagen = o.agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", pixeles);
  // A green rule 50 long, drawn from a form that both pages use. Erasing it on the first page must
  // not change the object the second page still draws.
  const int forma = o.agregar_flujo("/Type /XObject /Subtype /Form /BBox [0 -5 60 5]", "0 1 0 RG 3 w 0 0 m 50 0 l S");
  // The numbers are reserved before the contents are written, because the note and its pop-up
  // refer to each other.
  const int nota = o.reservar(), emergente = o.reservar(), respuesta = o.reservar(), otra = o.reservar();
  o.definir(nota,
            "<< /Type /Annot /Subtype /Text /Rect [100 250 120 270] /Contents (nota) /Popup " + ref(emergente) + " >>");
  o.definir(emergente, "<< /Type /Annot /Subtype /Popup /Rect [400 600 500 650] /Parent " + ref(nota) + " >>");
  o.definir(respuesta,
            "<< /Type /Annot /Subtype /Text /Rect [400 100 420 120] /Contents (re) /IRT " + ref(nota) + " >>");
  // Answers the reply and not the note, which makes a chain of two. Both replies and the pop-up
  // lie far from zone E, so they can be removed just by following the links from the note.
  o.definir(otra,
            "<< /Type /Annot /Subtype /Text /Rect [430 100 450 120] /Contents (re re) /IRT " + ref(respuesta) + " >>");
  // Its left edge, x = 130, is the right edge of zone E. They share a border but no area, so the
  // square must survive.
  const int cuadro = o.agregar("<< /Type /Annot /Subtype /Square /Rect [130 250 160 270] /C [1 0 0] >>");
  // In page space it runs from 792 - 692 = 100 to 117, starting exactly where zone A ends. It
  // covers the paragraph that stays, and an erasure must not carry out this mark as if it were its
  // own.
  const int redact = o.agregar(
      "<< /Type /Annot /Subtype /Redact /Rect [70 675 160 692] /QuadPoints [70 692 160 692 70 675 160 675] >>");
  const std::string recursos = "/XObject << /Im0 " + ref(imagen) + " /Fm0 " + ref(forma) + " >>";
  // In page space the baselines at 700 and 680 fall at 92 and 112, on either side of zone A's
  // lower edge at 100. The picture's columns are 25 points wide from x = 300, so the first, 300 to
  // 325, lies wholly within zone C. ActualText repeats the hidden word outside the drawn text.
  pdf.pagina(
      {.textos = {{72, 700, "Secreto entero"}, {72, 680, "Sigue visible"}},
       .anotaciones = {nota, emergente, respuesta, otra, cuadro, redact},
       .contenido =
           "/Span << /MCID 0 /ActualText (Oculta palabra) >> BDC BT /F1 12 Tf 72 600 Td (Oculta palabra) Tj ET EMC\n"
           "q 100 0 0 100 300 300 cm /Im0 Do Q\n"
           "0 0 1 RG 2 w 80 392 m 150 392 l S\n"
           "150 382 m 250 382 l S\n"
           "q 1 0 0 1 90 402 cm /Fm0 Do Q\n",
       .recursos = recursos});
  pdf.pagina({.textos = {{72, 700, "Segunda"}}, .contenido = "q 1 0 0 1 90 402 cm /Fm0 Do Q\n", .recursos = recursos});
  return pdf.bytes();
}

TEST_F(EdicionAplicada, ErasingCoversLeaveNothingOfWhatTheyCover) {
  const json id = abrir(pagina_para_borrar());
  // One cover per zone, each painted in its colour and with "borrar" set, so what lies below has
  // to be removed and not merely hidden.
  json tapas = json::array();
  for (const Caja& z : {kZonaA, kZonaB, kZonaC, kZonaD, kZonaE})
    tapas.push_back({{"pagina", 0}, {"rect", rect(z)}, {"color", {0, 128, 255}}, {"borrar", true}});
  const fs::path destino = tmp_ / "borrado.pdf";
  const json r = editar(id, {{"tapas", tapas}}, destino);
  ASSERT_TRUE(r["ok"]) << r;
  // Compares the whole report: content was edited, and no font was replaced and no text shrunk,
  // because covers write no text.
  EXPECT_EQ(r["valor"], (json{{"modo", "contenido"},
                              {"sustituidas", 0},
                              {"sin_letra", false},
                              {"reducidos", json::array()},
                              {"sustituidos", json::array()}}));
  const auto revisado = correr("qpdf --check " + comillas(destino));
  ASSERT_EQ(revisado.estado, 0) << revisado.salida;

  // Two independent programs read the text, so that a word which one of them skips can still be
  // found by the other.
  const std::string pdftotext = correr("pdftotext -layout " + comillas(destino) + " -").salida;
  const std::string mutool = correr("mutool draw -F txt " + comillas(destino), Errores::Descartados).salida;
  for (const std::string& texto : {pdftotext, mutool}) {
    for (const char* borrada : {"Secreto", "entero", "Oculta"})
      EXPECT_EQ(texto.find(borrada), std::string::npos) << borrada << "\n" << texto;
    for (const char* queda : {"Sigue visible", "palabra", "Segunda"})
      EXPECT_NE(texto.find(queda), std::string::npos) << queda << "\n" << texto;
  }
  // The paragraph after the erased text object stays where it was.
  const std::string cajas = correr("pdftotext -bbox " + comillas(destino) + " -").salida;
  // Captures the top of the word "Sigue" from its tag. The match points into `cajas`, so that
  // string has to outlive it.
  const std::smatch m = [&] {
    std::smatch s;
    std::regex_search(cajas, s, std::regex(R"#(yMin="([0-9.]+)"[^>]*>Sigue<)#"));
    return s;
  }();
  ASSERT_FALSE(m.empty()) << cajas;
  // The baseline lies 792 - 680 = 112 from the top, and the word's box starts about 12 * 0.77 =
  // 9.24 above it, near 102.8. The tolerance of 3 points is well below the 20 between the two
  // lines.
  EXPECT_NEAR(std::stof(m[1].str()), 792 - 680 - 12 * 0.77, 3);

  const fs::path qdf = tmp_ / "qdf.pdf";
  // qpdf's QDF form leaves the streams uncompressed, so the whole file can be searched as text.
  // This reaches what the extractors may not show, such as the ActualText of the tagged span.
  ASSERT_EQ(correr("qpdf --qdf --object-streams=disable " + comillas(destino) + " " + comillas(qdf)).estado, 0);
  const auto bytes = kiv_pdf_core::pruebas::leer(qdf);
  const std::string todo(bytes.begin(), bytes.end());
  for (const char* borrada : {"Secreto", "Oculta"}) EXPECT_EQ(todo.find(borrada), std::string::npos) << borrada;

  const Imagen imagen = primera_imagen(destino);
  ASSERT_EQ(imagen.ancho, 4);
  EXPECT_NE(imagen.en(0, 0), (std::array<int, 3>{255, 0, 0})) << "the covered column is cleared";
  EXPECT_EQ(imagen.en(3, 0), (std::array<int, 3>{0, 255, 0})) << "an uncovered column stays";
  // The third column in the second row, to see that the rows still line up after the first column
  // was cleared.
  EXPECT_EQ(imagen.en(2, 1), (std::array<int, 3>{0, 255, 0}));

  const Caja zonas[] = {kZonaA, kZonaB, kZonaC, kZonaD, kZonaE};
  bool cruzada = false;
  for (const Camino& c : caminos(destino, 1)) {
    // Any path that lies wholly inside a zone must be the cover itself. Its colour (0, 128, 255)
    // appears in the trace as 0 .502 1, since 128 / 255 = 0.502.
    for (const Caja& z : zonas) {
      if (c.caja.dentro(z))
        EXPECT_EQ(c.color, "0 .502 1") << "a path inside a zone at " << c.caja.x0 << "," << c.caja.y0;
    }
    // The rule was drawn from x = 150 to 250 at PDF y 382, which is 410 in page space. It leaves
    // zone D at x = 200 and must keep its full length, not be cut at the edge.
    cruzada = cruzada || (c.caja.x0 < 151 && c.caja.x1 > 249 && std::fabs(c.caja.y0 - 410) < 2);
  }
  EXPECT_TRUE(cruzada) << "the rule crossing a zone's edge stays";
  const auto segunda = caminos(destino, 2);
  EXPECT_TRUE(std::ranges::any_of(segunda, [](const Camino& c) { return c.color == "0 1 0"; }))
      << "the other page keeps its form";

  const auto dibujo = kiv_pdf_core::pruebas::dibujar(destino);
  ASSERT_EQ(dibujo.fallo, "");
  // Looks at the pixel in the middle of each zone, (155, 87) for zone A. The drawing has one pixel
  // per point, so page coordinates serve as they are.
  for (const Caja& z : zonas)
    EXPECT_EQ(dibujo.en(static_cast<int>((z.x0 + z.x1) / 2), static_cast<int>((z.y0 + z.y1) / 2)),
              (std::array<int, 3>{0, 128, 255}));

  auto doc = kiv_pdf_core::mupdf::abrir_pdf(kiv_pdf_core::pruebas::leer(destino)).value();
  fz_context* ctx = kiv_pdf_core::mupdf::contexto();
  // Reads the annotations from the file itself, because a drawing would not reveal a pop-up or a
  // reply left behind.
  pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0), PDF_NAME(Annots));
  std::vector<std::string> quedan;
  for (int i = 0; i < pdf_array_len(ctx, annots); ++i)
    quedan.push_back(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(Subtype))));
  // The note goes, and with it its pop-up, its reply and the reply to that. The square that just
  // touches the zone and the author's own Redact mark stay, in their old order.
  EXPECT_EQ(quedan, (std::vector<std::string>{"Square", "Redact"}));
}

TEST_F(EdicionAplicada, RefusedSetsAnswerTheEngineErrorAndWriteNothing) {
  const json id = abrir(kiv_pdf_core::pruebas::pdf_simple(1));
  const fs::path destino = tmp_ / "out.pdf";
  // The destination already has content, so a refused edit that emptied or replaced the file would
  // be noticed.
  kiv_pdf_core::pruebas::escribir(destino, "antes");
  // The first two rows name the same missing document. With no edits the answer is SinPaginas, so
  // an empty set is refused before the document is looked up. The last row names block 7, which
  // the page does not have, and that is answered as a changed block.
  const struct {
    json id;
    json ediciones;
    const char* tipo;
  } casos[] = {
      {999, json::object(), "SinPaginas"},
      {999,
       {{"textos", {{{"pagina", 0}, {"rect", rect({0, 0, 9, 9})}, {"texto", "x"}, {"estilo", estilo()}}}}},
       "NoSuchDoc"},
      {id,
       {{"textos", {{{"pagina", 1}, {"rect", rect({0, 0, 9, 9})}, {"texto", "x"}, {"estilo", estilo()}}}}},
       "PageOutOfRange"},
      {id,
       {{"bloques",
         {{{"pagina", 0}, {"indice", 7}, {"rect", rect({0, 0, 9, 9})}, {"texto", "x"}, {"estilo", estilo()}}}}},
       "BloqueCambio"},
  };
  for (const auto& c : casos) {
    const json r = editar(c.id, c.ediciones, destino);
    ASSERT_FALSE(r["ok"]) << r;
    EXPECT_EQ(r["error"]["tipo"], c.tipo) << r;
    EXPECT_EQ(kiv_pdf_core::pruebas::leer(destino), kiv_pdf_core::pruebas::bytes("antes"));
  }
  // Leaving out the destination is a refusal, not a request to write over the opened file.
  const json sin_destino = driver_.pedir(cmd("editar", {{"id", id}, {"ediciones", json::object()}}));
  EXPECT_FALSE(sin_destino["ok"]) << sin_destino;
}

// The text of each font as mutool's structured text names it: font name to the characters it draws.
std::map<std::string, std::string> texto_por_fuente(const fs::path& pdf) {
  const std::string xml = correr("mutool draw -F stext " + comillas(pdf) + " 1", Errores::Descartados).salida;
  std::map<std::string, std::string> salida;
  std::string fuente;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    // 12 is the length of the text searched for, so the name starts right after it. The 4 in the
    // branch for characters works the same way.
    if (xml.compare(i, 12, "<font name=\"") == 0) {
      const auto fin = xml.find('"', i + 12);
      fuente = xml.substr(i + 12, fin - i - 12);
      // Removes the prefix of an embedded subset, so "ABCDEF+NotoSans" is stored as "NotoSans".
      if (const auto mas = fuente.find('+'); mas != std::string::npos) fuente = fuente.substr(mas + 1);
    } else if (xml.compare(i, 4, " c=\"") == 0) {
      const auto fin = xml.find('"', i + 4);
      std::string c = xml.substr(i + 4, fin - i - 4);
      // Decodes just the ampersand. Other characters that mutool writes as references stay so,
      // which is why the test below looks for "&#xf3;" and not for the letter.
      if (c == "&amp;") c = "&";
      salida[fuente] += c;
    }
  }
  return salida;
}

TEST_F(Edicion, RewrittenBlocksKeepThePageFontWhereItHasEveryCharacter) {
  const json bloques = driver_.pedir(cmd("bloques_texto", {{"id", id_}, {"pagina", 0}}))["valor"];
  // Gives a block new text in its own place and asks for its own font with "original".
  const auto bloque = [&](int i, const char* texto) {
    return json{
        {"pagina", 0}, {"indice", i}, {"rect", bloques[i]["rect"]}, {"texto", texto}, {"estilo", estilo("original")}};
  };
  // The 27 characters that WinAnsi places between 0x80 and 0x9F, in code order and written as
  // UTF-8 bytes. Their codes differ from their Unicode values, so a wrong conversion would show.
  const std::string ansi =
      "\xe2\x82\xac\xe2\x80\x9a\xc6\x92\xe2\x80\x9e\xe2\x80\xa6\xe2\x80\xa0\xe2\x80\xa1\xcb\x86\xe2\x80\xb0"
      "\xc5\xa0\xe2\x80\xb9\xc5\x92\xc5\xbd\xe2\x80\x98\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa2"
      "\xe2\x80\x93\xe2\x80\x94\xcb\x9c\xe2\x84\xa2\xc5\xa1\xe2\x80\xba\xc5\x93\xc5\xbe\xc5\xb8";
  // Each entry tries one case: an accented letter in a standard font, the "B" that the subset
  // cannot draw, text that the Identity-H font has in full, and the Type 3 font. The omega is
  // expected to come out as "?".
  const json ediciones = {
      {"bloques", {bloque(0, "Hola mund\xc3\xb3"), bloque(1, "B"), bloque(2, "Hola"), bloque(3, "AAA")}},
      {"textos",
       {{{"pagina", 0}, {"rect", rect({72, 150, 560, 180})}, {"texto", ansi}, {"estilo", estilo("notosans")}},
        {{"pagina", 0},
         {"rect", rect({72, 200, 560, 230})},
         {"texto", "Griego \xce\xa9"},
         {"estilo", estilo("helvetica")}}}}};
  // Changes ".pdf" to ".editado.pdf", which keeps the process id in the name and leaves the opened
  // file alone.
  const fs::path destino = fs::path(archivo_).replace_extension(".editado.pdf");
  const json r = driver_.pedir(cmd("editar", {{"id", id_}, {"ediciones", ediciones}, {"destino", destino.string()}}));
  ASSERT_TRUE(r["ok"]) << r;
  // The Type 3 block's "AAA" is drawn by the code the page drew its "A" with: only the subset's "B" falls back,
  // and the report names its block.
  EXPECT_EQ(r["valor"], (json{{"modo", "contenido"},
                              {"sustituidas", 1},
                              {"sin_letra", true},
                              {"reducidos", json::array()},
                              {"sustituidos", {{{"pagina", 0}, {"indice", 1}}}}}));
  const auto revisado = correr("qpdf --check " + comillas(destino));
  EXPECT_EQ(revisado.estado, 0) << revisado.salida;
  const auto fuentes = texto_por_fuente(destino);
  // A font that draws nothing in the result gives an empty text, so the checks below fail or pass
  // normally instead of throwing.
  const auto en = [&](const std::string& fuente) {
    return fuentes.contains(fuente) ? fuentes.at(fuente) : std::string();
  };
  EXPECT_NE(en("Helvetica").find("Hola mund&#xf3;"), std::string::npos) << en("Helvetica");
  EXPECT_NE(en("NotoSans-Regular").find("Hola"), std::string::npos) << en("NotoSans-Regular");
  // The comparison is with the subset's exact name. The replacement may be another Noto Sans, but
  // it is listed under a different name.
  EXPECT_EQ(en("NotoSans").find("B"), std::string::npos) << "the subset lacks a drawable B";
  EXPECT_NE(en("Unnamed-T3").find("AAA"), std::string::npos) << en("Unnamed-T3");
  const std::string texto = correr("pdftotext " + comillas(destino) + " -").salida;
  for (const std::string& esperado :
       {std::string("Hola mund\xc3\xb3"), std::string("B"), ansi, std::string("Griego ?")})
    EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
  // The old texts must be gone and not just covered. "Hola" alone is not in the list because the
  // last block, which was not edited, still says it.
  for (const char* viejo : {"Hola mundo", "Hola AE", "Hola Hola"})
    EXPECT_EQ(texto.find(viejo), std::string::npos) << viejo;
  fs::remove(destino);
}

// A text mark without quads, or whose quads enclose nothing a page can hold, is the caller's
// mistake: refused as an argument, naming where it lies, before any work and with nothing written,
// by the edit and by its preview alike.
TEST_F(Edicion, TextMarksWithoutAnyAreaAreRefusedAsArguments) {
  const fs::path destino = fs::temp_directory_path() / ("kiv-edicion-marcas-" + std::to_string(::getpid()) + ".pdf");
  // Each reason names the exact place. The last case has a good first quad, so the error has to
  // point to quads[1]. Its 1e308 is still a finite double, which shows that the limit is the
  // page's and not that of the number type.
  const struct {
    json quads;
    std::string motivo;
  } casos[] = {
      {json::array(), "marcas[0].quads: a text mark needs at least one quad"},
      {{{0, 0, 0, 0, 0, 0, 0, 0}}, "marcas[0].quads[0]: the corners enclose no area within the page's numbers"},
      {{{72, 700, 90, 700, 72, 690, 90, 690}, {1e308, 0, 1e308, 0, 0, 1e308, 1e308, 1e308}},
       "marcas[0].quads[1]: the corners enclose no area within the page's numbers"},
  };
  for (const char* orden : {"editar", "vista_edicion"})
    for (const char* tipo : {"resaltado", "subrayado", "tachado"})
      for (const auto& c : casos) {
        // Two commands, three kinds of mark and three cases make 18 runs, so the trace says which
        // one failed.
        SCOPED_TRACE(std::string(orden) + " " + tipo + " " + c.quads.dump());
        const json marca = {
            {"tipo", tipo}, {"pagina", 0}, {"quads", c.quads}, {"color", {255, 235, 59}}, {"opacidad", 0.4}};
        const json r = driver_.pedir(con_marcas(orden, json::array({marca}), destino));
        EXPECT_EQ(r.at("error"), std::string("invalid args `ediciones` for command `") + orden + "`: " + c.motivo) << r;
        // Checked after each run, so a partly written file is caught at the case that left it.
        EXPECT_FALSE(fs::exists(destino));
      }
}

// The other marks no page could take are the caller's mistake too, named by their place: an ink
// mark without strokes or with an empty one, a point that is no number a page holds, a note whose
// text holds NUL (MuPDF's own words were answered as `Internal` before); the preview refuses them too.
TEST_F(Edicion, OtherMarksNoPageCouldTakeAreRefusedAsArguments) {
  const fs::path destino = fs::temp_directory_path() / ("kiv-edicion-otras-" + std::to_string(::getpid()) + ".pdf");
  const json color = {0, 0, 255};
  // An ink mark holds a list of strokes, each a list of points, each a pair of numbers. A reason
  // such as trazos[0][1] therefore means the second point of the first stroke.
  const auto trazo = [&](json trazos) {
    return json{{"tipo", "trazo"}, {"pagina", 0}, {"trazos", std::move(trazos)},
                {"color", color},  {"grosor", 1}, {"opacidad", 1}};
  };
  // The places all begin with marcas[1] because the test puts a valid note in front. In the NUL
  // case the length 4 is given explicitly, or the text would end at "ab". The NUL is at byte 2,
  // counted from zero.
  const struct {
    json marca;
    std::string motivo;
  } casos[] = {
      {trazo(json::array()), "marcas[1].trazos: an ink mark needs at least one stroke"},
      {trazo(json::array({json::array({json::array({1, 2})}), json::array()})),
       "marcas[1].trazos[1]: a stroke needs at least one point"},
      {trazo(json::array({json::array({json::array({1, 2}), json::array({3, 1e300})})})),
       "marcas[1].trazos[0][1]: the point lies beyond the page's numbers"},
      {{{"tipo", "linea"},
        {"pagina", 0},
        {"a", {0, 0}},
        {"b", {1e300, 5}},
        {"flecha", false},
        {"color", color},
        {"grosor", 1},
        {"opacidad", 1}},
       "marcas[1].b: the point lies beyond the page's numbers"},
      {{{"tipo", "nota"}, {"pagina", 0}, {"x", 10}, {"y", 10}, {"texto", std::string("ab\0c", 4)}, {"color", color}},
       "marcas[1].texto: a note's text holds NUL at byte 2"},
  };
  // A mark that is accepted, placed first in each set. It shows that the position in the error is
  // counted, and that one bad mark refuses the whole set.
  const json nota = {{"tipo", "nota"}, {"pagina", 0}, {"x", 10}, {"y", 10}, {"texto", "bien"}, {"color", color}};
  for (const char* orden : {"editar", "vista_edicion"})
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(orden) + " " + c.marca.dump());
      const json r = driver_.pedir(con_marcas(orden, json::array({nota, c.marca}), destino));
      EXPECT_EQ(r.at("error"), std::string("invalid args `ediciones` for command `") + orden + "`: " + c.motivo) << r;
      EXPECT_FALSE(fs::exists(destino));
    }
}

}  // namespace
