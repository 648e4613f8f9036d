/*
 * Checks the PDF to Word conversion at two depths. The lower tests build small PDFs in memory, run
 * their pages through `construir` and search the builder's body XML, section size and pictures.
 * The package tests call pdf_a_word, which writes into a temporary folder, and let unzip, zipinfo,
 * xmllint, python-docx and LibreOffice read the result, so those programs must be installed.
 * Escaping, font names and ZIP headers are tested straight from tables. Expected XML is matched as
 * exact text, so a new attribute order or spacing in the writer fails here.
 */
#include "kiv_pdf_core/convertir/docx.hpp"

#include "kiv_pdf_core/convertir/convertir.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/fuentes.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace kiv_pdf_core::convertir::docx {
namespace {

namespace fs = std::filesystem;
using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;

types::DatosDocumento datos(const std::vector<unsigned char>& pdf) {
  types::DatosDocumento d;
  d.bytes = types::BytesCompartidos(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  return d;
}

// A progress callback that lets the conversion run to its end: true means go on. `cortar_al_final`
// below gives the other answer, where false cancels.
convertir::Progreso siempre() {
  return [](std::uint32_t, std::uint32_t) { return true; };
}

// The builder after appending every page of `pdf`.
Docx construir(const std::vector<unsigned char>& pdf) {
  auto doc = mupdf::abrir_pdf(pdf);
  // The helper returns a value, and gtest's ASSERT macros need a void function, so a PDF that does
  // not open ends the whole test program.
  if (!doc) std::abort();
  Docx d = Docx::nuevo("");
  const int n = *mupdf::llamar(fz_count_pages, &(*doc)->super);
  for (int i = 0; i < n; ++i) {
    auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, i);
    if (!pagina || !escribir_pagina_docx(d, pagina->get())) std::abort();
  }
  return d;
}

// An image XObject of w x h samples of one value each ("/DeviceRGB" or "/DeviceGray"), or an
// image mask.
int imagen(pruebas::ConstructorPdf& c, int w, int h, std::string_view espacio) {
  const bool mascara = espacio == "mascara";
  const int n = mascara ? 0 : espacio == "/DeviceRGB" ? 3 : 1;
  // A mask packs eight pixels a byte and pads each row to a whole byte: 16 x 16 needs 2 x 16 = 32
  // bytes. RGB takes three bytes a pixel, so 800 x 600 needs 1,440,000.
  const std::size_t largo = mascara ? std::size_t((w + 7) / 8) * h : std::size_t(w) * h * n;
  std::string muestras(largo, '\x80');
  const std::string dic = "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                          std::to_string(h) +
                          (mascara ? " /ImageMask true /BitsPerComponent 1"
                                   : " /ColorSpace " + std::string(espacio) + " /BitsPerComponent 8");
  return c.objetos().agregar_flujo(dic, muestras);
}

// Tab stays, line breaks become a space, and other control characters, U+FFFE and U+FFFF vanish,
// since XML 1.0 has no place for them. In these rows broken UTF-8 gives one U+FFFD a byte: the
// encoded surrogate ED A0 80 gives three.
TEST(WordXml, Escaping) {
  // Some literals are split in two because a hex escape swallows the hex digits after it: `\x1Fb`
  // would be one escape. The explicit length 4 counts a, 01, 1F and b.
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
      {"l'eau >", "l'eau &gt;"},
      {"x\ty", "x\ty"},
      {"a\nb\rc", "a b c"},
      {std::string("a\x01\x1F"
                   "b",
                   4),
       "ab"},
      {"\uFFFE\uFFFF\u00E9", "\u00E9"},
      // Ill-formed UTF-8: a Latin-1 byte, a cut sequence, an overlong form, an encoded surrogate.
      {"Caf\xE9", "Caf\uFFFD"},
      {"\xC3", "\uFFFD"},
      {"a\xC0\xAF"
       "b",
       "a\uFFFD\uFFFDb"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\U0001F600\u05E9\u6F22", "\U0001F600\u05E9\u6F22"},
  };
  for (const auto& c : casos) EXPECT_EQ(escapar_xml(c.entrada), c.salida) << c.entrada;
}

// Latin-1 gives each byte a character, so FF FE comes out as two letters and not as an error. The
// length settles a broken ending: 30 letters and C3 make 31 bytes and lose the C3, while NN and C3
// make 3 and keep it.
TEST(WordFonts, NameBytesReadAsUtf8ElseLatin1) {
  const std::string utf8_largo = std::string(29, 'N') + "\u00E9";  // 31 bytes, the last character whole
  struct Caso {
    std::string crudo, texto;
  } casos[] = {
      {"Caf\xE9Sans", "Caf\u00E9Sans"},
      {"Caf\xC3\xA9Sans", "Caf\u00E9Sans"},
      {"\xFF\xFE", "\u00FF\u00FE"},
      {"Helvetica", "Helvetica"},
      {utf8_largo, utf8_largo},
      // MuPDF keeps 31 bytes: a UTF-8 name cut inside its last character loses that character only.
      {std::string(30, 'N') + "\xC3", std::string(30, 'N')},
      // The same bytes in a shorter name are not a cut: Latin-1.
      {"NN\xC3", "NN\u00C3"},
  };
  for (const auto& c : casos) EXPECT_EQ(nombre_de_fuente(c.crudo), c.texto) << c.crudo;
}

// A subset prefix is six capitals and a plus; seven letters or small ones belong to the name.
// `ABCDEF+` stays whole, as cutting it would leave no name. The style goes from the hyphen or
// comma onward, so TimesNewRomanPS-ItalicMT keeps its PS.
TEST(WordFonts, NamesLoseSubsetPrefixAndStyleSuffix) {
  struct Caso {
    std::string completo, limpio;
  } casos[] = {
      {"ABCDEF+Arial-BoldMT", "Arial"}, {"TimesNewRomanPS-ItalicMT", "TimesNewRomanPS"},
      {"Calibri,Bold", "Calibri"},      {"Helvetica", "Helvetica"},
      {"ABCDEFG+X", "ABCDEFG+X"},       {"abcdef+Y", "abcdef+Y"},
      {"ABCDEF+", "ABCDEF+"},           {"  Fuente  ", "Fuente"},
  };
  for (const auto& c : casos) EXPECT_EQ(nombre_limpio(c.completo), c.limpio) << c.completo;
}

// Word measures pages in twentieths of a point, so 612 x 792 gives 12240 x 15840. Near A4 the size
// snaps: 842 x 595 would be 16840 x 11900 and becomes 16838 x 11906. Sides are held between 2880
// and 31680, so 100 points (2000) rise to 2880 and 2000 points (40000) fall to 31680. A square
// page counts as portrait.
TEST(WordSection, FirstPageSetsSnappedAndClampedSize) {
  struct Caso {
    double ancho, alto;
    std::int64_t w, h;
    bool apaisada;
  } casos[] = {
      {595.3, 841.9, 11906, 16838, false}, {842, 595, 16838, 11906, true},   {612, 792, 12240, 15840, false},
      {792, 612, 15840, 12240, true},      {612, 1008, 12240, 20160, false}, {100, 100, 2880, 2880, false},
      {2000, 300, 31680, 6000, true},      {300.4, 400, 6008, 8000, false},
  };
  for (const auto& c : casos) {
    pruebas::ConstructorPdf pdf;
    pdf.pagina({.ancho = c.ancho, .alto = c.alto});
    pdf.pagina({.ancho = 842, .alto = 595});  // later pages never change the section
    const Docx d = construir(pdf.bytes());
    EXPECT_EQ(d.ancho, c.w) << c.ancho << "x" << c.alto;
    EXPECT_EQ(d.alto, c.h) << c.ancho << "x" << c.alto;
    EXPECT_EQ(documento_xml(d).find("w:orient=\"landscape\"") != std::string::npos, c.apaisada);
    // Both pages are blank, so the break is the one trace the second leaves in the body.
    EXPECT_NE(d.cuerpo.find("<w:br w:type=\"page\"/>"), std::string::npos);
  }
}

// Lines of one block flow into one paragraph: hyphenated words rejoined, a space where neither
// side has one.
TEST(WordBody, LinesOfABlockJoin) {
  // The hyphen goes when a small letter follows, as in infor- and mation, and stays before a
  // capital, as in Semi- and Final. `fin ` brings its own blank, so no second one is added.
  struct Caso {
    std::string primera, segunda, texto;
  } casos[] = {
      {"infor-", "mation", "information"},
      {"end", "Next", "end Next"},
      {"Semi-", "Final", "Semi-Final"},
      {"fin ", "luego", "fin luego"},
  };
  for (const auto& c : casos) {
    pruebas::ConstructorPdf pdf;
    // Same left edge and baselines 14 points apart: near enough for both strings to fall into one
    // block, which the test depends on.
    pdf.pagina({.textos = {{72, 700, c.primera}, {72, 686, c.segunda}}});
    const Docx d = construir(pdf.bytes());
    EXPECT_NE(d.cuerpo.find(">" + c.texto + "</w:t>"), std::string::npos) << d.cuerpo;
    EXPECT_EQ(d.cuerpo.find("<w:p>", d.cuerpo.find("<w:p>") + 1), std::string::npos) << "one paragraph: " << d.cuerpo;
  }
}

// w:sz counts half points: 12 gives 24, and 10.25 gives 20.5, rounded to 21. The style suffix
// leaves the family name and becomes w:b or w:i, so Helvetica-Bold is written as bold Helvetica.
// Black text carries no w:color. The first two rows match the full property list, which also
// proves that nothing else is written.
TEST(WordBody, RunsCarryFontStyleColourAndSize) {
  struct Caso {
    pruebas::Texto texto;
    std::string propiedades;
  } casos[] = {
      {{72, 700, "Normal", 12},
       "<w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\" w:cs=\"Helvetica\"/><w:sz w:val=\"24\"/><w:szCs "
       "w:val=\"24\"/></w:rPr>"},
      {{72, 700, "Rojo", 10.25, "Helvetica-Bold", std::array<double, 3>{1, 0, 0}},
       "<w:rPr><w:rFonts w:ascii=\"Helvetica\" w:hAnsi=\"Helvetica\" w:cs=\"Helvetica\"/><w:b/><w:color "
       "w:val=\"FF0000\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>"},
      {{72, 700, "Cursiva", 9, "Times-Italic"}, "<w:i/><w:sz w:val=\"18\"/>"},
      {{72, 700, "Ambas", 20, "Courier-BoldOblique", std::array<double, 3>{0, 0, 1}},
       "<w:b/><w:i/><w:color w:val=\"0000FF\"/><w:sz w:val=\"40\"/>"},
  };
  for (const auto& c : casos) {
    pruebas::ConstructorPdf pdf;
    pdf.pagina({.textos = {c.texto}});
    const Docx d = construir(pdf.bytes());
    EXPECT_NE(d.cuerpo.find(c.propiedades), std::string::npos) << d.cuerpo;
  }
}

// A body with no content still gets one empty paragraph ahead of the section properties, added by
// documento_xml and not by the builder. Breaks stand between pages, so two empty pages give one,
// and a line of blanks leaves nothing behind.
TEST(WordBody, EmptyPagesGiveOnlyBreaksAndAnEmptyBodyParagraph) {
  EXPECT_NE(documento_xml(construir(pruebas::pdf_arbol({.paginas = 1}))).find("<w:body><w:p/><w:sectPr>"),
            std::string::npos);
  const Docx dos = construir(pruebas::pdf_arbol({.paginas = 2}));
  EXPECT_EQ(dos.cuerpo, "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>");
  pruebas::ConstructorPdf espacios;
  espacios.pagina({.textos = {{72, 700, "    "}}});
  EXPECT_EQ(construir(espacios.bytes()).cuerpo, "");
}

// Small pictures stay PNG, large ones become JPEG; masks and gray pictures are drawn in gray;
// pictures are numbered across the document.
TEST(WordBody, PicturesByKindAndSize) {
  pruebas::ConstructorPdf pdf;
  const int rgb_chica = imagen(pdf, 800, 600, "/DeviceRGB");
  const int rgb_grande = imagen(pdf, 3000, 2000, "/DeviceRGB");
  const int gris = imagen(pdf, 40, 40, "/DeviceGray");
  const int mascara = imagen(pdf, 16, 16, "mascara");
  pdf.pagina({.imagenes = {{rgb_chica, 50, 500, 300, 200}, {rgb_grande, 50, 50, 500, 333.3}}});
  // The last picture is drawn 0.3 points wide and is left out, which is why five drawings give
  // four pictures.
  pdf.pagina({.imagenes = {{gris, 50, 500, 100, 100}, {mascara, 50, 300, 100, 100}, {gris, 50, 50, 0.3, 100}}});
  const Docx d = construir(pdf.bytes());
  ASSERT_EQ(d.imagenes.size(), 4u);
  EXPECT_EQ(d.imagenes[0].extension, "png");
  EXPECT_EQ(d.imagenes[1].extension, "jpg");
  EXPECT_EQ(d.imagenes[2].extension, "png");
  EXPECT_EQ(d.imagenes[3].extension, "png");
  for (int n = 1; n <= 4; ++n)
    EXPECT_NE(d.cuerpo.find("r:embed=\"rIdImagen" + std::to_string(n) + "\""), std::string::npos);
  // The extent is the size drawn on the page, not the pixel size: at 12700 units a point, 300 x
  // 200 points give 3810000 x 2540000.
  EXPECT_NE(d.cuerpo.find("<wp:extent cx=\"3810000\" cy=\"2540000\"/>"), std::string::npos);
  // The JPEG is resampled to 200 dpi at its shown size: 1389 x 926.
  const auto& jpg = d.imagenes[1].bytes;
  // FF C0 opens the frame header of a baseline JPEG. Two bytes of length and one of precision
  // follow the marker, so the height is at 5 and 6 and the width at 7 and 8, high byte first. 500
  // points at 200 dpi are 500 / 72 * 200 = 1388.9, and 333.3 points give 925.8.
  const std::uint8_t marca[] = {0xFF, 0xC0};
  const auto sof = std::search(jpg.begin(), jpg.end(), std::begin(marca), std::end(marca));
  ASSERT_NE(sof, jpg.end());
  EXPECT_EQ((sof[5] << 8 | sof[6]), 926);
  EXPECT_EQ((sof[7] << 8 | sof[8]), 1389);
}

// Reads a little-endian number, as ZIP stores them. `at` throws past the end, so a truncated
// package fails the test. The top byte is widened first because shifting an int by 24 could reach
// its sign bit.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t p) {
  return b.at(p) | b.at(p + 1) << 8 | b.at(p + 2) << 16 | std::uint32_t(b.at(p + 3)) << 24;
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t p) {
  return static_cast<std::uint16_t>(b.at(p) | b.at(p + 1) << 8);
}

// A document of styled text, a picture and a title: its package passes unzip, zipinfo and
// xmllint, and python-docx reads the paragraphs and their runs back.
TEST(WordPackage, PassesOutsideCheckersAndReadsBack) {
  CarpetaTemporal carpeta;
  pruebas::ConstructorPdf pdf;
  const int foto = imagen(pdf, 64, 64, "/DeviceRGB");
  pdf.titulo("  Informe anual  ");
  pdf.pagina({.textos = {{72, 700, "Primera linea", 14, "Helvetica-Bold", std::array<double, 3>{1, 0, 0}},
                         {72, 500, "Segunda & <ultima>", 11, "Times-Italic"}},
              .imagenes = {{foto, 72, 100, 64, 64}}});
  // A landscape page after a portrait one: the section must keep the size of the first.
  pdf.pagina({.ancho = 842, .alto = 595, .textos = {{72, 300, "Otra pagina", 12}}});
  const auto destino = carpeta / "salida.docx";
  ASSERT_TRUE(convertir::pdf_a_word(datos(pdf.bytes()), destino, siempre()));

  EXPECT_EQ(correr("unzip -tq " + comillas(destino)).estado, 0);
  const auto lista = correr("zipinfo " + comillas(destino));
  // The parts must stand in this order. The search for each name starts where the last was found,
  // so a swapped pair fails.
  const std::string orden[] = {"[Content_Types].xml",          "_rels/.rels",       "word/document.xml",
                               "word/_rels/document.xml.rels", "docProps/core.xml", "word/media/imagen1.png"};
  std::size_t desde = 0;
  for (const auto& nombre : orden) {
    const auto en = lista.salida.find(nombre, desde);
    ASSERT_NE(en, std::string::npos) << nombre << "\n" << lista.salida;
    // The row up to the name, which holds permissions, method and date.
    const auto linea = lista.salida.substr(lista.salida.rfind('\n', en) + 1, en - lista.salida.rfind('\n', en) - 1);
    EXPECT_TRUE(linea.starts_with("-rw-r--r--")) << linea;
    // The PNG, compressed already, is stored, and the XML parts are deflated. 1 January 1980 is
    // the earliest date a ZIP entry can hold, so entries do not show when the conversion ran.
    EXPECT_NE(linea.find(nombre.ends_with(".png") ? " stor 80-Jan-01 00:00 " : " defN 80-Jan-01 00:00 "),
              std::string::npos)
        << linea;
    desde = en;
  }
  // unzip takes names as patterns where `[` opens a set; `[[]` is a set holding just that bracket.
  for (const char* parte : {"[[]Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                            "docProps/core.xml"})
    EXPECT_EQ(correr("unzip -p " + comillas(destino) + " '" + parte + "' | xmllint --noout -").estado, 0) << parte;

  // The central directory points at each local header, the first at 0.
  const auto b = pruebas::leer(destino);
  // The end record takes 22 bytes when the archive has no comment. At 8 it holds the number of
  // entries, here five XML parts and a picture, and at 16 the offset of the central directory.
  const std::size_t fin = b.size() - 22;
  ASSERT_EQ(u32(b, fin), 0x06054B50u);
  EXPECT_EQ(u16(b, fin + 8), 6);
  std::size_t c = u32(b, fin + 16);
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(u32(b, c), 0x02014B50u);
    const std::uint32_t local = u32(b, c + 42);
    if (i == 0) EXPECT_EQ(local, 0u);
    EXPECT_EQ(u32(b, local), 0x04034B50u);
    EXPECT_EQ(u32(b, local + 14), u32(b, c + 16));  // same CRC in both headers
    // An entry is 46 fixed bytes and its name, whose length stands at 28. Extra field and comment
    // are not added in, so the writer must leave both empty or the next signature check fails.
    c += 46 + u16(b, c + 28);
  }

  // The script prints one line for each paragraph with text, taking the font properties from its
  // first run. The fallback for the width divides by 635, the EMU in a twentieth of a point.
  const auto script = carpeta.archivo("leer.py", [] {
    const std::string s =
        "import sys, docx\n"
        "d = docx.Document(sys.argv[1])\n"
        "print('TITULO', repr(d.core_properties.title))\n"
        "s = d.sections[0]\n"
        "print('SECCION', s.page_width.twips if hasattr(s.page_width, 'twips') else int(s.page_width / 635), "
        "int(s.orientation))\n"
        "for p in d.paragraphs:\n"
        "  if p.text.strip():\n"
        "    r = p.runs[0]\n"
        "    print('P', repr(p.text), r.bold, r.italic, r.font.size.pt, r.font.name, r.font.color.rgb if "
        "r.font.color.type else None)\n";
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }());
  // Debian's interpreter, which the python3-docx package serves.
  const auto leido = correr("/usr/bin/python3 " + comillas(script) + " " + comillas(destino));
  ASSERT_EQ(leido.estado, 0) << leido.salida;
  EXPECT_NE(leido.salida.find("TITULO 'Informe anual'"), std::string::npos) << leido.salida;
  EXPECT_NE(leido.salida.find("SECCION 12240 0"), std::string::npos) << leido.salida;
  // None means the run does not mention the property: italic is absent here, not written as off.
  EXPECT_NE(leido.salida.find("P 'Primera linea' True None 14.0 Helvetica FF0000"), std::string::npos) << leido.salida;
  EXPECT_NE(leido.salida.find("P 'Segunda & <ultima>' None True 11.0 Times None"), std::string::npos) << leido.salida;
  EXPECT_NE(leido.salida.find("P 'Otra pagina' None None 12.0 Helvetica None"), std::string::npos) << leido.salida;
  EXPECT_LT(leido.salida.find("Primera"), leido.salida.find("Segunda"));
}

// A PDF of one page whose runs use fonts of the given raw BaseFont names (one line each, "Hola")
// and, with `unicode`, a line in a font whose ToUnicode gives those characters (one per code from
// "A"), titled `titulo`.
struct CasoPaquete {
  std::string nombre{};
  std::vector<std::string> fuentes{};  // raw PDF names, #xx escapes as written
  std::u16string unicode{};
  std::string titulo{};                 // UTF-8; none when empty
  std::vector<std::string> esperado{};  // lines the reader prints: "P font|text" and "TITULO text"
  bool libreoffice = false;
};

// Writes fonts and content stream by hand, to control the raw BaseFont names and the ToUnicode
// map. Lines go down from 700 in steps of 40 points, far enough apart for each to become a
// paragraph, with the Unicode line last.
std::vector<unsigned char> pdf_de_caso(const CasoPaquete& caso) {
  pruebas::ConstructorPdf pdf;
  std::string recursos, contenido = "BT ";
  double y = 700;
  for (std::size_t i = 0; i < caso.fuentes.size(); ++i, y -= 40) {
    const int f = pdf.objetos().agregar("<< /Type /Font /Subtype /Type1 /BaseFont /" + caso.fuentes[i] +
                                        " /Encoding /WinAnsiEncoding >>");
    recursos += " /H" + std::to_string(i) + " " + std::to_string(f) + " 0 R";
    contenido += "/H" + std::to_string(i) + " 12 Tf 1 0 0 1 72 " + std::to_string(int(y)) + " Tm (Hola) Tj ";
  }
  if (!caso.unicode.empty()) {
    std::vector<std::pair<std::uint32_t, std::u16string>> mapas;
    std::string codigos;
    for (std::size_t i = 0; i < caso.unicode.size(); ++i) {
      mapas.push_back({std::uint32_t('A' + i), std::u16string(1, caso.unicode[i])});
      // Codes start at `A`, away from the parentheses that delimit a PDF string. The 17 units used
      // below end at `Q`; a 28th would be the backslash, which needs escaping.
      codigos += static_cast<char>('A' + i);
    }
    const int cmap = pdf.objetos().agregar_flujo("", pruebas::cmap_to_unicode(mapas, 1));
    const int f = pdf.objetos().agregar(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
        std::to_string(cmap) + " 0 R >>");
    recursos += " /U " + std::to_string(f) + " 0 R";
    contenido += "/U 12 Tf 1 0 0 1 72 " + std::to_string(int(y)) + " Tm (" + codigos + ") Tj ";
  }
  pdf.pagina({.contenido = contenido + "ET", .fuentes = recursos});
  if (!caso.titulo.empty()) pdf.titulo(caso.titulo);
  return pdf.bytes();
}

// Every package of odd names, bytes and scripts is one that XML and Word readers open: each
// XML part passes xmllint, python-docx reads the text, fonts and the whole title, and (for one
// of them, LibreOffice being slow) LibreOffice converts it.
TEST(WordPackage, OddNamesTextsAndTitlesGiveWellFormedPackages) {
  const std::string e600 = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "\u00E9";
    return s;
  }();
  // In the font names, E9 alone and FF are read as Latin-1, C3 A9 as UTF-8, and the control byte
  // 01 disappears. The `!` that ends the Unicode text proves that what follows the dropped
  // characters survives. In the last title the blanks go from the ends and the control characters
  // from inside, which leaves Informe.
  const CasoPaquete casos[] = {
      {.nombre = "Latin-1 and UTF-8 font names",
       .fuentes = {"Caf#E9Sans", "Caf#C3#A9Serif", "Ra#FFro", "Con#01Control"},
       .esperado = {"P Caf\u00E9Sans|Hola", "P Caf\u00E9Serif|Hola", "P Ra\u00FFro|Hola", "P ConControl|Hola",
                    "TITULO "}},
      {.nombre = "right-to-left, CJK and control characters",
       .fuentes = {"Helvetica"},
       .unicode = u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u6F22\u5B57\u0001\u000B\uFFFE!",
       .titulo = "\u05E9\u05DC\u05D5\u05DD \u6F22\u5B57",
       .esperado = {"P Helvetica|Hola",
                    "P Helvetica|\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u6F22\u5B57!",
                    "TITULO \u05E9\u05DC\u05D5\u05DD \u6F22\u5B57"},
       .libreoffice = true},
      {.nombre = "a 600-character accented title",
       .fuentes = {"Helvetica"},
       .titulo = e600,
       .esperado = {"TITULO " + e600}},
      {.nombre = "a title of control characters between Unicode blanks",
       .fuentes = {"Helvetica"},
       .titulo = "\u3000\u00A0Inf\u0001or\u000Bme\u2003 ",
       .esperado = {"TITULO Informe"}},
  };
  CarpetaTemporal carpeta;
  const auto script = carpeta.archivo("leer.py", [] {
    const std::string s =
        "import sys, docx\n"
        "d = docx.Document(sys.argv[1])\n"
        "out = ['TITULO ' + (d.core_properties.title or '')]\n"
        "for p in d.paragraphs:\n"
        "  if p.text.strip():\n"
        "    out.append('P ' + (p.runs[0].font.name or '') + '|' + p.text)\n"
        "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode('utf-8'))\n";
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }());
  int numero = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const auto destino = carpeta / ("caso" + std::to_string(++numero) + ".docx");
    ASSERT_TRUE(convertir::pdf_a_word(datos(pdf_de_caso(caso)), destino, siempre()));
    const auto partes = correr("unzip -Z1 " + comillas(destino), pruebas::Errores::Descartados);
    ASSERT_EQ(partes.estado, 0);
    std::istringstream lista(partes.salida);
    int xml = 0;
    for (std::string parte; std::getline(lista, parte);) {
      if (!parte.ends_with(".xml") && !parte.ends_with(".rels")) continue;
      ++xml;
      const std::string patron = parte.starts_with("[") ? "[[]" + parte.substr(1) : parte;
      const auto hecho = correr("unzip -p " + comillas(destino) + " '" + patron + "' | xmllint --noout -");
      // xmllint can warn and still exit with 0, so silence is required too.
      EXPECT_TRUE(hecho.estado == 0 && hecho.salida.empty()) << parte << ": " << hecho.salida;
    }
    // Content types, two relationship files, document and core properties. The count also catches
    // a loop that checked nothing.
    EXPECT_EQ(xml, 5);
    const auto leido = correr("/usr/bin/python3 " + comillas(script) + " " + comillas(destino));
    EXPECT_EQ(leido.estado, 0) << leido.salida;
    if (leido.estado != 0) continue;
    // A newline on both sides makes each match a whole line; the one put in front serves the first
    // line of the output.
    for (const auto& linea : caso.esperado)
      EXPECT_NE(("\n" + leido.salida).find("\n" + linea + "\n"), std::string::npos) << linea << "\nread:\n"
                                                                                    << leido.salida;
    if (!caso.libreoffice) continue;
    // A profile of its own keeps LibreOffice apart from the user's settings and from an instance
    // already running.
    const auto perfil = carpeta / "perfil";
    const auto salida = carpeta / "lo";
    const auto lo = correr("soffice -env:UserInstallation=file://" + perfil.string() +
                           " --headless --convert-to 'txt:Text (encoded):UTF8' --outdir " + comillas(salida) + " " +
                           comillas(destino));
    const auto txt = pruebas::leer(salida / destino.filename().replace_extension(".txt"));
    const std::string texto(txt.begin(), txt.end());
    EXPECT_NE(texto.find("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u6F22\u5B57!"), std::string::npos)
        << lo.salida << texto;
  }
}

TEST(WordPackage, RefusalsLeaveTheDestinationAsItWas) {
  CarpetaTemporal carpeta;
  const std::vector<std::uint8_t> previo = {'d', 'o', 'c'};
  const auto destino = carpeta.archivo("s.docx", previo);
  // Permission bits all set but 0x10, the right to copy text.
  const auto sin_copia =
      pruebas::cifrar(pruebas::pdf_simple(1), {.usuario = "", .propietario = "o", .permisos = -1 & ~0x10});
  EXPECT_EQ(convertir::pdf_a_word(datos(sin_copia), destino, siempre()).error().caso(), EngineError::Caso::Restringido);
  EXPECT_EQ(convertir::pdf_a_word(datos(pruebas::pdf_arbol({.paginas = 0})), destino, siempre()).error().caso(),
            EngineError::Caso::SinPaginas);
  // Counts the call, then goes on only while h is below t, so the refusal comes once the work is
  // reported complete.
  std::uint32_t vistas = 0;
  const auto cortar_al_final = [&](std::uint32_t h, std::uint32_t t) { return ++vistas, h < t; };
  EXPECT_EQ(convertir::pdf_a_word(datos(pruebas::pdf_simple(2)), destino, cortar_al_final).error().caso(),
            EngineError::Caso::Cancelado);
  // Two pages give three calls, the third being the refusal: a cancel that late must still leave
  // the old file in place.
  EXPECT_EQ(vistas, 3u);
  EXPECT_EQ(pruebas::leer(destino), previo);
  EXPECT_EQ(carpeta.nombres(), std::set<std::string>{"s.docx"});
  const auto falta = convertir::pdf_a_word(datos(pruebas::pdf_simple(1)), carpeta / "no" / "s.docx", siempre());
  EXPECT_EQ(falta.error().caso(), EngineError::Caso::Escritura);
}

TEST(WordPackage, ZipHeaderFields) {
  std::vector<std::uint8_t> local, central;
  const CabeceraZip c{8, 0x11223344, 100, 300, 17};
  escribir_cabecera_zip(c, local, false);
  escribir_cabecera_zip(c, central, true);
  // The date word 0x0021 is month 1 shifted by 5 plus day 1, with year 0 for 1980. The size 300 is
  // 0x012C, written 2C 01.
  EXPECT_EQ(local, (std::vector<std::uint8_t>{0x50, 0x4B, 3,    4,   20, 0, 0, 0,    8, 0, 0, 0,  0x21, 0, 0x44,
                                              0x33, 0x22, 0x11, 100, 0,  0, 0, 0x2C, 1, 0, 0, 17, 0,    0, 0}));
  // The central form adds the bytes 14 03 before the version needed: version 2.0, made on Unix,
  // the host under which zipinfo shows file permissions. It ends after the extra length, at 32 of
  // the 46 fixed bytes, so comment length, attributes and offset are not among the bytes checked
  // here.
  EXPECT_EQ(central,
            (std::vector<std::uint8_t>{0x50, 0x4B, 1,    2,    0x14, 3, 20, 0, 0,    0, 8, 0, 0,  0, 0x21, 0,
                                       0x44, 0x33, 0x22, 0x11, 100,  0, 0,  0, 0x2C, 1, 0, 0, 17, 0, 0,    0}));
}

}  // namespace
}  // namespace kiv_pdf_core::convertir::docx
