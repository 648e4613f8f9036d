// The content-writing primitives: texts of numbers, strings and matrices, the placement
// matrices, the width of written text, resources copied before they change, and new content
// isolated from the old.

#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "estampar/agregar_contenido.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::contenido {
namespace {

using estampar::agregar_contenido;

// Context for the MuPDF calls made directly. Calls whose failure should be checked go through
// mupdf::llamar instead, whose result can be tested or unwrapped.
fz_context* ctx() { return mupdf::contexto(); }

// Rounding acts on the binary value that the float really holds, not on the decimal in the source.
// 0.03125f is exact, so it is a true tie and goes to the even digit, 0.0312. 0.00005f is stored
// slightly below its decimal and rounds to 0. A negative that rounds to nothing must lose its sign
// too, so -0.00004f gives "0" while -0.00006f keeps "-0.0001". NaN and the infinities become "0",
// and large values are written without an exponent, since PDF numbers have none.
TEST(NumeroPdf, FourDecimalsOfTheFloatsOwnValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float valor;
    const char* texto;
  } casos[] = {
      {2.0f, "2"},
      {1.5f, "1.5"},
      {0.123456f, "0.1235"},
      {-0.00004f, "0"},
      {-0.0f, "0"},
      {100.0f, "100"},
      {-12.5f, "-12.5"},
      {0.03125f, "0.0312"},
      {0.00005f, "0"},
      {std::nanf(""), "0"},
      {inf, "0"},
      {-inf, "0"},
      {1e20f, "100000002004087734272"},
      {0.0f, "0"},
      {-0.00006f, "-0.0001"},
      {612.0f, "612"},
  };
  for (const auto& c : casos) EXPECT_EQ(numero_pdf(c.valor), c.texto) << c.valor;
}

// One character outside printable ASCII turns the whole string into UTF-16BE hex behind the FEFF
// mark, which is why the plain A and b around a tab become 0041 and 0062. Control characters count
// as outside. Code points above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600,
// which splits into D83D and DE00. In the literal form, parentheses and backslashes are escaped.
TEST(TextoPdf, AsciiAsALiteralAnythingElseAsUtf16) {
  const struct {
    std::string texto;
    const char* pdf;
  } casos[] = {
      {"", "()"},
      {"a(b)c\\", "(a\\(b\\)c\\\\)"},
      {"Firma 1", "(Firma 1)"},
      {"A\tb", "<FEFF004100090062>"},
      {"x\n", "<FEFF0078000A>"},
      {"A\xC3\xB1o", "<FEFF004100F1006F>"},
      {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},
      {"O\xE2\x80\x99Higgins", "<FEFF004F201900480069006700670069006E0073>"},
  };
  for (const auto& c : casos) EXPECT_EQ(contenido::texto_pdf(c.texto), c.pdf) << c.texto;
}

TEST(TextoMatriz, SixNumbersInOrder) {
  EXPECT_EQ(contenido::texto_matriz({1, 0, 0, -1.5f, 10.25f, 792}), "1 0 0 -1.5 10.25 792");
}

// An empty optional marks a character with no byte, which keeps it distinct from a byte of value
// zero. The euro and curly quotes sit in 0x80 to 0x9F, so their bytes differ from their code
// points, while U+00A0 keeps its own value. Controls, U+007F and the unassigned U+0081 and U+008D
// have none.
TEST(ByteWinansi, TheEncodingsBytesAndItsHoles) {
  const struct {
    char32_t c;
    std::optional<std::uint8_t> byte;
  } casos[] = {
      {0x20AC, 0x80}, {0x2122, 0x99}, {0x0178, 0x9F}, {0x00A0, 0xA0}, {0x0020, 0x20}, {0x201E, 0x84},
      {0x2026, 0x85}, {0x0160, 0x8A}, {0x2014, 0x97}, {0x007F, {}},   {0x0081, {}},   {0x0100, {}},
      {0x2212, {}},   {0x0000, {}},   {0x001F, {}},   {0x008D, {}},
  };
  // The unary plus promotes char32_t to a plain integer, because C++20 deletes the stream operator
  // for char32_t on narrow streams.
  for (const auto& c : casos) EXPECT_EQ(contenido::byte_winansi(c.c), c.byte) << std::hex << +c.c;
}

// Stamps and signature appearances once measured Helvetica by whatever glyph MuPDF gave (glyph 0
// too), substitute fonts counting glyph 0 as half an em: one measure serves both only because
// Helvetica has a glyph for every character WinAnsi writes, and for the "?" that replaces the
// rest. Each width is that glyph's own advance, alone and in one line.
TEST(AnchoHelvetica, EveryWinAnsiCharacterHasItsOwnGlyphAndAdvance) {
  auto helvetica = mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, "Helvetica");
  ASSERT_TRUE(helvetica);
  std::string todos;
  int contados = 0;
  // Walks the whole Basic Multilingual Plane rather than a fixed list, so a character newly
  // accepted by byte_winansi is tested without touching this loop. Starting at 1 loses nothing,
  // since U+0000 has no byte.
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    if (!contenido::byte_winansi(c)) continue;
    ++contados;
    std::string uno;
    utf8::agregar(uno, c);
    todos += uno;
    const auto glifo = mupdf::llamar(fz_encode_character, helvetica->get(), static_cast<int>(c));
    ASSERT_TRUE(glifo);
    // Glyph 0 is the font's "missing" glyph, so a positive index proves that the character is
    // really drawn.
    EXPECT_GT(*glifo, 0) << std::hex << +c;
    const auto avance = mupdf::llamar(fz_advance_glyph, helvetica->get(), *glifo, 0);
    ASSERT_TRUE(avance);
    EXPECT_EQ(ancho_texto_fuente(helvetica->get(), uno, 10), *avance * 10) << std::hex << +c;
  }
  // 95 characters from 0x20 to 0x7E, 27 in the range 0x80 to 0x9F and 96 from 0xA0 to 0xFF make
  // 218. The count also keeps the loop from passing because nothing was accepted.
  EXPECT_EQ(contados, 218);
  todos += "\xE2\x84\xA6\xF0\x9F\x98\x80";  // outside WinAnsi: each written and measured as "?"
  // Sums the advances in ems at size 1 and scales once at the end. The order of the float
  // operations may differ from that in ancho_texto_fuente, hence the comparison within a few units
  // in the last place.
  float ems = 0;
  for (char32_t c : utf8::escalares(todos)) {
    const auto glifo =
        mupdf::llamar(fz_encode_character, helvetica->get(), byte_winansi(c) ? static_cast<int>(c) : '?');
    ASSERT_TRUE(glifo);
    EXPECT_GT(*glifo, 0);
    ems += mupdf::llamar(fz_advance_glyph, helvetica->get(), *glifo, 0).value();
  }
  EXPECT_FLOAT_EQ(ancho_texto_fuente(helvetica->get(), todos, 7.5f), ems * 7.5f);
  // Guards against both sides agreeing on a width of zero or nearly so.
  EXPECT_GT(ems, 100);
}

// Bytes above ASCII come out as three octal digits, so ñ, byte 0xF1, is \361. Unlike texto_pdf,
// this never switches to UTF-16: what WinAnsi lacks, tab and DEL included, becomes one "?" per
// character, not per UTF-8 byte. One expected literal is split in two so that the source does not
// contain the trigraph made of two question marks and a closing parenthesis.
TEST(TextoWinansi, WinAnsiBytesInOctalAndAQuestionMarkForTheRest) {
  const struct {
    std::string texto;
    const char* pdf;
  } casos[] = {
      {"", "()"},
      {"A\xC3\xB1o", "(A\\361o)"},
      {"\xE2\x82\xAC", "(\\200)"},                                        // euro
      {"\xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\xA6", "(\\223x\\224 \\205)"},  // curly quotes, ellipsis
      {"\xE2\x80\x93\xE2\x84\xA2\xC5\x92", "(\\226\\231\\214)"},          // en dash, trade mark, OE
      {"(a)\\", "(\\(a\\)\\\\)"},
      {"a\tb\x7F", "(a?b?)"},
      {"\xC2\x81\xC4\x80\xE2\x88\x92",
       "(??"
       "?)"},  // U+0081, U+0100, minus sign
      {"\xC2\xA0\xC3\xBF", "(\\240\\377)"},
  };
  for (const auto& c : casos) EXPECT_EQ(texto_winansi(c.texto), c.pdf) << c.texto;
}

// Compares the six entries within 0.001, so that two spellings of the same angle need not give
// bit-identical floats.
bool igual(const fz_matrix& a, const fz_matrix& b) {
  const float v[] = {a.a - b.a, a.b - b.b, a.c - b.c, a.d - b.d, a.e - b.e, a.f - b.f};
  for (float d : v)
    if (std::fabs(d) > 1e-3f) return false;
  return true;
}

std::string texto(const fz_matrix& m) { return contenido::texto_matriz(m); }

TEST(MatrizEstampa, PlacesTheUnitSquareUprightAndTurnsItAboutTheCentre) {
  // Here y grows downwards, so 20 is the top edge and 70 the bottom. The box is 100 wide and 50
  // high, and the matrix sends (0,0) to its bottom-left (10, 70) and (0,1) to its top-left (10,
  // 20), hence the -50.
  const types::RectPt r{10, 20, 110, 70};
  EXPECT_EQ(texto(matriz_estampa(r, 0, fz_identity)), "100 0 0 -50 10 70");
  // Angles are equal modulo a full turn, negatives included: -90 matches 270 and 450 matches 90.
  // Angles that are not finite count as no turn.
  const struct {
    float a, b;
  } iguales[] = {{-90, 270}, {360, 0},           {720, 0},
                 {450, 90},  {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 0}};
  for (const auto& c : iguales)
    EXPECT_TRUE(igual(matriz_estampa(r, c.a, fz_identity), matriz_estampa(r, c.b, fz_identity))) << c.a;

  // At 90 degrees the picture's top-left corner (0,1) lands at the top-right of a box 50 wide
  // and 100 high around the same centre (60, 45): turned clockwise on the screen.
  const fz_matrix m = matriz_estampa(r, 90, fz_identity);
  // Turned, the box spans x from 35 to 85 and y from -5 to 95 around (60, 45). Checking the
  // bottom-left corner as well, which lands at the top-left (35, -5), tells a clockwise turn from
  // a counter-clockwise one or a mirror image.
  const fz_point arriba_izquierda = fz_transform_point({0, 1}, m);
  const fz_point abajo_izquierda = fz_transform_point({0, 0}, m);
  EXPECT_NEAR(arriba_izquierda.x, 85, 1e-3);
  EXPECT_NEAR(arriba_izquierda.y, -5, 1e-3);
  EXPECT_NEAR(abajo_izquierda.x, 35, 1e-3);
  EXPECT_NEAR(abajo_izquierda.y, -5, 1e-3);
  // The page matrix comes last.
  const fz_matrix pagina{1, 0, 0, -1, 0, 792};
  // The flip maps y to 792 - y, so the bottom edge at 70 becomes 722 and the height turns
  // positive. Applied before the placement instead, it would flip the unit square rather than the
  // page.
  EXPECT_EQ(texto(matriz_estampa(r, 0, pagina)), "100 0 0 50 10 722");
}

// The size goes into the matrix, which is why linea_texto can write a font size of 1. The baseline
// at y 100 lands at 792 - 100 = 692, and the sign of the vertical scale changes with the flip.
TEST(MatrizTexto, SizeAndBaselineThroughThePageMatrix) {
  const types::TextoFecha t{.pagina = 0, .x = 72, .y = 100, .tamano = 12, .texto = "x"};
  EXPECT_EQ(texto(matriz_texto(t, fz_identity)), "12 0 0 -12 72 100");
  EXPECT_EQ(texto(matriz_texto(t, {1, 0, 0, -1, 0, 792})), "12 0 0 12 72 692");
}

// Stamp annotations and signature widgets take their Rect from it: the box holds every corner,
// however the matrix turns or flips them.
TEST(CajaTransformada, TheUprightBoxAroundTheCarriedCorners) {
  // Opposite corners alone would not do: in the 45 degree case the four land on (0,0), (1,1),
  // (-1,1) and (0,2), and the extremes of x come from the middle two.
  const std::array<fz_point, 4> unidad{fz_point{0, 0}, fz_point{1, 0}, fz_point{0, 1}, fz_point{1, 1}};
  const struct {
    fz_matrix m;
    fz_rect caja;
  } casos[] = {
      {fz_identity, {0, 0, 1, 1}},
      {{2, 0, 0, -3, 10, 20}, {10, 17, 12, 20}},  // flipped: y1 from the first corner
      {{0, 1, -1, 0, 5, 5}, {4, 5, 5, 6}},        // a quarter turn
      {{1, 1, -1, 1, 0, 0}, {-1, 0, 1, 2}},       // 45 degrees, scaled: the corners stick out
  };
  for (const auto& c : casos) {
    const fz_rect r = caja_transformada(c.m, unidad);
    // Exact equality holds here because the inputs are small integers, which floats represent
    // without error.
    EXPECT_EQ(std::vector<float>({r.x0, r.y0, r.x1, r.y1}),
              std::vector<float>({c.caja.x0, c.caja.y0, c.caja.x1, c.caja.y1}));
  }
}

// The leading q and closing Q keep the fill colour and font from reaching whatever follows, and
// the final newline separates the fragment from the next one.
TEST(LineaTexto, FillsTheFragmentInOrder) {
  EXPECT_EQ(linea_texto("KivHelv", {1, 0, 0, 1, 2, 3}, "A\xC3\xB1o"),
            "q 0 g BT /KivHelv 1 Tf 1 0 0 1 2 3 Tm (A\\361o) Tj ET Q\n");
}

// Objects of a small document, read back through MuPDF.
struct Documento {
  // Unwrapping with value() leaves no way to go on with a document that failed to open. The
  // objects handed out below belong to this document, so it must outlive them.
  mupdf::DocumentoPdf doc;
  explicit Documento(const std::vector<unsigned char>& bytes) : doc(mupdf::abrir_pdf(bytes).value()) {}
  mupdf::Objeto objeto(int n) { return mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc.get(), n).value(); }
  mupdf::Objeto referencia(int n) { return mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc.get(), n, 0).value(); }
  // MuPDF lends this pointer and the caller must not drop it, whereas objeto and referencia return
  // owning wrappers.
  pdf_obj* pagina(int i) { return mupdf::llamar(pdf_lookup_page_obj, doc.get(), i).value(); }
};

std::string datos(pdf_obj* flujo) {
  auto b = mupdf::llamar<mupdf::Buffer>(pdf_load_stream, flujo).value();
  unsigned char* p = nullptr;
  // The storage pointer belongs to the buffer, so the bytes are copied out while b is alive. The
  // explicit length keeps zero bytes.
  const std::size_t n = fz_buffer_storage(ctx(), b.get(), &p);
  return std::string(reinterpret_cast<char*>(p), n);
}

TEST(AgregarRecurso, TakesTheFirstFreeNameAndLeavesSharedDictionariesAlone) {
  pruebas::ObjetosPdf o;
  // Numbers are reserved first because the pages name the tree as parent and the tree names the
  // pages as kids, so neither could be written without knowing the other's number.
  const int catalogo = o.reservar(), arbol = o.reservar();
  const int imagen = o.agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");
  // Both KivFirma0 and KivFirma0_2 are taken, which forces the search on to KivFirma0_3.
  const int compartido =
      o.agregar("<< /KivFirma0 " + std::to_string(imagen) + " 0 R /KivFirma0_2 " + std::to_string(imagen) + " 0 R >>");
  const int recursos = o.agregar("<< /XObject " + std::to_string(compartido) + " 0 R >>");
  const int p1 = o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 100 100] >>");
  const int p2 = o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                           " 0 R /MediaBox [0 0 100 100] /Resources " + std::to_string(recursos) + " 0 R >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(p1) + " 0 R " + std::to_string(p2) +
                       " 0 R] /Count 2 /Resources " + std::to_string(recursos) + " 0 R >>");
  Documento d(o.escribir("/Root " + std::to_string(catalogo) + " 0 R"));

  // The order makes the second pass a check on the first: had page 0 written into the shared
  // dictionary, page 1 would find KivFirma0_3 taken and get another name.
  for (int i : {0, 1}) {  // inherited from the tree, and the page's own shared one
    pdf_obj* pagina = d.pagina(i);
    auto propios = recursos_pagina(d.doc.get(), pagina);
    ASSERT_TRUE(propios);
    auto nuevo = mupdf::objeto_de_texto(d.doc.get(), "<< /Otra true >>").value();
    auto nombre = agregar_recurso(d.doc.get(), propios->get(), PDF_NAME(XObject), "KivFirma0", nuevo.get());
    ASSERT_TRUE(nombre) << nombre.error().mensaje();
    EXPECT_EQ(*nombre, "KivFirma0_3");
    EXPECT_EQ(pdf_dict_len(ctx(), d.objeto(compartido).get()), 2) << "the shared XObject dictionary changed";
    EXPECT_EQ(pdf_dict_len(ctx(), d.objeto(recursos).get()), 1);
    pdf_obj* xobject = pdf_dict_get(ctx(), propios->get(), PDF_NAME(XObject));
    // The copy holds the two old entries and the new one. The old ones stay references, so the
    // image itself is not duplicated.
    EXPECT_EQ(pdf_dict_len(ctx(), xobject), 3);
    EXPECT_TRUE(pdf_is_indirect(ctx(), pdf_dict_gets(ctx(), xobject, "KivFirma0")));
  }
  auto propios = recursos_pagina(d.doc.get(), d.pagina(0));
  // The image's reference serves only for its object number, and its not being a font does not
  // matter here.
  auto nombre = agregar_recurso(d.doc.get(), propios->get(), PDF_NAME(Font), "KivHelv", d.referencia(imagen).get());
  ASSERT_TRUE(nombre);
  EXPECT_EQ(*nombre, "KivHelv") << "a missing category starts empty";
  EXPECT_EQ(pdf_to_num(ctx(), pdf_dict_gets(ctx(), pdf_dict_get(ctx(), propios->get(), PDF_NAME(Font)), "KivHelv")),
            imagen)
      << "an indirect object is stored as the same reference";
}

// An XObject entry holding the number 5 cannot take a new name. Getting the page's resources still
// succeeds, and the error, case Internal, comes only when agregar_recurso reaches that category.
TEST(AgregarRecurso, AResourcesEntryThatIsNotADictionaryFails) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar();
  const int p = o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                          " 0 R /MediaBox [0 0 10 10] /Resources << /XObject 5 >> >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(p) + " 0 R] /Count 1 >>");
  Documento d(o.escribir("/Root " + std::to_string(catalogo) + " 0 R"));
  auto propios = recursos_pagina(d.doc.get(), d.pagina(0));
  ASSERT_TRUE(propios);
  auto nombre = agregar_recurso(d.doc.get(), propios->get(), PDF_NAME(XObject), "KivFirma0", d.pagina(0));
  ASSERT_FALSE(nombre);
  EXPECT_EQ(nombre.error().caso(), EngineError::Caso::Internal);
}

// A one-page document whose Contents entry is `contents` (streams given by their data).
struct Contenido {
  std::vector<unsigned char> bytes;
  // Object numbers of the streams, in content order, so that tests can recognise them after the
  // page changes.
  std::vector<int> flujos;
};

// Several streams need arreglo to be true, because a lone Contents value can hold only one
// reference. No streams and no array leaves the key out altogether, while no streams with an array
// gives an empty one.
Contenido pagina_con(const std::vector<std::string>& flujos, bool arreglo) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar();
  Contenido c;
  std::string entrada;
  for (const auto& f : flujos) {
    c.flujos.push_back(o.agregar_flujo("", f));
    entrada += std::to_string(c.flujos.back()) + " 0 R ";
  }
  if (arreglo) entrada = "[" + entrada + "]";
  const std::string contents = flujos.empty() && !arreglo ? "" : " /Contents " + entrada;
  const int p =
      o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 10 10]" + contents + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(p) + " 0 R] /Count 1 >>");
  c.bytes = o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
  return c;
}

// The page's Contents: its streams' object numbers for the old ones and data for the new ones.
std::vector<std::string> forma(Documento& d, const std::vector<int>& viejos) {
  std::vector<std::string> salida;
  pdf_obj* contents = pdf_dict_get(ctx(), d.pagina(0), PDF_NAME(Contents));
  EXPECT_TRUE(pdf_is_array(ctx(), contents));
  for (int i = 0; i < pdf_array_len(ctx(), contents); ++i) {
    pdf_obj* f = pdf_array_get(ctx(), contents, i);
    const int n = pdf_to_num(ctx(), f);
    salida.push_back(std::ranges::find(viejos, n) != viejos.end() ? "#" + std::to_string(n) : datos(f));
  }
  return salida;
}

// The old streams stay between a leading q and a trailing Q, whether Contents was absent, a single
// reference or an array. In the last case a plain search for letters would count the q in the
// string, those in the comment and the Q bytes of the image data, and would add operators that the
// page does not need.
TEST(AgregarContenido, BracketsTheOldContentAndAppendsTheNew) {
  const struct {
    std::vector<std::string> flujos;
    bool arreglo;
    std::vector<std::string> esperado;  // "#n": old stream n
  } casos[] = {
      {{}, false, {"q\n", "Q\nX"}},
      {{"0 0 1 1 re f"}, false, {"q\n", "#1", "Q\nX"}},
      {{"0 0 1 1 re f", "q Q"}, true, {"q\n", "#1", "#2", "Q\nX"}},
      // Strings, comments and inline images hold no operators.
      {{"BT (q) Tj ET % q q\n(\\) Q) Tj", "BI /W 2 /H 1 /BPC 8 /CS /G ID QQ\nEI"}, true, {"q\n", "#1", "#2", "Q\nX"}},
  };
  for (const auto& c : casos) {
    const auto f = pagina_con(c.flujos, c.arreglo);
    Documento d(f.bytes);
    ASSERT_TRUE(agregar_contenido(d.doc.get(), d.pagina(0), "X"));
    std::vector<std::string> esperado;
    for (auto e : c.esperado) {
      // The table numbers streams from 1 by position, and this turns "#1" into the real object
      // number, known only once the document is built.
      if (e.starts_with('#')) e = "#" + std::to_string(f.flujos.at(std::stoi(e.substr(1)) - 1));
      esperado.push_back(e);
    }
    EXPECT_EQ(forma(d, f.flujos), esperado) << c.flujos.size();
  }
}

// The q's pushed in front are one plus the deepest shortfall met while reading, and the Q's at the
// end close whatever is then open. For "Q Q" followed by "q q q" the depth falls to -2, so three
// q's go in front. The net change is +1, which leaves four open and needs four Q's. The net alone
// would miss the early shortfall.
TEST(AgregarContenido, UnbalancedOldContentStillLeavesTheNewContentIsolated) {
  const struct {
    std::vector<std::string> flujos;
    std::string antes, despues;
  } casos[] = {
      // A q left open after a cm: one more Q closes it.
      {{"q 2 0 0 2 0 0 cm 0 0 1 1 re f"}, "q\n", "Q\nQ\nX"},
      // One Q too many: it would pop the bracket's q, so two are pushed.
      {{"q 0 0 1 1 re f Q Q 3 0 0 3 0 0 cm"}, "q\nq\n", "Q\nX"},
      // Counted across streams in order.
      {{"Q Q", "q q q"}, "q\nq\nq\n", "Q\nQ\nQ\nQ\nX"},
  };
  for (const auto& c : casos) {
    const auto f = pagina_con(c.flujos, true);
    Documento d(f.bytes);
    ASSERT_TRUE(agregar_contenido(d.doc.get(), d.pagina(0), "X"));
    const auto partes = forma(d, f.flujos);
    EXPECT_EQ(partes.front(), c.antes) << c.flujos.front();
    EXPECT_EQ(partes.back(), c.despues) << c.flujos.front();
  }
}

// The second call treats the first call's streams as old content. They already balance, so one
// more pair is enough, and A ends up inside it, unable to change the state in which B is drawn.
TEST(AgregarContenido, TwoCallsNestThePairs) {
  const auto f = pagina_con({"0 0 1 1 re f"}, false);
  Documento d(f.bytes);
  ASSERT_TRUE(agregar_contenido(d.doc.get(), d.pagina(0), "A"));
  ASSERT_TRUE(agregar_contenido(d.doc.get(), d.pagina(0), "B"));
  const std::string viejo = "#" + std::to_string(f.flujos.at(0));
  EXPECT_EQ(forma(d, f.flujos), (std::vector<std::string>{"q\n", "q\n", viejo, "Q\nA", "Q\nB"}));
}

TEST(ObjetoDeTexto, ParsesOneObjectAndRefusesWhatIsNotOne) {
  Documento d(pruebas::pdf_simple());
  auto fuente = mupdf::objeto_de_texto(d.doc.get(), kFuenteHelvetica);
  ASSERT_TRUE(fuente);
  // Pins the exact length of the constant, so an edit to that font text must be matched here.
  EXPECT_EQ(kFuenteHelvetica.size(), 81u);
  EXPECT_STREQ(pdf_to_name(ctx(), pdf_dict_get(ctx(), fuente->get(), PDF_NAME(BaseFont))), "Helvetica");
  auto ref = mupdf::objeto_de_texto(d.doc.get(), "<< /P 1 0 R /R [0 1.5 (a)] >>");
  ASSERT_TRUE(ref);
  // The reference is kept as written instead of being replaced by the object it points to.
  EXPECT_TRUE(pdf_is_indirect(ctx(), pdf_dict_get(ctx(), ref->get(), PDF_NAME(P))));
  // An unclosed dictionary, an unclosed array and a closing mark with no opening must each give an
  // error, not a partial object.
  for (const char* malo : {"<< /A", "[1 2", ">>"}) EXPECT_FALSE(mupdf::objeto_de_texto(d.doc.get(), malo)) << malo;
}

}  // namespace
}  // namespace kiv_pdf_core::contenido
