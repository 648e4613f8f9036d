// The editing screen's reads through kiv-pdf-comandos: the blocks of a page with one line per kind
// of font, the selection between two points and the colour around a rectangle.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/fuentes.hpp"
#include "fixtures/pdf_builder.hpp"
#include "kiv_pdf_core/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/fuente_original/winansi.hpp"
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

std::string hex4(int v) {
  char s[5];
  std::snprintf(s, sizeof s, "%04X", v);
  return s;
}

// The carried Noto Sans program, its glyph numbers, and a copy without the glyph of "B".
struct Noto {
  std::vector<unsigned char> programa;
  kiv_pdf_core::mupdf::Fuente fuente;
  int glifo(char32_t c) const {
    return *kiv_pdf_core::mupdf::llamar(fz_encode_character, fuente.get(), static_cast<int>(c));
  }
};

Noto noto() {
  const auto a = kiv_pdf_core::fuente_original::archivo_noto(Familia::NotoSans, false, false);
  auto f = kiv_pdf_core::fuente_original::fuente_para_familia(Familia::NotoSans, false, false);
  Noto n{{a.begin(), a.end()}, std::move(*f)};
  n.programa = kiv_pdf_core::pruebas::vaciar_glifos(n.programa, {n.glifo(U'B')});
  return n;
}

// One page, one line per kind of font, each far enough below the last to be a block of its own.
std::vector<unsigned char> pagina_de_fuentes() {
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const Noto n = noto();
  const auto flujo = [&](const std::string& entradas, const std::string& datos) {
    return std::to_string(o.agregar_flujo(entradas, datos)) + " 0 R";
  };
  const std::string programa = flujo("", std::string(n.programa.begin(), n.programa.end()));
  const auto descriptor = [&](const char* nombre, int flags) {
    return std::to_string(o.agregar(std::string("<< /Type /FontDescriptor /FontName /") + nombre + " /Flags " +
                                    std::to_string(flags) +
                                    " /FontBBox [0 -300 1000 1000] /ItalicAngle 0 /Ascent 1000 /Descent -300 "
                                    "/CapHeight 700 /StemV 80 /FontFile2 " + programa + " >>")) +
           " 0 R";
  };
  // A subset TrueType whose Widths still list the emptied "B", and give "C" and "D" no width.
  std::string anchos;
  for (char c = 32; c < 127; ++c) anchos += (c == 'C' || c == 'D') ? "0 " : "600 ";
  const int truetype = o.agregar("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+NotoSans /Encoding /WinAnsiEncoding "
                                 "/FirstChar 32 /Widths [" + anchos + "] /FontDescriptor " +
                                 descriptor("ABCDEF+NotoSans", 32) + " >>");
  // Identity-H with a ToUnicode naming the emptied "B" and a CID the program does not have.
  const std::vector<std::pair<std::uint32_t, std::u16string>> mapas = {
      {static_cast<std::uint32_t>(n.glifo(U'H')), u"H"}, {static_cast<std::uint32_t>(n.glifo(U'o')), u"o"},
      {static_cast<std::uint32_t>(n.glifo(U'l')), u"l"}, {static_cast<std::uint32_t>(n.glifo(U'a')), u"a"},
      {static_cast<std::uint32_t>(n.glifo(U' ')), u" "}, {static_cast<std::uint32_t>(n.glifo(U'B')), u"B"},
      {0x0FFF, u"Z"}};
  // The program's own advances, so that MuPDF sees no gap inside words.
  std::string w;
  for (char32_t c : {U'H', U'o', U'l', U'a', U' '}) {
    const float avance = *kiv_pdf_core::mupdf::llamar(fz_advance_glyph, n.fuente.get(), n.glifo(c), 0);
    w += std::to_string(n.glifo(c)) + " [" + std::to_string(static_cast<int>(avance * 1000)) + "] ";
  }
  const int descendiente = o.agregar(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GHIJKL+NotoSans-Regular /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " + descriptor("GHIJKL+NotoSans-Regular", 4) +
      " /DW 600 /W [" + w + "] /CIDToGIDMap /Identity >>");
  const int cid = o.agregar("<< /Type /Font /Subtype /Type0 /BaseFont /GHIJKL+NotoSans-Regular /Encoding /Identity-H "
                            "/DescendantFonts [" + std::to_string(descendiente) + " 0 R] /ToUnicode " +
                            flujo("", cmap_to_unicode(mapas, 2)) + " >>");
  const int tipo3 = o.agregar(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /A " +
      flujo("", "600 0 0 0 500 700 d1 0 0 500 700 re f") +
      " >> /Encoding << /Differences [65 /A] >> /FirstChar 65 /LastChar 65 /Widths [600] /ToUnicode " +
      flujo("", cmap_to_unicode({{0x41, u"A"}}, 1)) + " >>");
  const int diferencias = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding "
                                    "/WinAnsiEncoding /Differences [65 /B] >> >>");
  std::string hola;
  for (char32_t c : {U'H', U'o', U'l', U'a', U' ', U'H', U'o', U'l', U'a'}) hola += hex4(n.glifo(c));
  const std::string contenido = "BT /F3 12 Tf 72 600 Td (Hola AE) Tj ET\n"
                                "BT /F4 12 Tf 72 500 Td <" + hola + "> Tj ET\n"
                                "BT /F5 12 Tf 72 400 Td (AAAA) Tj ET\n"
                                "BT /F6 12 Tf 72 300 Td (Hola) Tj ET\n";
  pdf.pagina({.textos = {{72, 700, "Hola mundo"}},
              .contenido = contenido,
              .fuentes = "/F3 " + std::to_string(truetype) + " 0 R /F4 " + std::to_string(cid) + " 0 R /F5 " +
                         std::to_string(tipo3) + " 0 R /F6 " + std::to_string(diferencias) + " 0 R"});
  return pdf.bytes();
}

std::string winansi() {
  std::string s;
  for (char32_t c = 0x20; c <= 0x21FF; ++c)
    if (kiv_pdf_core::fuente_original::byte_winansi(c)) kiv_pdf_core::utf8::agregar(s, c);
  return s;
}

class Edicion : public ::testing::Test {
protected:
  void SetUp() override {
    archivo_ = fs::temp_directory_path() / ("kiv-edicion-" + std::to_string(::getpid()) + ".pdf");
    const auto bytes = pagina_de_fuentes();
    std::ofstream(archivo_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    const json abierto = driver_.pedir(cmd("abrir_documento", {{"ruta", archivo_.string()}}));
    ASSERT_TRUE(abierto["ok"]) << abierto;
    id_ = abierto["valor"]["id"];
  }
  void TearDown() override { fs::remove(archivo_); }

  fs::path archivo_;
  SesionDriver driver_;
  json id_;
};

TEST_F(Edicion, EachKindOfFontIsOfferedForWhatItCanReallyDraw) {
  const json r = driver_.pedir(cmd("bloques_texto", {{"id", id_}, {"pagina", 0}}));
  ASSERT_TRUE(r["ok"]) << r;
  const json& bloques = r["valor"];
  std::string ascii_sin_bcd;
  for (char c = 32; c < 127; ++c)
    if (c != 'B' && c != 'C' && c != 'D') ascii_sin_bcd += c;
  const struct {
    const char* texto;
    const char* fuente;
    const char* familia;
    json disponibles;
  } esperados[] = {
      {"Hola mundo", "Helvetica", "helvetica", winansi()},
      {"Hola AE", "NotoSans", "helvetica", ascii_sin_bcd},
      {"Hola Hola", "NotoSans-Regular", "helvetica", " Halo"},
      {"AAAA", "Unnamed-T3", "helvetica", nullptr},
      {"Hola", "Times-Roman", "times", nullptr},
  };
  ASSERT_EQ(bloques.size(), std::size(esperados)) << bloques.dump(1);
  for (std::size_t i = 0; i < bloques.size(); ++i) {
    SCOPED_TRACE(esperados[i].texto);
    EXPECT_EQ(bloques[i]["indice"], i);
    EXPECT_EQ(bloques[i]["texto"], esperados[i].texto);
    EXPECT_EQ(bloques[i]["fuente"], esperados[i].fuente);
    EXPECT_EQ(bloques[i]["familia"], esperados[i].familia);
    EXPECT_EQ(bloques[i]["disponibles"], esperados[i].disponibles);
    EXPECT_EQ(bloques[i]["fondo"], json::array({255, 255, 255}));
  }
}

TEST_F(Edicion, SelectionAndColourAnswerAsTheScreenReadsThem) {
  const json bloques = driver_.pedir(cmd("bloques_texto", {{"id", id_}, {"pagina", 0}}))["valor"];
  const json& rect = bloques[0]["rect"];
  const float y = (rect["y0"].get<float>() + rect["y1"].get<float>()) / 2;
  const json r = driver_.pedir(cmd("seleccion_texto", {{"id", id_},
                                                       {"pagina", 0},
                                                       {"a", {rect["x0"].get<float>() + 1, y}},
                                                       {"b", {rect["x1"].get<float>() - 1, y}}}));
  ASSERT_TRUE(r["ok"]) << r;
  ASSERT_EQ(r["valor"].size(), 1u);
  ASSERT_EQ(r["valor"][0].size(), 8u);
  EXPECT_NEAR(r["valor"][0][0].get<float>(), rect["x0"].get<float>(), 0.01);
  EXPECT_NEAR(r["valor"][0][2].get<float>(), rect["x1"].get<float>(), 0.01);
  const json nada = driver_.pedir(cmd("seleccion_texto", {{"id", id_}, {"pagina", 0}, {"a", {500, 10}}, {"b", {510, 20}}}));
  EXPECT_EQ(nada["valor"], json::array());

  const json color = driver_.pedir(cmd("color_fondo", {{"id", id_}, {"pagina", 0}, {"rect", rect}}));
  ASSERT_TRUE(color["ok"]) << color;
  EXPECT_EQ(color["valor"], json::array({255, 255, 255}));
}

TEST_F(Edicion, APageEqualToTheCountIsOutOfRangeForEachRead) {
  const json rect = {{"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}};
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
  const json r = driver_.pedir(cmd("bloques_texto", {{"id", 999}, {"pagina", 1}}));
  EXPECT_EQ(r["error"]["tipo"], "NoSuchDoc");
}

}  // namespace
