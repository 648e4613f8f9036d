// Editing files that real producers made, in the tests themselves: LibreOffice exporting a
// document python-docx wrote, Ghostscript from PostScript, a TeX-like page whose Type1 font draws
// ligature glyphs, and a Debian TeX manual when it is installed. Every line the page shows must
// be offered in some block, and a rewritten block must leave none of its old words while every
// other word of the page stays, as pdftotext reads them.

#include "editar/bloques.hpp"
#include "editar/edicion.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/comparar_guardados.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kiv_pdf_core::editar {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;

const char* const kManual = "/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf";

void escribir(const std::filesystem::path& ruta, const std::string& texto) { std::ofstream(ruta) << texto; }

// LibreOffice's PDF of the Word document python-docx writes with `script` (its arguments: the
// file to write and `fuente`, the font its text names, so that the layout does not depend on
// the fonts the machine has).
std::optional<std::filesystem::path> de_libreoffice(const CarpetaTemporal& tmp, const std::string& nombre,
                                                    const std::string& script, const std::string& fuente) {
  const auto py = tmp / (nombre + ".py");
  escribir(py, script);
  const auto docx = tmp / (nombre + ".docx");
  if (const auto o = correr("/usr/bin/python3 " + comillas(py) + " " + comillas(docx) + " " + comillas(fuente));
      o.estado != 0) {
    ADD_FAILURE() << "python-docx: " << o.salida;
    return std::nullopt;
  }
  const auto perfil = tmp / ("perfil-" + nombre);
  const auto o = correr("soffice -env:UserInstallation=file://" + perfil.string() +
                        " --headless --convert-to pdf --outdir " + comillas(tmp.ruta()) + " " + comillas(docx));
  const auto pdf = tmp / (nombre + ".pdf");
  if (o.estado != 0 || !std::filesystem::exists(pdf)) {
    ADD_FAILURE() << "soffice: " << o.salida;
    return std::nullopt;
  }
  return pdf;
}

// The start of a python-docx script whose Normal style names the font given as its second argument.
const char* const kDocxConFuente =
    "import sys, docx\n"
    "d = docx.Document()\n"
    "d.styles['Normal'].font.name = sys.argv[2]\n";

// A Word document with ligature-prone words, accents, bold and italic.
std::optional<std::filesystem::path> de_libreoffice(const CarpetaTemporal& tmp) {
  return de_libreoffice(
      tmp, "informe",
      std::string(kDocxConFuente) +
          "p = d.add_paragraph('The first office report shows an efficient flow of traffic through the '\n"
          "                    'fjords, with affluent offices and a fluffy finish; ')\n"
          "p.add_run('bold figures').bold = True\n"
          "p.add_run(' and ')\n"
          "p.add_run('italic effects').italic = True\n"
          "p.add_run(' follow the efficient office fluff ligatures.')\n"
          "d.add_paragraph('Canción de otoño: él bebió café en Málaga, niño pequeño.')\n"
          "d.add_paragraph('A last short line.')\n"
          "d.save(sys.argv[1])\n",
      "Liberation Serif");
}

// Ghostscript's PDF of a PostScript page of text lines.
std::optional<std::filesystem::path> de_ghostscript(const CarpetaTemporal& tmp) {
  const auto ps = tmp / "texto.ps";
  std::string t = "%!PS\n/Times-Roman findfont 12 scalefont setfont\n";
  const char* lineas[] = {"Ghostscript writes this first line of text,", "then a second line follows it,",
                          "a third line with efficient office words,", "and a fourth closes the paragraph."};
  int y = 700;
  for (const char* l : lineas) t += "72 " + std::to_string(y) + " moveto (" + l + ") show\n", y -= 14;
  t += "/Helvetica-Bold findfont 16 scalefont setfont 72 760 moveto (Heading apart) show\nshowpage\n";
  escribir(ps, t);
  const auto pdf = tmp / "gs.pdf";
  if (correr("ps2pdf " + comillas(ps) + " " + comillas(pdf)).estado != 0) return std::nullopt;
  return pdf;
}

// A page as TeX writes one: a Type1 font whose encoding draws the fi, fl, ff, ffi and ffl
// ligature glyphs, one glyph standing for two or three letters.
std::vector<unsigned char> tex_ligaduras() {
  pruebas::ConstructorPdf pdf;
  const int fuente = pdf.objetos().agregar(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding"
      " /Differences [1 /fi /fl /ff /ffi /ffl] >> >>");
  const std::string contenido =
      "BT /FL 11 Tf 72 700 Td 13.6 TL"
      " (The \\001rst line has ligatures in e\\004cient o\\004ce) Tj T*"
      " (work, and the second line \\002ows on with more) Tj T*"
      " (words: a\\005uent stu\\003 and ba\\005ing sni\\003s, all) Tj T*"
      " (\\001ne and \\001nal at the end.) Tj ET"
      " BT /FL 11 Tf 72 600 Td (Another paragraph stands apart.) Tj ET";
  pdf.pagina({.contenido = contenido, .fuentes = "/FL " + std::to_string(fuente) + " 0 R"});
  return pdf.bytes();
}

struct Caso {
  std::string nombre;
  std::filesystem::path pdf;
  std::uint32_t pagina = 0;
  std::string palabra;  // a word of the block to rewrite
};

std::vector<std::string> palabras(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream in(texto);
  for (std::string p; in >> p;) v.push_back(p);
  return v;
}

std::string texto_pagina(const std::filesystem::path& pdf, std::uint32_t pagina) {
  const std::string p = std::to_string(pagina + 1);
  return correr("pdftotext -enc UTF-8 -f " + p + " -l " + p + " " + comillas(pdf) + " -", pruebas::Errores::Descartados)
      .salida;
}

// pdftotext keeps hyphens and punctuation on its words; the blocks' text must hold each.
// The words of a block's lines, and those pdftotext makes by joining a word hyphenated at a
// line's end to the start of the next line.
std::string unidas(const BloqueTexto& b) {
  std::string texto;
  for (const auto& l : b.lineas) {
    texto += l.texto;
    if (texto.ends_with('-')) texto.pop_back();
    else texto += ' ';
  }
  return texto;
}

std::vector<std::string> palabras_de(const BloqueTexto& b) {
  auto v = palabras(unidas(b));
  for (const auto& l : b.lineas)
    for (auto& w : palabras(l.texto)) v.push_back(std::move(w));
  return v;
}

std::vector<std::string> no_ofrecidas(const std::vector<BloqueTexto>& bloques, const std::string& pagina) {
  std::string todo;
  for (const auto& b : bloques)
    for (const auto& w : palabras_de(b)) todo += w + " ";
  std::vector<std::string> faltan;
  for (const auto& w : palabras(pagina))
    if (todo.find(w) == std::string::npos) faltan.push_back(w);
  return faltan;
}

struct EditarReales : ::testing::Test {
  static inline CarpetaTemporal tmp;
  static inline std::vector<Caso> casos;
  static inline bool hechos = false;
  engine::Engine motor;

  // The text blocks of one page, read through a document opened for it alone.
  std::optional<std::vector<BloqueTexto>> bloques_de(const std::filesystem::path& pdf, std::uint32_t pagina) {
    auto id = motor.abrir_documento(pdf);
    if (!id) return std::nullopt;
    auto bloques = motor.bloques_texto(id->id, pagina);
    motor.cerrar_documento(id->id);
    if (!bloques) return std::nullopt;
    return std::move(*bloques);
  }

  // The producers' files are made by the first test, as part of it: a failure in SetUpTestSuite
  // makes gtest skip every test of the suite, which ctest then reads as skipped instead of failed.
  void SetUp() override {
    if (std::exchange(hechos, true)) return;
    if (auto pdf = de_libreoffice(tmp)) casos.push_back({"LibreOffice", *pdf, 0, "efficient"});
    if (auto pdf = de_ghostscript(tmp)) casos.push_back({"Ghostscript", *pdf, 0, "third"});
    const auto bytes = tex_ligaduras();
    casos.push_back({"TeX-like", tmp.archivo("tex.pdf", bytes), 0, "second"});
    if (std::filesystem::exists(kManual)) casos.push_back({"btxdoc", kManual, 0, "0.99b"});
  }
};

TEST_F(EditarReales, TheProducersWereAvailable) {
  // LibreOffice, Ghostscript and python-docx are in the packages the tests need.
  std::vector<std::string> nombres;
  for (const auto& c : casos) nombres.push_back(c.nombre);
  EXPECT_NE(std::ranges::find(nombres, "LibreOffice"), nombres.end());
  EXPECT_NE(std::ranges::find(nombres, "Ghostscript"), nombres.end());
}

TEST_F(EditarReales, EveryWordThePageShowsIsInSomeBlock) {
  for (const auto& c : casos) {
    auto id = motor.abrir_documento(c.pdf);
    ASSERT_TRUE(id) << c.nombre;
    const auto bloques = motor.bloques_texto(id->id, c.pagina);
    ASSERT_TRUE(bloques) << c.nombre;
    EXPECT_EQ(no_ofrecidas(*bloques, texto_pagina(c.pdf, c.pagina)), std::vector<std::string>{}) << c.nombre;
    motor.cerrar_documento(id->id);
  }
}

// Rewrites the block holding the case's word as "Zzz qqq": none of its old words may stay, and
// every other word of the page must.
void reescribir_y_comprobar(engine::Engine& motor, const Caso& c, const CarpetaTemporal& tmp) {
  auto id = motor.abrir_documento(c.pdf);
  ASSERT_TRUE(id) << c.nombre;
  const auto bloques = motor.bloques_texto(id->id, c.pagina);
  ASSERT_TRUE(bloques) << c.nombre;
  const auto bloque = std::ranges::find_if(
      *bloques, [&](const BloqueTexto& b) { return b.texto.find(c.palabra) != std::string::npos; });
  ASSERT_NE(bloque, bloques->end()) << c.nombre;
  const EstiloTexto estilo{Familia::Helvetica,  false, false, bloque->tamano, {0, 0, 0}, Alineacion::Izquierda,
                           bloque->interlineado};
  const auto destino = tmp / (c.nombre + "-editado.pdf");
  const auto hecho =
      motor.editar(id->id, {.bloques = {{c.pagina, bloque->indice, bloque->rect, "Zzz qqq", estilo}}}, destino);
  ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0) << c.nombre;

  // The page's words less the block's (as pdftotext reads them, a word hyphenated at a line's end
  // joined) are the words the edited page must show besides the new ones: as many of each.
  std::map<std::string, int> otras_antes, otras_despues;
  for (const auto& w : palabras(texto_pagina(c.pdf, c.pagina))) ++otras_antes[w];
  for (const auto& w : palabras(unidas(*bloque)))
    if (--otras_antes[w] == 0) otras_antes.erase(w);
  for (const auto& w : palabras(texto_pagina(destino, c.pagina)))
    if (w != "Zzz" && w != "qqq") ++otras_despues[w];
  for (const auto& [w, n] : otras_despues)
    EXPECT_LE(n, otras_antes.contains(w) ? otras_antes.at(w) : 0) << c.nombre << ": old word left: " << w;
  EXPECT_EQ(otras_despues, otras_antes) << c.nombre;
  motor.cerrar_documento(id->id);
}

TEST_F(EditarReales, ARewrittenBlockLeavesNoneOfItsWordsAndEveryOtherWordStays) {
  for (const auto& c : casos) reescribir_y_comprobar(motor, c, tmp);
}

// Fonts set their lines apart by different gaps (Noto's line box is far taller than Liberation's):
// LibreOffice's paragraph is one block in each, and rewriting it leaves none of its words.
TEST_F(EditarReales, ALibreOfficeParagraphIsOneBlockInEveryFont) {
  const std::string parrafo =
      "The first office report shows an efficient flow of traffic through the fjords, with affluent offices "
      "and a fluffy finish, and the reader follows it from line to line until the paragraph ends here.";
  // The package list installs all four; a machine without Noto (the fonts its desktop lacks)
  // still checks the other two.
  std::vector<std::string> probadas;
  for (const std::string fuente : {"DejaVu Serif", "Liberation Serif", "Noto Serif", "Noto Sans"}) {
    SCOPED_TRACE(fuente);
    if (!correr("fc-list " + comillas(fuente) + " family").salida.starts_with(fuente)) {
      ASSERT_TRUE(fuente.starts_with("Noto")) << fuente << " is not installed (see scripts/debian-packages.txt)";
      std::printf("%s is not installed: its row is left out\n", fuente.c_str());
      continue;
    }
    probadas.push_back(fuente);
    std::string nombre = fuente;
    std::ranges::replace(nombre, ' ', '-');
    const auto pdf = de_libreoffice(tmp, nombre,
                                    std::string(kDocxConFuente) + "d.add_paragraph('" + parrafo +
                                        "')\n"
                                        "d.add_paragraph('Second block: quiet zebras.')\n"
                                        "d.save(sys.argv[1])\n",
                                    fuente);
    ASSERT_TRUE(pdf);
    // The font the document names is the one LibreOffice used: the test shows that font's gap.
    std::string sin_espacios = fuente;
    std::erase(sin_espacios, ' ');
    ASSERT_NE(correr("pdffonts " + comillas(*pdf)).salida.find(sin_espacios), std::string::npos)
        << fuente << " is not installed (see scripts/debian-packages.txt)";
    auto id = motor.abrir_documento(*pdf);
    ASSERT_TRUE(id);
    const auto bloques = motor.bloques_texto(id->id, 0);
    ASSERT_TRUE(bloques);
    motor.cerrar_documento(id->id);
    const auto bloque = std::ranges::find_if(
        *bloques, [](const BloqueTexto& b) { return b.texto.find("efficient") != std::string::npos; });
    ASSERT_NE(bloque, bloques->end());
    EXPECT_GE(bloque->lineas.size(), 2u);
    std::string lineas;
    for (const auto& l : bloque->lineas) lineas += (lineas.empty() ? "" : " ") + l.texto;
    EXPECT_EQ(lineas, parrafo);
    reescribir_y_comprobar(motor, {nombre, *pdf, 0, "efficient"}, tmp);
  }
  EXPECT_GE(probadas.size(), 2u);
}

// A table LibreOffice lays out: each cell of each row is a block of its own, never joined to the
// cells beside it or under it.
TEST_F(EditarReales, TheCellsOfALibreOfficeTableAreBlocksOfTheirOwn) {
  const auto pdf =
      de_libreoffice(tmp, "tabla",
                     std::string(kDocxConFuente) +
                         "d.add_paragraph('Prices of the week')\n"
                         "t = d.add_table(rows=3, cols=3)\n"
                         "filas = [['Name', 'Quantity', 'Price'], ['Apples', '12', '3.50'], ['Pears', '7', '2.10']]\n"
                         "for i, fila in enumerate(filas):\n"
                         "    for j, texto in enumerate(fila):\n"
                         "        t.cell(i, j).text = texto\n"
                         "d.save(sys.argv[1])\n",
                     "Liberation Serif");
  ASSERT_TRUE(pdf);
  const auto bloques = bloques_de(*pdf, 0);
  ASSERT_TRUE(bloques);
  std::vector<std::string> textos;
  for (const auto& b : *bloques) {
    std::string t;
    for (const auto& l : b.lineas) t += (t.empty() ? "" : " ") + l.texto;
    textos.push_back(std::move(t));
  }
  EXPECT_EQ(textos, (std::vector<std::string>{"Prices of the week", "Name", "Quantity", "Price", "Apples", "12", "3.50",
                                              "Pears", "7", "2.10"}));
}

// The contents of a Debian TeX manual: each entry's title, its leaders and its page number are
// three blocks on one baseline, and no entry runs into the next.
TEST_F(EditarReales, AContentsEntryOfATeXManualIsItsTitleItsLeadersAndItsPageNumber) {
  const std::filesystem::path memman = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  if (!std::filesystem::exists(memman)) GTEST_SKIP() << "no " << memman;
  const auto bloques = bloques_de(memman, 8);  // the first page of its contents
  ASSERT_TRUE(bloques);
  std::vector<std::string> textos;
  for (const auto& b : *bloques) {
    std::string t;
    for (const auto& l : b.lineas) t += (t.empty() ? "" : " ") + l.texto;
    textos.push_back(std::move(t));
  }
  const auto titulo = std::ranges::find(textos, "General considerations");
  ASSERT_NE(titulo, textos.end()) << ::testing::PrintToString(textos);
  ASSERT_GE(textos.end() - titulo, 4);
  EXPECT_EQ(titulo[1].find_first_not_of(". "), std::string::npos) << titulo[1];
  EXPECT_GE(titulo[1].size(), 20u) << titulo[1];
  EXPECT_EQ(titulo[2], "xxv");
  EXPECT_EQ(titulo[3], "Class options");
}

// A LibreOffice page of two columns of ragged text, where a heading over the first column sets
// its baselines a little off the second's: each paragraph of either column is one block, its
// lines that end early (the next word would not have fitted) as much as the others.
TEST_F(EditarReales, EachParagraphOfALibreOfficeTwoColumnPageIsOneBlock) {
  const std::vector<std::string> parrafos = {
      "Markets budgets paragraph harbour people markets meetings reads gardens history letters travel people write "
      "about write. Gardens markets office science weather weather about schools the office markets every rivers "
      "budgets. Write harbour gardens paragraph bridges history bridges travel office letters weather paragraph the "
      "people paragraph. Music music gardens office budgets with bridges music science people science.",
      "Budgets weather people every care history travel gardens meetings science with harbour letters. Paragraph "
      "people harbour rivers weather markets rivers markets. Harbour reads people budgets about schools budgets "
      "gardens write science every people travel harbour.",
      "While reads rivers every harbour history markets meetings schools every write with. Bridges science bridges "
      "schools every harbour budgets budgets bridges letters. Budgets weather letters about with schools paragraph "
      "rivers bridges."};
  std::string script = std::string(kDocxConFuente) +
                       "from docx.oxml.ns import qn\n"
                       "from docx.shared import Pt\n"
                       "from docx.enum.text import WD_BREAK\n"
                       "cols = d.sections[0]._sectPr.xpath('./w:cols')[0]\n"
                       "cols.set(qn('w:num'), '2')\n"
                       "r = d.add_paragraph().add_run('A heading over the first column')\n"
                       "r.bold = True\n"
                       "r.font.size = Pt(15)\n";
  for (const auto& p : parrafos) script += "d.add_paragraph('" + p + "')\n";
  // The second paragraph starts the second column.
  script +=
      "d.paragraphs[1].add_run().add_break(WD_BREAK.COLUMN)\n"
      "d.save(sys.argv[1])\n";
  const auto pdf = de_libreoffice(tmp, "columnas", script, "Liberation Sans");
  ASSERT_TRUE(pdf);
  const auto bloques = bloques_de(*pdf, 0);
  ASSERT_TRUE(bloques);
  std::vector<std::string> textos;
  for (const auto& b : *bloques) textos.push_back(unidas(b));
  // `unidas` ends each block's text with a space.
  for (const auto& p : parrafos)
    EXPECT_NE(std::ranges::find(textos, p + " "), textos.end()) << p << "\n" << ::testing::PrintToString(textos);
}

// A Debian TeX manual whose every line has a small number in its margin (lineno.sty's own): a
// paragraph is one block all the same.
TEST_F(EditarReales, AParagraphWithLineNumbersInItsMarginIsOneBlock) {
  const std::filesystem::path lineno = "/usr/share/doc/texlive-doc/latex/lineno/lineno.pdf";
  if (!std::filesystem::exists(lineno)) GTEST_SKIP() << "no " << lineno;
  const auto bloques = bloques_de(lineno, 2);
  ASSERT_TRUE(bloques);
  const auto parrafo = std::ranges::find_if(*bloques, [](const BloqueTexto& b) {
    return b.texto.starts_with("This package provides line numbers on paragraphs.");
  });
  ASSERT_NE(parrafo, bloques->end());
  EXPECT_EQ(parrafo->lineas.size(), 4u) << parrafo->texto;
  EXPECT_NE(parrafo->texto.find("reference mechanism. This includes four issues:"), std::string::npos)
      << parrafo->texto;
}

// The footnotes of a Debian TeX manual start with raised marks: each footnote is one block, the
// next one a block of its own.
TEST_F(EditarReales, EachFootnoteOfATeXManualIsOneBlock) {
  const std::filesystem::path booktabs = "/usr/share/doc/texlive-doc/latex/booktabs/booktabs.pdf";
  if (!std::filesystem::exists(booktabs)) GTEST_SKIP() << "no " << booktabs;
  const auto bloques = bloques_de(booktabs, 0);
  ASSERT_TRUE(bloques);
  std::vector<std::string> textos;
  for (const auto& b : *bloques) textos.push_back(unidas(b));
  const auto primera =
      std::ranges::find_if(textos, [](const std::string& t) { return t.starts_with("∗This file has version"); });
  ASSERT_NE(primera, textos.end()) << ::testing::PrintToString(textos);
  EXPECT_TRUE(primera->ends_with("2020/01/12. ")) << *primera;
  EXPECT_NE(std::ranges::find(textos, "1By Danie Els (dnjels@sun.ac.za) in the absence of the author. "), textos.end())
      << ::testing::PrintToString(textos);
}

// Every word of a page with the font of its first character, as MuPDF reads them.
std::map<std::pair<std::string, std::string>, int> palabras_con_fuente(const std::filesystem::path& pdf,
                                                                       std::uint32_t n) {
  std::map<std::pair<std::string, std::string>, int> salida;
  const auto bytes = pruebas::leer(pdf);
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) return salida;
  auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, static_cast<int>(n));
  if (!pagina) return salida;
  auto texto = mupdf::texto_estructurado(pagina->get(), fz_stext_options{}, nullptr);
  if (!texto) return salida;
  for (const fz_stext_block* b = (*texto)->first_block; b != nullptr; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next) {
      std::string palabra, fuente;
      for (const fz_stext_char* ch = l->first_char;; ch = ch->next) {
        if (ch == nullptr || ch->c == ' ') {
          if (!palabra.empty()) ++salida[{palabra, fuente}];
          palabra.clear();
          if (ch == nullptr) break;
          continue;
        }
        if (palabra.empty()) fuente = ch->font != nullptr ? fz_font_name(mupdf::contexto(), ch->font) : "";
        utf8::agregar(palabra, static_cast<char32_t>(ch->c));
      }
    }
  }
  return salida;
}

// One word of a block that mixes fonts, changed with the block's own style as the editing screen
// sends it: every other word of the page keeps the font it had. The page is compared with a copy
// that went through the same erasing pass (a cover over one empty point), which MuPDF's filter
// may re-space. Words with an f-ligature count too: their glyph is drawn again by its own code.
TEST_F(EditarReales, AOneWordRewriteLeavesEveryOtherWordInItsOwnFont) {
  int mezclados = 0;
  for (const auto& c : casos) {
    auto id = motor.abrir_documento(c.pdf);
    ASSERT_TRUE(id) << c.nombre;
    const auto bloques = motor.bloques_texto(id->id, c.pagina);
    ASSERT_TRUE(bloques) << c.nombre;
    const auto antes = palabras_con_fuente(c.pdf, c.pagina);
    // The block with the most fonts, and its first word of five small letters or more.
    const BloqueTexto* elegido = nullptr;
    std::string palabra;
    std::size_t fuentes = 0;
    for (const auto& b : *bloques) {
      std::set<std::string> suyas;
      std::string candidata;
      for (const auto& w : palabras(b.texto)) {
        for (const auto& [clave, n] : antes)
          if (clave.first == w) suyas.insert(clave.second);
        if (candidata.empty() && w.size() >= 5 && std::ranges::all_of(w, [](char x) { return x >= 'a' && x <= 'z'; }))
          candidata = w;
      }
      if (!candidata.empty() && suyas.size() > fuentes) elegido = &b, palabra = candidata, fuentes = suyas.size();
    }
    ASSERT_NE(elegido, nullptr) << c.nombre;
    mezclados += fuentes > 1;
    const auto control = tmp / (c.nombre + "-control.pdf");
    ASSERT_TRUE(motor.editar(id->id, {.tapas = {{c.pagina, {0, 0, 1, 1}, {255, 255, 255}, true}}}, control))
        << c.nombre;
    auto esperado = palabras_con_fuente(control, c.pagina);
    const std::string nueva(palabra.rbegin(), palabra.rend());
    std::string texto = elegido->texto;
    texto.replace(texto.find(palabra), palabra.size(), nueva);
    const EstiloTexto estilo{Familia::Original, elegido->negrita,    elegido->cursiva,     elegido->tamano,
                             elegido->color,    elegido->alineacion, elegido->interlineado};
    const auto destino = tmp / (c.nombre + "-una-palabra.pdf");
    const auto hecho =
        motor.editar(id->id, {.bloques = {{c.pagina, elegido->indice, elegido->rect, texto, estilo}}}, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0) << c.nombre;
    const auto vieja = std::ranges::find_if(esperado, [&](const auto& e) { return e.first.first == palabra; });
    ASSERT_NE(vieja, esperado.end()) << c.nombre;
    const std::string fuente = vieja->first.second;
    if (--vieja->second == 0) esperado.erase(vieja);
    ++esperado[{nueva, fuente}];
    auto despues = palabras_con_fuente(destino, c.pagina);
    std::string diferencias;
    for (const auto& [clave, n] : esperado)
      if (const auto h = despues.find(clave); h == despues.end() || h->second != n)
        diferencias += " " + clave.first + " (" + clave.second + ") " + std::to_string(n) + "->" +
                       std::to_string(h == despues.end() ? 0 : h->second);
    for (const auto& [clave, n] : despues)
      if (!esperado.contains(clave)) diferencias += " +" + clave.first + " (" + clave.second + ")";
    EXPECT_EQ(diferencias, "") << c.nombre << ": " << palabra << " -> " << nueva;
    motor.cerrar_documento(id->id);
  }
  EXPECT_GT(mezclados, 0) << "no file had a block mixing fonts";
}

// The font rows pdffonts lists for the page (name, type, encoding, flags and object), and
// whether it printed an error.
std::vector<std::string> fuentes_pdffonts(const std::filesystem::path& pdf, std::uint32_t pagina,
                                          std::string& errores) {
  const std::string p = std::to_string(pagina + 1);
  const auto o = correr("pdffonts -f " + p + " -l " + p + " " + comillas(pdf));
  std::vector<std::string> filas;
  std::istringstream in(o.salida);
  for (std::string l; std::getline(in, l);) {
    if (l.find("Error") != std::string::npos) errores += l + "\n";
    else if (!l.starts_with("name") && !l.starts_with("----")) filas.push_back(l);
  }
  std::ranges::sort(filas);
  return filas;
}

TEST_F(EditarReales, ARewriteInTheOriginalFontReferencesThePagesOwnFontObject) {
  std::vector<std::string> reusadas;
  for (const auto& c : casos) {
    auto id = motor.abrir_documento(c.pdf);
    ASSERT_TRUE(id) << c.nombre;
    const auto bloques = motor.bloques_texto(id->id, c.pagina);
    ASSERT_TRUE(bloques) << c.nombre;
    const auto bloque = std::ranges::find_if(
        *bloques, [&](const BloqueTexto& b) { return b.texto.find(c.palabra) != std::string::npos; });
    ASSERT_NE(bloque, bloques->end()) << c.nombre;
    // A font that cannot be read for writing is not reused.
    if (!bloque->disponibles) continue;
    reusadas.push_back(c.nombre);
    // The words of its first line in reverse order: letters the page's font has.
    auto nuevas = palabras(bloque->lineas.front().texto);
    std::ranges::reverse(nuevas);
    std::string texto;
    for (const auto& w : nuevas) texto += (texto.empty() ? "" : " ") + w;
    const EstiloTexto estilo{Familia::Original,   false, false, bloque->tamano, {0, 0, 0}, Alineacion::Izquierda,
                             bloque->interlineado};
    const auto destino = tmp / (c.nombre + "-propia.pdf");
    const auto hecho =
        motor.editar(id->id, {.bloques = {{c.pagina, bloque->indice, bloque->rect, texto, estilo}}}, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    EXPECT_EQ(hecho->sustituidas, 0u) << c.nombre;
    std::string errores_antes, errores;
    const auto antes = fuentes_pdffonts(c.pdf, c.pagina, errores_antes);
    const auto despues = fuentes_pdffonts(destino, c.pagina, errores);
    EXPECT_EQ(errores, errores_antes) << c.nombre;
    // No font is added: every font of the page after is one it had (one the rewrite left unused goes).
    for (const auto& f : despues) EXPECT_NE(std::ranges::find(antes, f), antes.end()) << c.nombre << ": " << f;
    motor.cerrar_documento(id->id);
  }
  EXPECT_NE(std::ranges::find(reusadas, "LibreOffice"), reusadas.end());
}

// The whole rewrite that copies unchanged objects writes, for each producer's file and the
// Debian manual with object streams, what MuPDF's own save of the same change writes: the
// page's old content left out, the same objects kept, the same text.
TEST_F(EditarReales, TheCopyingRewriteWritesWhatMuPDFsSaveWrites) {
  auto todos = casos;
  const std::filesystem::path memman = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  if (std::filesystem::exists(memman)) todos.push_back({"memman", memman, 30, ""});
  for (const auto& c : todos) {
    auto doc = mupdf::abrir_pdf(pruebas::leer(c.pdf));
    ASSERT_TRUE(doc) << c.nombre;
    const auto viejos = pruebas::cambiar_como_una_edicion(doc->get(), static_cast<int>(c.pagina), "0 0 m 100 100 l S");
    ASSERT_FALSE(viejos.empty()) << c.nombre;
    CarpetaTemporal aqui;
    const auto g = pruebas::guardar_de_ambos_modos(doc->get(), aqui, c.nombre);
    ASSERT_TRUE(g) << c.nombre;
    pruebas::comparar(*g, c.nombre);
    const auto usados = pruebas::en_uso(g->copiado);
    ASSERT_TRUE(usados) << c.nombre;
    for (int n : viejos) EXPECT_FALSE(usados->contains(n)) << c.nombre << ": old content " << n;
    EXPECT_EQ(texto_pagina(g->ruta_copiado, c.pagina).find_first_not_of(" \n\f"), std::string::npos) << c.nombre;
  }
}

// LibreOffice keeps the resources of every page on the page tree's node: a cover over the account
// number and part of the picture must leave no copy of the picture's samples in the file, though
// the second page (text only) inherits the same resources.
TEST_F(EditarReales, ACoverOverALibreOfficePictureLeavesNoCopyOfIt) {
  CarpetaTemporal aqui;
  const auto script = aqui / "cuenta.py";
  escribir(script,
           "import sys, zlib, struct, docx\n"
           "from docx.shared import Inches\n"
           "w = h = 64\n"
           "raw = b''.join(b'\\0' + b''.join(bytes(((x * 7 + y * 13) % 256, x * 3 % 256, y * 5 % 256)) for x in "
           "range(w)) for y in range(h))\n"
           "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
           "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + "
           "chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
           "open(sys.argv[2], 'wb').write(png)\n"
           "d = docx.Document()\n"
           "d.styles['Normal'].font.name = 'Liberation Serif'\n"
           "d.add_paragraph('Account number: ES91 2100 0418 4502 0005 1332')\n"
           "d.add_picture(sys.argv[2], width=Inches(2))\n"
           "d.add_page_break()\n"
           "d.add_paragraph('Second page with text only.')\n"
           "d.save(sys.argv[1])\n");
  const auto docx = aqui / "cuenta.docx";
  ASSERT_EQ(
      correr("/usr/bin/python3 " + comillas(script) + " " + comillas(docx) + " " + comillas(aqui / "foto.png")).estado,
      0);
  correr("soffice -env:UserInstallation=file://" + (aqui / "perfil").string() +
         " --headless --convert-to pdf --outdir " + comillas(aqui.ruta()) + " " + comillas(docx));
  const auto pdf = aqui / "cuenta.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const auto lista = [&](const std::filesystem::path& p) { return correr("pdfimages -list " + comillas(p)).salida; };
  ASSERT_NE(lista(pdf).find("jpeg"), std::string::npos) << lista(pdf);

  auto id = motor.abrir_documento(pdf);
  ASSERT_TRUE(id);
  const auto destino = aqui / "tapada.pdf";
  // Page space, y downward: the account number's line and the picture's upper left part below it.
  const auto hecho = motor.editar(id->id, {.tapas = {{0, {80, 60, 200, 150}, {0, 0, 0}, true}}}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
  EXPECT_EQ(texto_pagina(destino, 0).find("ES91"), std::string::npos);
  // pdfimages writes the decoded samples of the pictures pages draw; mutool extract every picture
  // object the file holds, drawn or not.
  const auto muestras = [&](const std::filesystem::path& p, const std::string& carpeta) {
    std::filesystem::create_directories(aqui / carpeta);
    EXPECT_EQ(correr("pdfimages " + comillas(p) + " " + comillas(aqui / carpeta / "im")).estado, 0);
    EXPECT_EQ(correr("cd " + comillas(aqui / carpeta) + " && mutool extract " + comillas(p)).estado, 0);
    std::vector<std::string> salida;
    for (const auto& e : std::filesystem::directory_iterator(aqui / carpeta)) {
      if (!e.path().filename().string().starts_with("im")) continue;  // mutool's fonts
      std::ifstream f(e.path(), std::ios::binary);
      salida.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return salida;
  };
  const auto antes = muestras(pdf, "antes");
  ASSERT_EQ(antes.size(), 2u);
  const auto despues = muestras(destino, "despues");
  EXPECT_EQ(despues.size(), 2u) << lista(destino);
  for (const auto& original : antes) EXPECT_EQ(std::ranges::count(despues, original), 0) << lista(destino);
  motor.cerrar_documento(id->id);
}

// The text pdftotext reads on each page of the file.
std::vector<std::string> textos_paginas(const std::filesystem::path& pdf) {
  const auto todo = correr("pdftotext -enc UTF-8 " + comillas(pdf) + " -", pruebas::Errores::Descartados).salida;
  std::vector<std::string> paginas;
  std::size_t desde = 0;
  for (std::size_t ff; (ff = todo.find('\f', desde)) != std::string::npos; desde = ff + 1)
    paginas.push_back(todo.substr(desde, ff - desde));
  return paginas;
}

// What a description and an outline hold, made in code: pages of three sizes, the last turned by
// its /Rotate, a title and a nested outline. The page edited is upright: turned text is not offered.
std::vector<unsigned char> con_descripcion() {
  pruebas::ConstructorPdf pdf;
  pdf.pagina({.ancho = 300, .alto = 200, .textos = {{.x = 40, .y = 100, .texto = "Primera pagina del archivo"}}});
  pdf.pagina({.textos = {{.x = 72, .y = 700, .texto = "Segunda pagina, la que se edita"}}});
  pdf.pagina(
      {.ancho = 842, .alto = 595, .textos = {{.x = 72, .y = 300, .texto = "Tercera pagina apaisada"}}, .rotacion = 90});
  pdf.titulo("Descrito").indice({{"Uno", std::size_t{0}, {{"Dentro", std::size_t{2}}}}, {"Dos", std::size_t{1}}});
  return pdf.bytes();
}

// An edit of one page (a rewritten block, an erasing cover, three marks, as the benchmark makes
// it) leaves every other page's text as it was, and the file opened afresh is described and
// outlined as the original: page count, sizes, rotations, title, outline.
TEST_F(EditarReales, AnEditOfOnePageLeavesTheOtherPagesTheDescriptionAndTheOutlineAsTheyWere) {
  std::vector<Caso> todos{{"hecho en código", tmp.archivo("descrito.pdf", con_descripcion()), 1, ""}};
  const std::filesystem::path memman = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  if (std::filesystem::exists(memman)) todos.push_back({"memman", memman, 30, ""});
  for (const auto& c : todos) {
    auto original = motor.abrir_documento(c.pdf);
    ASSERT_TRUE(original) << c.nombre;
    const auto bloques = motor.bloques_texto(original->id, c.pagina);
    ASSERT_TRUE(bloques && !bloques->empty()) << c.nombre;
    const auto& b = bloques->front();
    const EstiloTexto estilo{Familia::Original, false, false, 12, {0, 0, 0}, Alineacion::Izquierda, std::nullopt};
    const types::Quad q{b.rect.x0, b.rect.y0, b.rect.x1, b.rect.y0, b.rect.x0, b.rect.y1, b.rect.x1, b.rect.y1};
    Ediciones e;
    e.bloques.push_back({c.pagina, b.indice, b.rect, "Texto nuevo del bloque", estilo});
    e.tapas.push_back({c.pagina, {300, 300, 400, 350}, {255, 255, 255}, true});
    e.marcas.push_back({Marca::Resaltado{{c.pagina, {q}, {255, 255, 0}, 0.5f}}});
    e.marcas.push_back({Marca::Rectangulo{c.pagina, {50, 400, 150, 450}, {255, 0, 0}, 2, 1}});
    e.marcas.push_back({Marca::Nota{c.pagina, 500, 50, "nota", {255, 200, 0}}});
    const auto destino = tmp / ("editado-" + std::to_string(c.pagina) + ".pdf");
    const auto hecho = motor.editar(original->id, e, destino);
    ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
    EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0) << c.nombre;

    const auto antes = textos_paginas(c.pdf);
    const auto despues = textos_paginas(destino);
    ASSERT_EQ(despues.size(), antes.size()) << c.nombre;
    for (std::size_t i = 0; i < antes.size(); ++i)
      if (i != c.pagina) EXPECT_EQ(despues[i], antes[i]) << c.nombre << ": page " << i + 1;
    EXPECT_NE(despues.at(c.pagina).find("Texto nuevo del bloque"), std::string::npos) << c.nombre;

    auto editado = motor.abrir_documento(destino);
    ASSERT_TRUE(editado) << c.nombre;
    const auto info_antes = motor.info_documento(original->id);
    const auto info_despues = motor.info_documento(editado->id);
    ASSERT_TRUE(info_antes && info_despues) << c.nombre;
    EXPECT_EQ(info_despues->page_count, info_antes->page_count) << c.nombre;
    EXPECT_EQ(json::a_texto(info_despues->pages), json::a_texto(info_antes->pages)) << c.nombre;
    EXPECT_EQ(info_despues->title, info_antes->title) << c.nombre;
    EXPECT_TRUE(info_despues->anotaciones) << c.nombre;
    const auto indice_antes = motor.indice(original->id);
    const auto indice_despues = motor.indice(editado->id);
    ASSERT_TRUE(indice_antes && indice_despues) << c.nombre;
    EXPECT_FALSE(indice_antes->empty()) << c.nombre;
    EXPECT_EQ(json::a_texto(*indice_despues), json::a_texto(*indice_antes)) << c.nombre;
    motor.cerrar_documento(editado->id);
    motor.cerrar_documento(original->id);
  }
}

// The glyphs mutool traces of one font on one page (their characters and glyph names), sorted:
// a rewrite draws them in the order of the text, which a mirrored logo's font does not follow.
std::vector<std::string> glifos_de(const std::filesystem::path& pdf, std::uint32_t pagina, const std::string& fuente) {
  std::vector<std::string> glifos;
  std::istringstream in(correr("mutool trace " + comillas(pdf) + " " + std::to_string(pagina + 1)).salida);
  bool suya = false;
  for (std::string l; std::getline(in, l);) {
    if (l.find("<span ") != std::string::npos) suya = l.find(" font=\"" + fuente + "\"") != std::string::npos;
    if (suya && l.find("<g ") != std::string::npos) glifos.push_back(l.substr(l.find("<g ")));
  }
  for (auto& g : glifos) g = g.substr(0, g.find(" x="));
  std::ranges::sort(glifos);
  return glifos;
}

// A one-word rewrite of the block of a page holding `en_bloque`, sent in the block's own style as
// the editing screen sends it; the saved file (checked by qpdf) and the block's text, or nothing
// with the failure reported.
struct Reescrito {
  std::filesystem::path destino;
  std::string texto_bloque;
};
std::optional<Reescrito> reescribir_en_bloque(engine::Engine& motor, const std::filesystem::path& pdf,
                                              std::uint32_t pagina, const std::string& en_bloque,
                                              const std::string& palabra, const std::string& nueva,
                                              const std::filesystem::path& destino) {
  auto id = motor.abrir_documento(pdf);
  if (!id) return ADD_FAILURE() << "no se abrió " << pdf, std::nullopt;
  const auto bloques = motor.bloques_texto(id->id, pagina);
  const auto bloque =
      bloques ? std::ranges::find_if(*bloques,
                                     [&](const BloqueTexto& b) { return b.texto.find(en_bloque) != std::string::npos; })
              : std::vector<BloqueTexto>::const_iterator{};
  if (!bloques || bloque == bloques->end() || bloque->texto.find(palabra) == std::string::npos) {
    motor.cerrar_documento(id->id);
    return ADD_FAILURE() << "ningún bloque con «" << en_bloque << "» y «" << palabra << "»", std::nullopt;
  }
  std::string texto = bloque->texto;
  texto.replace(texto.find(palabra), palabra.size(), nueva);
  const EstiloTexto estilo{Familia::Original, bloque->negrita,    bloque->cursiva,     bloque->tamano,
                           bloque->color,     bloque->alineacion, bloque->interlineado};
  const auto hecho =
      motor.editar(id->id, {.bloques = {{pagina, bloque->indice, bloque->rect, texto, estilo}}}, destino);
  motor.cerrar_documento(id->id);
  if (!hecho) return ADD_FAILURE() << hecho.error().mensaje(), std::nullopt;
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
  return Reescrito{destino, bloque->texto};
}

// e-TeX's manual (dvipdfm) draws the reversed E of its "TeX--XeT" logo with a Type 3 font: a
// one-word rewrite of the paragraph holding it, sent with the block's own style, draws that
// glyph again with that font, and the page keeps every other word.
TEST_F(EditarReales, AOneWordRewriteKeepsTheType3GlyphsOfItsBlockInTheirFont) {
  const std::filesystem::path manual = "/usr/share/doc/texlive-doc/etex/base/etex_man.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "no " << manual;
  const std::uint32_t pagina = 14;
  const std::string tipo3 = "F11";  // as MuPDF names the page's Type 3 font
  const auto hecho =
      reescribir_en_bloque(motor, manual, pagina, "supports mixed", "supports", "stroppus", tmp / "etex-tipo3.pdf");
  ASSERT_TRUE(hecho);
  ASSERT_NE(hecho->texto_bloque.find("TEX-XET"), std::string::npos) << hecho->texto_bloque;
  const auto& destino = hecho->destino;
  const auto antes = glifos_de(manual, pagina, tipo3);
  ASSERT_FALSE(antes.empty());
  EXPECT_EQ(glifos_de(destino, pagina, tipo3), antes);
  std::string errores;
  const auto fuentes = fuentes_pdffonts(destino, pagina, errores);
  EXPECT_TRUE(std::ranges::any_of(fuentes, [](const std::string& f) { return f.find("Type 3") != std::string::npos; }));
  const auto viejo = texto_pagina(manual, pagina), nuevo = texto_pagina(destino, pagina);
  EXPECT_EQ(nuevo.find("supports"), std::string::npos);
  EXPECT_NE(nuevo.find("stroppus"), std::string::npos);
  std::map<std::string, int> otras_antes, otras_despues;
  for (const auto& w : palabras(viejo)) ++otras_antes[w];
  for (const auto& w : palabras(nuevo)) ++otras_despues[w];
  --otras_antes["supports"], ++otras_antes["stroppus"];
  std::erase_if(otras_antes, [](const auto& e) { return e.second == 0; });
  EXPECT_EQ(otras_despues, otras_antes);
}

// pdfTeX's caption manual maps each f-ligature code to its two or three letters in ToUnicode: a
// one-word rewrite of a paragraph draws its untouched ligatures again as their own glyphs.
TEST_F(EditarReales, AOneWordRewriteKeepsTheLigatureGlyphsOfItsBlock) {
  const std::filesystem::path manual = "/usr/share/doc/texlive-doc/latex/caption/subcaption.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "no " << manual;
  const std::uint32_t pagina = 0;
  const std::string fuente = "LJCEMF+NimbusRomNo9L-Regu";
  const auto hecho =
      reescribir_en_bloque(motor, manual, pagina, "defines the", "required", "deriuqer", tmp / "caption-ligaduras.pdf");
  ASSERT_TRUE(hecho);
  const auto& destino = hecho->destino;
  const auto ligaduras = [&](const std::filesystem::path& pdf) {
    auto g = glifos_de(pdf, pagina, fuente);
    std::erase_if(g, [](const std::string& x) {
      return std::ranges::none_of(std::array{"fi", "fl", "ff", "ffi", "ffl"},
                                  [&](const char* n) { return x.ends_with(std::string("glyph=\"") + n + "\""); });
    });
    return g;
  };
  const auto antes = ligaduras(manual);
  ASSERT_FALSE(antes.empty());
  EXPECT_EQ(ligaduras(destino), antes);
  const auto nuevo = texto_pagina(destino, pagina);
  EXPECT_NE(nuevo.find("the deriuqer"), std::string::npos) << nuevo;
  EXPECT_NE(nuevo.find("defines"), std::string::npos) << nuevo;
}

// fontspec's manual (XeTeX, xdvipdfmx) draws the reversed E of every "XeTeX" by a mirrored matrix
// of its own, which MuPDF reads as a line of its own running right to left: the paragraph holding
// it is offered with the logo read as one word, and a one-word rewrite draws every reversed E
// again mirrored (mutool reads as many right-to-left glyphs as before).
TEST_F(EditarReales, AOneWordRewriteKeepsTheMirroredGlyphsOfXeTeXsLogo) {
  const std::filesystem::path manual = "/usr/share/doc/texlive-doc/latex/fontspec/fontspec.pdf";
  if (!std::filesystem::exists(manual)) GTEST_SKIP() << "no " << manual;
  const std::uint32_t pagina = 4;
  const auto espejadas = [&](const std::filesystem::path& pdf) {
    const std::string xml =
        correr("mutool draw -F stext -o - " + comillas(pdf) + " " + std::to_string(pagina + 1)).salida;
    std::size_t n = 0;
    for (auto i = xml.find("dir=\"-1 0\""); i != std::string::npos; i = xml.find("dir=\"-1 0\"", i + 1)) ++n;
    return n;
  };
  const auto hecho =
      reescribir_en_bloque(motor, manual, pagina, "Kew", "extension", "noisnetxe", tmp / "fontspec-logo.pdf");
  ASSERT_TRUE(hecho);
  EXPECT_NE(hecho->texto_bloque.find(" XETEX, "), std::string::npos) << hecho->texto_bloque;
  EXPECT_NE(hecho->texto_bloque.find(" XETEX was"), std::string::npos) << hecho->texto_bloque;
  ASSERT_GE(espejadas(manual), 2u);
  EXPECT_EQ(espejadas(hecho->destino), espejadas(manual));
  const auto nuevo = texto_pagina(hecho->destino, pagina);
  EXPECT_NE(nuevo.find("noisnetxe"), std::string::npos) << nuevo;
  EXPECT_EQ(nuevo.find("Unicode extension"), std::string::npos) << nuevo;
}

}  // namespace
}  // namespace kiv_pdf_core::editar
