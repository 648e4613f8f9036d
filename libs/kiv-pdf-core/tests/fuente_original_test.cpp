// Reading a page's own fonts: which characters each kind of font dictionary can really draw
// again, with which codes and widths, found by name through forms; and the substitute fonts.

#include "editar/fuente_original/fuente_original.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include "fixtures/fuentes.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar::fuente_original {
namespace {

using contenido::ancho_texto_fuente;
using contenido::byte_winansi;

using editar::Familia;
using pruebas::cmap_to_unicode;
using pruebas::ObjetosPdf;

// The glyph number MuPDF's own loading of the carried Noto Sans gives a character.
int glifo_noto(char32_t c) {
  // The numbers serve two purposes: they pick which outlines a test empties, and they are the CIDs
  // of the composite fonts below, whose CIDToGIDMap is Identity.
  auto fuente = fuente_para_familia(Familia::NotoSans, false, false);
  EXPECT_TRUE(fuente.has_value());
  return *mupdf::llamar(fz_encode_character, fuente->get(), static_cast<int>(c));
}

// Built from the iterator pair, so zero bytes inside a font program do not cut the text short.
std::string como_texto(const std::vector<unsigned char>& b) { return {b.begin(), b.end()}; }

// The text follows the iteration order of `codigos`. The expected strings are written in ascending
// code point order, such as " Ax", so the comparison relies on that map being ordered by
// character.
std::string caracteres(const FuenteOriginal& f) {
  std::string s;
  for (const auto& [c, codigo] : f.codigos) utf8::agregar(s, c);
  return s;
}

// The upper limit is above the last character of WinAnsi, the trademark sign U+2122, so the scan
// also picks up the scattered ones such as the euro sign U+20AC.
std::string winansi() {
  std::string s;
  for (char32_t c = 0x20; c <= 0x21FF; ++c)
    if (byte_winansi(c)) utf8::agregar(s, c);
  return s;
}

// A document whose object `fuente` (made by `hacer` over the document's objects) is read.
struct Caso {
  // Shown through SCOPED_TRACE, so a failure inside the shared loop tells which dictionary caused
  // it.
  const char* nombre;
  std::function<std::string(ObjetosPdf&)> hacer;  // the font dictionary's text
  std::optional<std::string> esperado;            // its characters; none: not reusable
};

// Numbers for the catalog and the font are reserved before `hacer` runs, which leaves it free to
// add streams and descriptors of its own and return only the dictionary's text. The document is
// closed when this returns, so whatever callers later ask of the result must be answered from data
// the FuenteOriginal holds itself.
std::optional<FuenteOriginal> leer_en_documento(const std::function<std::string(ObjetosPdf&)>& hacer) {
  ObjetosPdf o;
  const int catalogo = o.reservar();
  const int fuente = o.reservar();
  o.definir(fuente, hacer(o));
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(o.agregar("<< /Type /Pages /Kids [] /Count 0 >>")) +
                          " 0 R >>");
  const auto bytes = o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
  auto doc = mupdf::abrir_pdf(bytes);
  EXPECT_TRUE(doc.has_value());
  auto objeto = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), fuente);
  EXPECT_TRUE(objeto.has_value());
  return leer_fuente_original(objeto->get());
}

// Adds the stream at once and returns a reference such as "7 0 R", ready to be joined into a
// dictionary's text.
std::string flujo(ObjetosPdf& o, const std::string& datos) {
  return std::to_string(o.agregar_flujo("", datos)) + " 0 R";
}

std::string flujo_binario(ObjetosPdf& o, const std::vector<unsigned char>& datos, const std::string& entradas = "") {
  return std::to_string(o.agregar_flujo(entradas, como_texto(datos))) + " 0 R";
}

// A simple TrueType font of the carried Noto Sans program, WinAnsi, with `anchos` from code 32.
std::string truetype_noto(ObjetosPdf& o, const std::vector<unsigned char>& programa, const std::string& anchos,
                          const std::string& extra = "") {
  // The descriptor is a separate object holding the program as FontFile2. The n-th entry of
  // `anchos`, counting from zero, belongs to code 32 + n, because the dictionary fixes FirstChar
  // at 32.
  const std::string descriptor = std::to_string(o.agregar(
      "<< /Type /FontDescriptor /FontName /ABCDEF+NotoSans /Flags 32 /FontBBox [0 -300 1000 1000] /ItalicAngle 0 "
      "/Ascent 1000 /Descent -300 /CapHeight 700 /StemV 80 /FontFile2 " +
      flujo_binario(o, programa) + " >>"));
  return "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+NotoSans /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/Widths [" +
         anchos + "] /FontDescriptor " + descriptor + " 0 R " + extra + " >>";
}

// A Type0 Identity-H font over the carried Noto Sans program (CID = glyph number).
std::string type0_noto(ObjetosPdf& o, const std::vector<unsigned char>& programa, const std::string& to_unicode) {
  // The descendant declares DW 600 and no W, so 600 is the declared width of each CID. The test of
  // missing widths depends on this: it needs a declared width that differs from the program's real
  // advance.
  const std::string descriptor = std::to_string(o.agregar(
      "<< /Type /FontDescriptor /FontName /ABCDEF+NotoSans /Flags 4 /FontBBox [0 -300 1000 1000] /ItalicAngle 0 "
      "/Ascent 1000 /Descent -300 /CapHeight 700 /StemV 80 /FontFile2 " +
      flujo_binario(o, programa) + " >>"));
  const std::string descendiente = std::to_string(
      o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+NotoSans /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                descriptor + " 0 R /DW 600 /CIDToGIDMap /Identity >>"));
  return "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+NotoSans /Encoding /Identity-H /DescendantFonts [" +
         descendiente + " 0 R] /ToUnicode " + flujo(o, to_unicode) + " >>";
}

// Returns a copy in a vector of its own, which can be handed to the fixture that empties glyphs.
std::vector<unsigned char> noto_sans() {
  const auto a = archivo_noto(Familia::NotoSans, false, false);
  return {a.begin(), a.end()};
}

// Widths from code 32 to 126: 500 each, 0 for the codes in `ceros`.
std::string anchos_ascii(const std::string& ceros) {
  // Gives 95 numbers, each followed by a space so that neighbours do not run together. A code
  // listed in `ceros` still takes its place in the array; leaving it out would shift the widths of
  // the codes after it.
  std::string s;
  for (char c = 32; c < 127; ++c) s += ceros.find(c) == std::string::npos ? "500 " : "0 ";
  return s;
}

// Each case changes one property of a font dictionary and states the characters that may be
// written with it again. An absent expectation means that the whole font is refused, which is
// different from a font that is read but offers few characters.
TEST(FuenteOriginal, EachKindOfFontOffersTheCharactersItCanDrawAgain) {
  const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica ";
  const std::string sin_b = [] {
    std::string s;
    for (char c = 32; c < 127; ++c)
      if (c != 'B') s += c;
    return s;
  }();
  const std::vector<Caso> casos = {
      {"standard font in WinAnsiEncoding", [&](ObjetosPdf&) { return helv + "/Encoding /WinAnsiEncoding >>"; },
       winansi()},
      {"WinAnsi as the base of an encoding without differences",
       [&](ObjetosPdf&) { return helv + "/Encoding << /BaseEncoding /WinAnsiEncoding >> >>"; }, winansi()},
      {"an encoding with differences",
       [&](ObjetosPdf&) { return helv + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /B] >> >>"; },
       std::nullopt},
      {"MacRomanEncoding", [&](ObjetosPdf&) { return helv + "/Encoding /MacRomanEncoding >>"; }, std::nullopt},
      {"no encoding and no ToUnicode", [&](ObjetosPdf&) { return helv + ">>"; }, std::nullopt},
      {"ToUnicode: one-byte codes, two-byte codes below 256, first mapping wins",
       [&](ObjetosPdf& o) {
         // Codes 0x41 and 0x42 give A and B, and 0x43 repeats A. In the extra block the two-byte
         // <0044> is below 256 and gives C, while <0145> does not fit in the one byte this font
         // uses, so its E is dropped. That leaves "ABC".
         return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /ToUnicode " +
                flujo(o, cmap_to_unicode({{0x41, u"A"}, {0x42, u"B"}, {0x43, u"A"}}, 1,
                                         "1 beginbfchar <0044> <0043> <0145> <0045> endbfchar\n")) +
                " >>";
       },
       "ABC"},
      {"ToUnicode and no Widths on a name that is not standard",
       [&](ObjetosPdf& o) {
         // The map alone is not enough: there are no Widths, no program and no standard name to
         // take widths from. The tagged Helvetica of the previous case also lacks Widths, but its
         // name without the tag is a standard one.
         return "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /ToUnicode " +
                flujo(o, cmap_to_unicode({{0x41, u"A"}}, 1)) + " >>";
       },
       std::nullopt},
      {"TrueType without a program: every WinAnsi character whatever Widths says",
       [&](ObjetosPdf&) {
         // The zeros given to A, B and C do not remove them here, since there is no embedded
         // program. The next case has one, and there a zero width does exclude the character.
         return "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /FirstChar 32 /Widths "
                "[" +
                anchos_ascii("ABC") + "] >>";
       },
       winansi()},
      {"embedded TrueType: zero widths, and a glyph the program lost",
       [&](ObjetosPdf& o) {
         // B goes because its outline was emptied, C and D because their width is zero. Codes
         // above 126 lie beyond the end of Widths and are not offered either. The space stays
         // although it draws nothing.
         return truetype_noto(o, pruebas::vaciar_glifos(noto_sans(), {glifo_noto(U'B')}), anchos_ascii("CD"));
       },
       [&] {
         std::string s;
         for (char c = 32; c < 127; ++c)
           if (c != 'B' && c != 'C' && c != 'D') s += c;
         return s;
       }()},
      {"embedded Type0 Identity-H: an emptied glyph and a CID the program lacks are left out, an empty space kept",
       [&](ObjetosPdf& o) {
         const auto g = [](char32_t c) { return static_cast<std::uint32_t>(glifo_noto(c)); };
         // The codes are glyph numbers, as Identity-H and the Identity map require. B maps to an
         // emptied outline and 0x0FFF to a CID the program does not have, so both go; the space
         // has no outline by nature and must survive the same check.
         return type0_noto(
             o, pruebas::vaciar_glifos(noto_sans(), {glifo_noto(U'B')}),
             cmap_to_unicode({{g(U'A'), u"A"}, {g(U'B'), u"B"}, {g(U' '), u" "}, {0x0FFF, u"Z"}, {g(U'x'), u"x"}}, 2));
       },
       " Ax"},
      {"Type0 Identity-H without a program",
       [&](ObjetosPdf& o) {
         const std::string d = std::to_string(o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rara >>"));
         // The range gives a, b and c to the codes 0x41 to 0x43. Code 0x50 maps to the two letters
         // "fi", so it cannot stand for one character and is left out. With no program embedded,
         // there are no outlines to check against.
         return "<< /Type /Font /Subtype /Type0 /BaseFont /Rara /Encoding /Identity-H /DescendantFonts [" + d +
                " 0 R] /ToUnicode " +
                flujo(o, cmap_to_unicode({}, 2,
                                         "1 beginbfrange <0041> <0043> <0061> endbfrange\n"
                                         "1 beginbfchar <0050> <00660069> endbfchar\n")) +
                " >>";
       },
       "abc"},
      {"Type0 whose ToUnicode has one-byte codes only",
       [&](ObjetosPdf& o) {
         const std::string d = std::to_string(o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rara >>"));
         // Identity-H reads two bytes for each code, so a map that only has one-byte codes offers
         // nothing that could be written.
         return "<< /Type /Font /Subtype /Type0 /BaseFont /Rara /Encoding /Identity-H /DescendantFonts [" + d +
                " 0 R] /ToUnicode " + flujo(o, cmap_to_unicode({{0x41, u"A"}}, 1)) + " >>";
       },
       std::nullopt},
      {"Type0 Identity-V",
       [&](ObjetosPdf& o) {
         const std::string d = std::to_string(o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rara >>"));
         // The map is usable and two bytes wide, so the vertical encoding is what gets this font
         // refused.
         return "<< /Type /Font /Subtype /Type0 /BaseFont /Rara /Encoding /Identity-V /DescendantFonts [" + d +
                " 0 R] /ToUnicode " + flujo(o, cmap_to_unicode({{0x41, u"A"}}, 2)) + " >>";
       },
       std::nullopt},
      {"Type0 with an embedded CMap",
       [&](ObjetosPdf& o) {
         const std::string d = std::to_string(o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rara >>"));
         // The Encoding is a reference to a stream here instead of a name, and that alone is
         // enough to refuse the font, even with a usable ToUnicode.
         return "<< /Type /Font /Subtype /Type0 /BaseFont /Rara /Encoding " + flujo(o, "begincmap endcmap") +
                " /DescendantFonts [" + d + " 0 R] /ToUnicode " + flujo(o, cmap_to_unicode({{0x41, u"A"}}, 2)) + " >>";
       },
       std::nullopt},
      {"Type0 without ToUnicode",
       [&](ObjetosPdf& o) {
         const std::string d = std::to_string(o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rara >>"));
         // Without ToUnicode nothing in this dictionary links a CID to a character.
         return "<< /Type /Font /Subtype /Type0 /BaseFont /Rara /Encoding /Identity-H /DescendantFonts [" + d +
                " 0 R] >>";
       },
       std::nullopt},
      {"Type3",
       [&](ObjetosPdf& o) {
         // Encoding, Widths and ToUnicode are all present, so the refusal can only come from the
         // subtype or from the empty CharProcs.
         return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
                "/Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 /Widths [1] /ToUnicode " +
                flujo(o, cmap_to_unicode({{0x41, u"A"}}, 1)) + " >>";
       },
       std::nullopt},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto leida = leer_en_documento(caso.hacer);
    EXPECT_EQ(leida.has_value(), caso.esperado.has_value());
    // The line above already reports a wrong refusal or acceptance; this guard keeps the loop from
    // dereferencing an absent value and lets the remaining cases run.
    if (leida && caso.esperado) {
      EXPECT_EQ(caracteres(*leida), *caso.esperado);
    }
  }
}

TEST(FuenteOriginal, WidthsComeFromWidthsWAndTheBuiltInFaces) {
  // Helvetica's "A" is 667 thousandths wide, its space 278.
  const auto helv = leer_en_documento([](ObjetosPdf& o) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /ToUnicode " +
           flujo(o, cmap_to_unicode({{0x41, u"A"}, {0x20, u" "}}, 1)) + " >>";
  });
  ASSERT_TRUE(helv);
  // Two letters of 667 thousandths at size 10 are 2 × 667 × 10 / 1000 = 13.34. The dictionary has
  // no Widths, so the figures come from the built-in Helvetica.
  EXPECT_NEAR(helv->ancho_texto("AA", 10), 13.34f, 0.01f);
  EXPECT_NEAR(*helv->ancho_espacio(), 278, 0.5f);
  EXPECT_EQ(helv->codificar("A A"), "A A");
  // Encoding is all or nothing: one character without a code refuses the whole text, so no caller
  // gets a shortened string. Measuring is more lenient and skips that character.
  EXPECT_EQ(helv->codificar("AB"), std::nullopt);
  EXPECT_FLOAT_EQ(helv->ancho_texto("AB", 10), helv->ancho_texto("A", 10)) << "a character without a code adds nothing";

  // W: [c [w...]], [c l w], a later width replacing an earlier one, a reversed range setting
  // nothing; DW for the rest.
  const auto cid = leer_en_documento([](ObjetosPdf& o) {
    // Read in order, W gives 500 to CIDs 10 to 20, then 400 to 30 and 450 to 31, then replaces the
    // width of 12 with 600. The group "25 22 900" runs backwards and sets nothing, so e at CID 23
    // keeps the default 700, as does f at 40, which no group mentions.
    const std::string d =
        std::to_string(o.agregar("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Rara /DW 700 "
                                 "/W [10 20 500 30 [400 450] 12 [600] 25 22 900] >>"));
    return "<< /Type /Font /Subtype /Type0 /BaseFont /Rara /Encoding /Identity-H /DescendantFonts [" + d +
           " 0 R] /ToUnicode " +
           flujo(o, cmap_to_unicode({{10, u"a"}, {12, u"b"}, {30, u"c"}, {31, u"d"}, {23, u"e"}, {40, u"f"}}, 2)) +
           " >>";
  });
  ASSERT_TRUE(cid);
  EXPECT_EQ(cid->tipo, TipoFuente::Cid);
  const std::vector<std::pair<std::string, float>> anchos = {{"a", 500}, {"b", 600}, {"c", 400},
                                                             {"d", 450}, {"e", 700}, {"f", 700}};
  for (const auto& [c, w] : anchos) EXPECT_FLOAT_EQ(cid->ancho_texto(c, 1000), w) << c;
  // CIDs 10 and 12 are written as two bytes each, high byte first. The explicit length of 4 is
  // needed because the expected text starts with a zero byte, where a plain literal would end.
  EXPECT_EQ(cid->codificar("ab"), std::string("\x00\x0A\x00\x0C", 4));
  // No code maps to a space in this font, and its width is reported as absent, not as zero.
  EXPECT_EQ(cid->ancho_espacio(), std::nullopt);
}

// FOP's subsets: Widths only for the letters the page drew, and a ligature's glyph mapped to its
// first letter. A letter outside Widths takes its program's advance (to be added to the
// dictionary by the rewrite that writes it), and the ligature's code never writes one letter.
TEST(FuenteOriginal, ASubsetsMissingWidthsComeFromItsProgramAndALigatureWritesNoSingleLetter) {
  // Code 1 comes first and claims f, before the loop adds f again at its own code 0x66. If the
  // first mapping simply won, f would be written with the ligature's glyph; the check on `codigos`
  // below expects 0x66.
  std::vector<std::pair<std::uint32_t, std::u16string>> mapas = {{1, u"f"}};
  for (char16_t c = u'a'; c <= u'z'; ++c) mapas.push_back({c, std::u16string(1, c)});
  const auto leida = leer_en_documento([&](ObjetosPdf& o) {
    return pruebas::subconjunto_times(
        o, "/FirstChar 97 /LastChar 99 /Widths [444 500 444] /ToUnicode " + flujo(o, cmap_to_unicode(mapas, 1)));
  });
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->codigos.at(U'f'), 0x66u);
  // Times' "x" and "y" are 500 thousandths wide.
  for (const char32_t c : {U'x', U'y'}) {
    EXPECT_NEAR(leida->anchos.at(leida->codigos.at(c)), 500, 1);
    EXPECT_TRUE(leida->anchos_nuevos.contains(leida->codigos.at(c)));
  }
  EXPECT_FLOAT_EQ(leida->anchos.at(0x62), 500);
  EXPECT_FALSE(leida->anchos_nuevos.contains(0x62));

  // A composite font whose W leaves a glyph at a default width that is not its advance.
  const auto x = static_cast<std::uint32_t>(glifo_noto(U'x'));
  const auto cid = leer_en_documento([&](ObjetosPdf& o) {
    return type0_noto(o, noto_sans(), cmap_to_unicode({{x, u"x"}}, 2));
  });
  ASSERT_TRUE(cid);
  auto noto = fuente_para_familia(Familia::NotoSans, false, false);
  ASSERT_TRUE(noto);
  // MuPDF gives advances as a fraction of the em, while PDF widths are in thousandths, hence the
  // factor of 1000.
  const float avance = *mupdf::llamar(fz_advance_glyph, noto->get(), static_cast<int>(x), 0) * 1000;
  // Guards the premise of the check: if x really advanced 600, the declared default and the
  // measured width could not be told apart and the next lines would prove nothing.
  ASSERT_GT(std::fabs(avance - 600), 1);
  EXPECT_NEAR(cid->anchos.at(x), avance, 0.5f);
  EXPECT_TRUE(cid->anchos_nuevos.contains(x));

  // Written into a copy of the font, the widths extend its Widths at both ends, or the W of a
  // composite font's copy of its descendant; the font itself keeps its own.
  ObjetosPdf o;
  // This document stays open for the rest of the test, because `con_anchos` works on live PDF
  // objects and the originals are inspected again after the copies are made. It holds a simple
  // font and a composite one.
  const int catalogo = o.reservar();
  const int fuente = o.reservar();
  const int compuesta = o.agregar(type0_noto(o, noto_sans(), cmap_to_unicode({{x, u"x"}}, 2)));
  o.definir(
      fuente,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 97 /LastChar 99 /Widths [444 500 444] >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(o.agregar("<< /Type /Pages /Kids [] /Count 0 >>")) +
                          " 0 R >>");
  auto doc = mupdf::abrir_pdf(o.escribir("/Root " + std::to_string(catalogo) + " 0 R"));
  ASSERT_TRUE(doc);
  auto objeto = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), fuente);
  ASSERT_TRUE(objeto);
  // Code 95 is below FirstChar 97 and code 120 is above LastChar 99, so the array has to grow at
  // both ends.
  const auto copia = con_anchos(objeto->get(), {{95, 250}, {120, 500.5f}});
  ASSERT_TRUE(copia);
  // The copy may be held as a reference, so it is resolved before its keys are read.
  pdf_obj* nueva = pdf_resolve_indirect(mupdf::contexto(), copia->get());
  EXPECT_EQ(numero_de_clave(nueva, PDF_NAME(FirstChar)), 95);
  EXPECT_EQ(numero_de_clave(nueva, PDF_NAME(LastChar)), 120);
  pdf_obj* widths = pdf_dict_get(mupdf::contexto(), nueva, PDF_NAME(Widths));
  // Index 0 is now code 95. Code 96, which nobody gave a width, is filled with 0; the old 444 and
  // 500 move to indices 2 and 3, for codes 97 and 98; and code 120 falls at 120 - 95 = 25. Without
  // the shift, old widths would belong to the wrong letters.
  const std::vector<std::pair<int, float>> esperados = {{0, 250}, {1, 0}, {2, 444}, {3, 500}, {25, 500.5f}};
  // An entry that is missing reads as -1, which no expected width equals, so a short array fails
  // the comparison.
  for (const auto& [i, w] : esperados) EXPECT_FLOAT_EQ(numero_de_arreglo(widths, i).value_or(-1), w) << i;
  // The source font must be unchanged: still 97 to 99, with three widths.
  EXPECT_EQ(numero_de_clave(objeto->get(), PDF_NAME(FirstChar)), 97);
  EXPECT_EQ(numero_de_clave(objeto->get(), PDF_NAME(LastChar)), 99);
  EXPECT_EQ(pdf_array_len(mupdf::contexto(), pdf_dict_get(mupdf::contexto(), objeto->get(), PDF_NAME(Widths))), 3);

  fz_context* c = mupdf::contexto();
  // Both the font and the entry in DescendantFonts may be references, so each is resolved. The
  // result is the dictionary itself, which lets the test compare two descendants by pointer.
  const auto descendiente = [&](pdf_obj* f) {
    return pdf_resolve_indirect(
        c, pdf_array_get(c, pdf_dict_get(c, pdf_resolve_indirect(c, f), PDF_NAME(DescendantFonts)), 0));
  };
  auto tipo0 = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), compuesta);
  ASSERT_TRUE(tipo0);
  const auto copia0 = con_anchos(tipo0->get(), {{x, avance}});
  ASSERT_TRUE(copia0);
  // W belongs to the descendant, not to the Type0 dictionary. If the copy shared its descendant
  // with the original, writing W would change the original font too; hence the two different
  // objects, and no W in the old one.
  ASSERT_NE(descendiente(copia0->get()), descendiente(tipo0->get()));
  EXPECT_EQ(pdf_dict_get(c, descendiente(tipo0->get()), PDF_NAME(W)), nullptr);
  pdf_obj* w = pdf_dict_get(c, descendiente(copia0->get()), PDF_NAME(W));
  // The expected form is [x [advance]]: the first CID, then an array with the widths that start at
  // it.
  ASSERT_EQ(pdf_array_len(c, w), 2);
  EXPECT_EQ(pdf_to_int(c, pdf_array_get(c, w, 0)), static_cast<int>(x));
  EXPECT_NEAR(pdf_to_real(c, pdf_array_get(c, pdf_array_get(c, w, 1), 0)), avance, 0.01f);
}

TEST(FuenteOriginal, LigatureNamesSpellTheirLetters) {
  // Underscores join single letters, and a suffix after a dot, as in "fl.alt", is ignored. Names
  // without underscores are accepted for "ffi" and "fl" but not for "fj". A lone letter, an empty
  // part as in "f_" or "_f_i", and parts written as "uni0066" give nothing.
  const std::vector<std::pair<std::string, std::optional<std::u32string>>> casos = {
      {"f_f_i", U"ffi"},    {"ffi", U"ffi"},      {"fl.alt", U"fl"},      {"T_h", U"Th"},
      {"f", std::nullopt},  {"f_", std::nullopt}, {"_f_i", std::nullopt}, {"uni0066_0069", std::nullopt},
      {"fj", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [nombre, letras] : casos) EXPECT_EQ(letras_de_ligadura(nombre), letras) << nombre;
}

TEST(FuenteOriginal, TheToUnicodeReaderFollowsItsOwnTokens) {
  // Views the literal's characters as bytes without copying them; the case table's data are string
  // literals, so they outlive each call.
  const auto leer = [](std::string_view t) {
    return leer_cmap({reinterpret_cast<const unsigned char*>(t.data()), t.size()});
  };
  using E = EntradaToUnicode;
  // Each expected entry holds the number of bytes in the code, the code and its character. The
  // width matters because <01> and <0001> have the same value but are different codes to a font.
  // Entries are compared in the order the map lists them.
  struct CasoCmap {
    const char* nombre;
    std::string_view datos;
    std::vector<E> esperado;
  };
  // Some cases need working out. The array gives two destinations for codes 1 to 3, so code 3 gets
  // none and reading resumes at <05>. In <0 5> the blank is ignored, giving one byte of value 5,
  // and <004> is padded with a zero to 0040, which is "@". The "beginbfchar" words inside the
  // comment and the string must not open a block; the escaped parenthesis does not end that
  // string.
  const std::vector<CasoCmap> casos = {
      {"bfrange with a base destination",
       "1 beginbfrange <0041> <0043> <0061> endbfrange",
       {{2, 0x41, U'a'}, {2, 0x42, U'b'}, {2, 0x43, U'c'}}},
      {"bfrange with an array of destinations, the array passed over",
       "beginbfrange <01> <03> [<0041> <0042>] <05> <05> <0043> endbfrange",
       {{1, 1, U'A'}, {1, 2, U'B'}, {1, 5, U'C'}}},
      {"a reversed bfrange is skipped", "beginbfrange <05> <01> <0041> <06> <06> <0042> endbfrange", {{1, 6, U'B'}}},
      {"ligatures and odd destinations are skipped, surrogate pairs kept",
       "beginbfchar <01> <00660069> <02> <41> <03> <D83DDE00> <04> <D800> endbfchar",
       {{1, 3, U'\U0001F600'}}},
      {"comments, strings, dictionaries and odd digits",
       "% beginbfchar <01> <0041>\n(beginbfchar \\) <02>) << /A 1 >> beginbfchar <0 5> <004> endbfchar",
       {{1, 5, U'@'}}},
      {"bfchar pairs end at the first token that is not a string",
       "beginbfchar <01> <0041> x <02> <0042> endbfchar",
       {{1, 1, U'A'}}},
      {"a destination that is neither ends the block",
       "beginbfrange <01> <02> /x <03> <03> <0041> endbfrange beginbfchar <09> <0042> endbfchar",
       {{1, 9, U'B'}}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    EXPECT_EQ(leer(caso.datos), caso.esperado);
  }
}

TEST(FuenteOriginal, NamesLoseOnlyARealSubsetTagAndClassifyIntoAFamily) {
  // A tag is exactly six capitals and a plus sign with a name after it. One small letter, only
  // five letters, or nothing after the plus leaves the name whole.
  const std::vector<std::pair<std::string_view, std::string_view>> prefijos = {{"ABCDEF+Helvetica", "Helvetica"},
                                                                               {"ABCDEf+Helvetica", "ABCDEf+Helvetica"},
                                                                               {"ABCDE+Helvetica", "ABCDE+Helvetica"},
                                                                               {"ABCDEF+", "ABCDEF+"}};
  for (const auto& [nombre, esperado] : prefijos) EXPECT_EQ(quitar_prefijo(nombre), esperado) << nombre;
  // Bold and italic are judged apart from the family, as CMBX10 shows: it falls to Helvetica but
  // is still bold, whereas CMR10 goes to Times. A name with no known family, such as "Unnamed-T3",
  // also ends in Helvetica.
  const std::vector<std::pair<std::string_view, Clasificacion>> clases = {
      {"Courier New Bold", {Familia::Courier, true, false}},
      {"PT Sans Book", {Familia::Helvetica, false, false}},
      {"Georgia-Italic", {Familia::Times, false, true}},
      {"CMR10", {Familia::Times, false, false}},
      {"CMBX10", {Familia::Helvetica, true, false}},
      {"Unnamed-T3", {Familia::Helvetica, false, false}},
      {"Arial-BoldItalicMT", {Familia::Helvetica, true, true}},
  };
  for (const auto& [nombre, esperada] : clases) EXPECT_EQ(clasificar_nombre(nombre), esperada) << nombre;
}

// A page whose font sits in the resources of the innermost of `formas` nested forms.
std::vector<unsigned char> fuente_en_formas(int formas) {
  // `formas` has to be at least 1. With 0 no form would be created, and the page would refer to
  // object 0.
  pruebas::ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const std::string nombre = "ABCDEF+UnNombreDeLetraMuyLargoQueSigueAsi";
  std::string recursos = "<< /Font << /G " +
                         std::to_string(o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /" + nombre + " >>")) +
                         " 0 R >> >>";
  int forma = 0;
  // Built from the inside out: the first form holds the font, and each later one holds the form
  // before it. After the loop `forma` is the outermost, the only one the page names.
  for (int i = 0; i < formas; ++i) {
    forma = o.agregar_flujo("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + recursos, "");
    recursos = "<< /XObject << /X " + std::to_string(forma) + " 0 R >> >>";
  }
  pdf.pagina({.recursos = "/XObject << /X " + std::to_string(forma) + " 0 R >>"});
  return pdf.bytes();
}

TEST(FuenteOriginal, TheSearchReachesFormsThreeDeepAndLongNamesByTheirStart) {
  const std::string largo = "ABCDEF+UnNombreDeLetraMuyLargoQueSigueAsi";
  // Three nested forms are searched and a fourth is not. The full name has 41 characters; its
  // first 31 are accepted as a name MuPDF has cut, but 30 are not, so an arbitrary shorter
  // beginning is no match.
  const struct {
    int profundidad;
    std::string buscado;
    bool hallada;
  } casos[] = {
      {1, largo, true},
      {3, largo, true},
      {4, largo, false},
      {1, largo.substr(0, 31), true},
      {1, largo.substr(0, 30), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.profundidad) + " " + c.buscado);
    const auto bytes = fuente_en_formas(c.profundidad);
    auto doc = mupdf::abrir_pdf(bytes);
    ASSERT_TRUE(doc);
    auto pagina = mupdf::llamar(pdf_lookup_page_obj, doc->get(), 0);
    ASSERT_TRUE(pagina);
    const auto hallada = buscar_fuentes(*pagina, c.buscado);
    EXPECT_EQ(hallada.has_value(), c.hallada);
    if (hallada) {
      // Even when the search was made with the cut name, the result carries the full name from the
      // dictionary.
      EXPECT_EQ(hallada->nombre, largo);
    }
  }
}

// The subsets one face was cut into, whatever their tags (capitals, Prawn's hexadecimal, none),
// on the page and in its forms; another face is not among them, and a name MuPDF cut to 31 bytes
// finds its face by the start.
TEST(FuenteOriginal, TheFacesSubsetsAreFoundWhateverTheirTags) {
  const std::string largo = "NotoSerifDisplay-CondensedBoldItalic";
  pruebas::ConstructorPdf pdf;
  auto& o = pdf.objetos();
  // Each call adds one object and returns its reference. The calls inside the long concatenations
  // below may run in any order, which changes only the object numbers, since each reference stays
  // beside its own key.
  const auto fuente = [&](const std::string& nombre) {
    return std::to_string(o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /" + nombre + " >>")) + " 0 R";
  };
  const int forma = o.agregar_flujo(
      "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /G " + fuente("BBBBBB+NotoSans") + " >> >>",
      "");
  pdf.pagina({.recursos = "/Font << /A " + fuente("AAAAAA+NotoSans") + " /B " + fuente("cb13f1+NotoSans") + " /C " +
                          fuente("NotoSans") + " /D " + fuente("AAAAAA+NotoSans-Bold") + " /E " +
                          fuente("CCCCCC+" + largo) + " /F " + fuente("dddddd+" + largo) + " /H " +
                          fuente("AB+NotoSans") + " >> /XObject << /X " + std::to_string(forma) + " 0 R >>"});
  const auto bytes = pdf.bytes();
  auto doc = mupdf::abrir_pdf(bytes);
  ASSERT_TRUE(doc);
  auto pagina = mupdf::llamar(pdf_lookup_page_obj, doc->get(), 0);
  ASSERT_TRUE(pagina);
  // Results come in the order of the page's resources, with those of its form last. "AB+NotoSans"
  // is not among them, as two letters are no subset tag. The last search text is cut to 31
  // characters, "CCCCCC+NotoSerifDisplay-Condens", and still finds the dddddd subset, because tags
  // are set aside before the beginnings are compared.
  const struct {
    std::string buscado;
    std::vector<std::string> halladas;
  } casos[] = {
      {"cb13f1+NotoSans", {"AAAAAA+NotoSans", "cb13f1+NotoSans", "NotoSans", "BBBBBB+NotoSans"}},
      {"NotoSans-Bold", {"AAAAAA+NotoSans-Bold"}},
      {("CCCCCC+" + largo).substr(0, 31), {"CCCCCC+" + largo, "dddddd+" + largo}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.buscado);
    std::vector<std::string> halladas;
    for (const auto& h : fuentes_de_la_cara(*pagina, c.buscado)) halladas.push_back(h.nombre);
    EXPECT_EQ(halladas, c.halladas);
  }
}

TEST(FuenteOriginal, SubstitutesLoadTheirFaceAndMeasureOutsideWinAnsiAsAQuestionMark) {
  auto times = fuente_para_familia(Familia::Times, true, true);
  ASSERT_TRUE(times);
  EXPECT_STREQ(fz_font_name(mupdf::contexto(), times->get()), "Times-BoldItalic");
  auto courier = fuente_para_familia(Familia::Courier, false, true);
  ASSERT_TRUE(courier);
  EXPECT_STREQ(fz_font_name(mupdf::contexto(), courier->get()), "Courier-Oblique");
  // Original stands for the document's own font, so there is no substitute face to load and the
  // result is empty.
  EXPECT_FALSE(fuente_para_familia(Familia::Original, false, false));

  auto helv = fuente_para_familia(Familia::Helvetica, false, false);
  ASSERT_TRUE(helv);
  // Omega is not in WinAnsi, so it has to take the same room as a question mark.
  EXPECT_FLOAT_EQ(ancho_texto_fuente(helv->get(), "Ω", 10), ancho_texto_fuente(helv->get(), "?", 10));
  EXPECT_NEAR(ancho_texto_fuente(helv->get(), "A", 10), 6.67f, 0.01f);
  EXPECT_EQ(ancho_texto_fuente(helv->get(), "", 10), 0);
}

TEST(FuenteOriginal, EachCarriedNotoFileMapsExactlyTheWinAnsiCharacters) {
  for (Familia familia : {Familia::NotoSans, Familia::NotoSerif}) {
    for (int estilo = 0; estilo < 4; ++estilo) {
      SCOPED_TRACE(std::to_string(static_cast<int>(familia)) + "/" + std::to_string(estilo));
      // Bit 0 of `estilo` asks for bold and bit 1 for italic, so 0 to 3 go through regular, bold,
      // italic and bold italic.
      auto fuente = fuente_para_familia(familia, estilo & 1, estilo & 2);
      ASSERT_TRUE(fuente);
      int mapeados = 0;
      for (char32_t c = 1; c < 0x10000; ++c) {
        // MuPDF returns glyph 0 for a character the font does not map, and a failed call is
        // counted the same way through value_or(0).
        const bool tiene = mupdf::llamar(fz_encode_character, fuente->get(), static_cast<int>(c)).value_or(0) > 0;
        EXPECT_EQ(tiene, byte_winansi(c).has_value()) << std::hex << static_cast<std::uint32_t>(c);
        mapeados += tiene;
      }
      // The loop above only shows that the font and `byte_winansi` agree. The fixed total also
      // catches a change that adds or removes a character in both at once.
      EXPECT_EQ(mapeados, 218);
    }
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar::fuente_original
