// The text writer: the exact content a job gives, and what independent readers make of it.

#include "editar/escribir_texto.hpp"
#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "estampar/agregar_contenido.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {
namespace {

using contenido::cadena_hex;

using fuente_original::FuenteOriginal;
using fuente_original::TipoFuente;

// Letters a..z, each 500 thousandths wide, with or without a space code, one or two bytes a code.
FuenteOriginal propia(bool con_espacio, TipoFuente tipo = TipoFuente::Simple) {
  FuenteOriginal f;
  f.tipo = tipo;
  // Codes of a Cid font start at 0x0100, so the letter a is 0x0161 and fills both bytes; in a
  // simple font it is 0x61.
  const std::uint32_t base = tipo == TipoFuente::Cid ? 0x0100 : 0;
  for (char32_t c = U'a'; c <= U'z'; ++c) f.codigos[c] = base + c;
  if (con_espacio) f.codigos[U' '] = base + 0x20;
  // Runs after the space has been added, so that the space gets a width too. At size 10, 500
  // thousandths make 5 points.
  for (const auto& [c, codigo] : f.codigos) f.anchos[codigo] = 500;
  return f;
}

TrabajoTexto trabajo(FuenteTrabajo fuente, std::string texto, float ancho,
                     Alineacion alineacion = Alineacion::Izquierda) {
  TrabajoTexto t{.texto = std::move(texto), .fuente = std::move(fuente)};
  t.tamano = 10;
  t.interlineado = 12;
  t.x = 72;
  t.ancho = ancho;
  // ancho_corte decides where lines break and ancho where they are placed. They are equal here;
  // the case of a line wider than its box sets them apart.
  t.ancho_corte = ancho;
  // The first baseline is at 100 and the leading is 12, so the following lines stand at 112 and
  // 124.
  t.base = 100;
  t.alineacion = alineacion;
  return t;
}

FuenteSustituta helvetica() {
  auto f = fuente_original::fuente_para_familia(Familia::Helvetica, false, false);
  EXPECT_TRUE(f);
  return {std::move(*f), {}};
}

constexpr const char* kInicio = "BT /KivTexto 10 Tf 0 0 0 rg\n";

TEST(EscribirTexto, EachJobWritesItsExactContent) {
  struct Caso {
    const char* nombre;
    TrabajoTexto trabajo;
    std::string lineas;  // between the first operator line and "ET"
    bool sin_letra = false;
  };
  // With letters of 5 points and a space of 5 points at size 10.
  std::vector<Caso> casos;
  casos.push_back({"a substitute font writes spaces as its byte", trabajo(helvetica(), "ab cd", 500),
                   "1 0 0 -1 72 100 Tm [<6162206364>] TJ\n"});
  casos.push_back({"an empty text", trabajo(FuentePropia{nullptr, propia(true)}, "", 100), ""});
  // The empty paragraph writes no operator but uses up the baseline at 112, so b lands on 124.
  casos.push_back({"an empty paragraph keeps its line", trabajo(FuentePropia{nullptr, propia(true)}, "a\n\nb", 100),
                   "1 0 0 -1 72 100 Tm [<61>] TJ\n1 0 0 -1 72 124 Tm [<62>] TJ\n"});
  casos.push_back({"a final line feed writes nothing more", trabajo(FuentePropia{nullptr, propia(true)}, "a\n", 100),
                   "1 0 0 -1 72 100 Tm [<61>] TJ\n"});
  // Numbers in a TJ array are thousandths of the size and move left when positive, so -250 at size
  // 10 leaves 2.5 points for each space. Empty strings separate consecutive gaps.
  casos.push_back({"without a space code every gap is a number",
                   trabajo(FuentePropia{nullptr, propia(false)}, "ab  cd", 100),
                   "1 0 0 -1 72 100 Tm [<6162> -250 <> -250 <6364>] TJ\n"});
  casos.push_back({"two-byte codes take four digits each",
                   trabajo(FuentePropia{nullptr, propia(true, TipoFuente::Cid)}, "ab c", 100),
                   "1 0 0 -1 72 100 Tm [<0161016201200163>] TJ\n"});
  // Words of 10 points with a space of 5 make 25, over the limit of 22, so each word takes its own
  // line, and the run of three spaces vanishes at the break.
  casos.push_back({"lines break at spaces, which end no line",
                   trabajo(FuentePropia{nullptr, propia(true)}, "aa bb   cc", 22),
                   "1 0 0 -1 72 100 Tm [<6161>] TJ\n1 0 0 -1 72 112 Tm [<6262>] TJ\n1 0 0 -1 72 124 Tm [<6363>] TJ\n"});
  // Two opening spaces and ab make 20 points and fit in 22; the two spaces before cd fall at the
  // break and go.
  casos.push_back({"spaces opening a paragraph stay, those ending a line go",
                   trabajo(FuentePropia{nullptr, propia(true)}, "  ab  cd", 22),
                   "1 0 0 -1 72 100 Tm [<20206162>] TJ\n1 0 0 -1 72 112 Tm [<6364>] TJ\n"});
  // Four letters fill the 20 points, so e moves down, where e, the space and f take 15 and fit
  // together.
  casos.push_back({"a word wider than the box is cut, its last piece shares a line",
                   trabajo(FuentePropia{nullptr, propia(true)}, "abcde f", 20),
                   "1 0 0 -1 72 100 Tm [<61626364>] TJ\n1 0 0 -1 72 112 Tm [<652066>] TJ\n"});
  // The line aa bb measures 25 of 30 points. The 5 left over go to its single gap as -500, on top
  // of the space's own byte.
  casos.push_back({"justified: the gaps of a wrapped line widen, a paragraph's last line stays left",
                   trabajo(FuentePropia{nullptr, propia(true)}, "aa bb cc", 30, Alineacion::Justificada),
                   "1 0 0 -1 72 100 Tm [<616120> -500 <6262>] TJ\n1 0 0 -1 72 112 Tm [<6363>] TJ\n"});
  // Here the whole gap is a number: two words of 10 points leave 10 of the 30, which is -1000 at
  // size 10.
  casos.push_back({"justified without a space code",
                   trabajo(FuentePropia{nullptr, propia(false)}, "aa bb cc", 30, Alineacion::Justificada),
                   "1 0 0 -1 72 100 Tm [<6161> -1000 <6262>] TJ\n1 0 0 -1 72 112 Tm [<6363>] TJ\n"});
  // The text measures 10 points in a box of 30, so centring starts at 72 + 10 = 82, and right
  // alignment in the next case at 72 + 20 = 92.
  casos.push_back({"centred", trabajo(FuentePropia{nullptr, propia(true)}, "ab", 30, Alineacion::Centro),
                   "1 0 0 -1 82 100 Tm [<6162>] TJ\n"});
  casos.push_back({"right-aligned", trabajo(FuentePropia{nullptr, propia(true)}, "ab", 30, Alineacion::Derecha),
                   "1 0 0 -1 92 100 Tm [<6162>] TJ\n"});
  {
    Caso c{"a line wider than the box starts at its left edge",
           trabajo(FuentePropia{nullptr, propia(true)}, "abcdef", 10, Alineacion::Derecha), ""};
    // Breaking at 100 keeps the 30 points of text on one line in a box of 10. Right alignment
    // alone would start it at 72 + 10 - 30 = 52, so the start is held at 72.
    c.trabajo.ancho_corte = 100;
    c.lineas = "1 0 0 -1 72 100 Tm [<616263646566>] TJ\n";
    casos.push_back(std::move(c));
  }
  // The Ω is written as byte 3F and the flag reports the loss; the surrounding letters are kept.
  casos.push_back({"a character outside WinAnsi is a question mark", trabajo(helvetica(), "aΩb", 500),
                   "1 0 0 -1 72 100 Tm [<613F62>] TJ\n", true});
  for (auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    bool sin_letra = false;
    EXPECT_EQ(escribir_texto(caso.trabajo, "KivTexto", sin_letra), kInicio + caso.lineas + "ET\n");
    EXPECT_EQ(sin_letra, caso.sin_letra);
  }
}

TEST(EscribirTexto, ColourAndNormalisedText) {
  // 128 / 255 is 0.50196, written with three decimals, while whole values get no decimal point.
  EXPECT_EQ(texto_color({255, 0, 128}), "1 0 0.502");
  // Both \r\n and a lone \r become one line feed, a tab becomes a space, and the final line feed
  // is kept.
  EXPECT_EQ(partir_lineas("a\r\nb\rc\td\n"), "a\nb\nc d\n");
  // The length is given because the first byte is null and would end a plain C string at once.
  EXPECT_EQ(cadena_hex(std::string("\x00\xAB", 2)), "<00AB>");
  bool sin_letra = false;
  EXPECT_EQ(codificar_winansi("€é", sin_letra), "\x80\xE9");
  EXPECT_FALSE(sin_letra);
}

// The text of a file's first page as pdftotext reads it, without its final form feed.
std::string pdftotext(const std::filesystem::path& archivo) {
  std::string t = pruebas::correr("pdftotext -enc UTF-8 -nopgbrk " + pruebas::comillas(archivo) + " -",
                                  pruebas::Errores::Descartados)
                      .salida;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\f')) t.pop_back();
  return t;
}

TEST(EscribirTexto, EveryWinAnsiCharacterReadsBackFromTheStandardAndTheCarriedFonts) {
  // Lines of twelve characters, the space left out (pdftotext would not tell it apart).
  std::vector<std::string> lineas(1);
  // The range reaches past U+2122, the trade mark sign, which is the highest character WinAnsi
  // holds.
  for (char32_t c = 0x21; c <= 0x21FF; ++c) {
    if (!contenido::byte_winansi(c) || c == 0xA0 || c == 0xAD) continue;
    // Counts characters and not bytes, as many of these take two or three bytes in UTF-8.
    if (utf8::escalares(lineas.back()).size() == 12) lineas.emplace_back();
    utf8::agregar(lineas.back(), c);
  }
  std::string texto;
  for (const auto& l : lineas) texto += (texto.empty() ? "" : "\n") + l;
  for (Familia familia : {Familia::Helvetica, Familia::NotoSerif}) {
    SCOPED_TRACE(static_cast<int>(familia));
    pruebas::ConstructorPdf vacio;
    vacio.pagina({});
    const auto bytes = vacio.bytes();
    auto doc = mupdf::abrir_pdf(bytes);
    ASSERT_TRUE(doc);
    auto cara =
        fuente_original::fuente_para_familia(familia, familia == Familia::NotoSerif, familia == Familia::NotoSerif);
    ASSERT_TRUE(cara);
    // The font's encoding has to agree with the bytes escribir_texto writes, or the reader would
    // map them to other characters.
    auto objeto = mupdf::llamar<mupdf::Objeto>(pdf_add_simple_font, doc->get(), cara->get(),
                                               static_cast<int>(PDF_SIMPLE_ENCODING_LATIN));
    ASSERT_TRUE(objeto);
    pdf_obj* pagina = *mupdf::llamar(pdf_lookup_page_obj, doc->get(), 0);
    auto recursos = contenido::recursos_pagina(doc->get(), pagina);
    ASSERT_TRUE(recursos);
    auto nombre = contenido::agregar_recurso(doc->get(), recursos->get(), PDF_NAME(Font), "KivTexto", objeto->get());
    ASSERT_TRUE(nombre);
    ASSERT_TRUE(mupdf::llamar(pdf_dict_put, pagina, PDF_NAME(Resources), recursos->get()));
    // The face is moved into the job only now, since pdf_add_simple_font needed it above.
    TrabajoTexto t{.texto = texto, .fuente = FuenteSustituta{std::move(*cara), {}}};
    t.tamano = 14;
    t.interlineado = 20;
    t.x = 40;
    // Twelve characters at size 14 stay far below 500 points, so no line wraps and the breaks read
    // back are those of the text.
    t.ancho = t.ancho_corte = 500;
    t.base = 60;
    bool sin_letra = false;
    // The writer works in the page's display space: y downward from the top of the 792-point page.
    const std::string contenido = "1 0 0 -1 0 792 cm\n" + escribir_texto(t, *nombre, sin_letra);
    EXPECT_FALSE(sin_letra);
    // The page's flip and the one in each text matrix cancel, so letters stand upright; the first
    // baseline, 60 from the top, is at 792 - 60 = 732 in PDF coordinates.
    ASSERT_TRUE(estampar::agregar_contenido(doc->get(), pagina, contenido));
    auto escrito = mupdf::escribir_pdf(doc->get(), pdf_write_options{});
    ASSERT_TRUE(escrito);
    pruebas::CarpetaTemporal carpeta;
    const auto archivo = carpeta.ruta() / "winansi.pdf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before pdftotext opens it.
    std::ofstream(archivo, std::ios::binary)
        .write(reinterpret_cast<const char*>(escrito->data()), static_cast<std::streamsize>(escrito->size()));
    const std::string leido = pdftotext(archivo);
    EXPECT_EQ(leido, texto);
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar::aplicar
