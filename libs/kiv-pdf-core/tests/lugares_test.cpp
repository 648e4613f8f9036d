/*
 * Checks how places to sign are found on PDF pages: empty signature fields, ruled or typed lines,
 * and labels such as "Firma". Small helpers write page content and annotations as raw PDF text,
 * documento_de assembles them into a file, and the fixture saves and opens it before the search
 * runs. Most tests search a single page directly, while the last two go through the document's
 * page cache and through the engine. Input coordinates are in PDF space with y growing upwards,
 * but results are in page space with y growing downwards, so a baseline at 400 is expected at 392.
 */
#include "doc/lugares_firma.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "lugares/buscar.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kiv_pdf_core::lugares {
namespace {

using types::LugarFirma;
using types::TipoLugar;

// Helvetica 12 text with its baseline at (x, y) of PDF space (page space y is 792 - y).
std::string texto(double x, double y, std::string_view s, double tamano = 12) {
  // The text goes between the parentheses unescaped, so callers can pass PDF escapes such as \355,
  // and a lone parenthesis or backslash in it would change the string the PDF holds.
  return "BT /F1 " + std::to_string(tamano) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
         std::string(s) + ") Tj ET\n";
}

// A stroked straight line from (x0, y) to (x1, y) of PDF space.
std::string linea(double x0, double x1, double y, double grosor = 0.5) {
  return std::to_string(grosor) + " w " + std::to_string(x0) + " " + std::to_string(y) + " m " + std::to_string(x1) +
         " " + std::to_string(y) + " l S\n";
}

// One page to build. With only the content given, `anotaciones` stays an empty function and the
// page gets an empty /Annots array.
struct Hoja {
  std::string contenido;
  // Annotation objects, written before the page; each returns its object number.
  std::function<std::vector<int>(pruebas::ObjetosPdf&)> anotaciones{};
};

// Builds a whole PDF with one page object per Hoja, each 612 by 792 points. The catalog and page
// tree numbers are reserved first because each page names its /Parent before the tree's /Kids list
// is known; both are defined at the end. The catalog has no form dictionary, so a field can be
// reached only through its page's /Annots.
std::vector<unsigned char> documento_de(const std::vector<Hoja>& hojas) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar();
  const int arbol = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string hijos;
  for (const auto& h : hojas) {
    const int contenido = o.agregar_flujo("", h.contenido);
    std::string annots;
    // Calling an empty std::function would throw, so pages without annotations skip this step. The
    // annotations must exist before the page, whose dictionary lists their numbers.
    if (h.anotaciones)
      for (int n : h.anotaciones(o)) annots += std::to_string(n) + " 0 R ";
    const int p = o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                            " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(fuente) +
                            " 0 R >> >> /Contents " + std::to_string(contenido) + " 0 R /Annots [" + annots + "] >>");
    hijos += std::to_string(p) + " 0 R ";
  }
  o.definir(arbol, "<< /Type /Pages /Kids [" + hijos + "] /Count " + std::to_string(hojas.size()) + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  return o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
}

// An empty signature field "Cliente" under a parent "Firmas", at `rect` of PDF space.
std::function<std::vector<int>(pruebas::ObjetosPdf&)> campo_firma(std::string rect, std::string extra = "") {
  // The strings are captured by copy because the function runs later, inside documento_de, when
  // the arguments of campo_firma are gone.
  return [=](pruebas::ObjetosPdf& o) {
    // The type /Sig is given on the parent alone, so the widget counts as a signature field only
    // if the search inherits it. The full name is likewise joined from both levels, as
    // "Firmas.Cliente".
    const int padre = o.agregar("<< /T (Firmas) /FT /Sig >>");
    return std::vector<int>{o.agregar("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(padre) +
                                      " 0 R /T (Cliente) /Rect [" + rect + "] /F 4 " + extra + " >>")};
  };
}

// One such field for each rectangle, in that order.
std::function<std::vector<int>(pruebas::ObjetosPdf&)> campos_firma(std::vector<std::string> rects) {
  return [=](pruebas::ObjetosPdf& o) {
    std::vector<int> numeros;
    // Each call adds a parent of its own, so the fields of one page are separate objects that
    // share the same full name.
    for (const auto& rect : rects) numeros.push_back(campo_firma(rect)(o).at(0));
    return numeros;
  };
}

// An annotation of any subtype for laying over a label. Its /FT /Tx makes a Widget a text field,
// so it must not be taken for a signature field.
std::function<std::vector<int>(pruebas::ObjetosPdf&)> anotacion(std::string subtipo, std::string rect) {
  return [=](pruebas::ObjetosPdf& o) {
    return std::vector<int>{
        o.agregar("<< /Type /Annot /Subtype /" + subtipo + " /FT /Tx /T (x) /Rect [" + rect + "] >>")};
  };
}

class Lugares : public ::testing::Test {
protected:
  // The counter gives each file a new name, so a test can open several documents without writing
  // over an earlier one. A failure to open is thrown because the ASSERT macros cannot be used in a
  // function that returns a value.
  doc::Documento abrir(const std::vector<unsigned char>& bytes) {
    auto documento = doc::abrir(carpeta_.archivo("doc" + std::to_string(++n_) + ".pdf", bytes));
    if (!documento) throw std::runtime_error(documento.error().mensaje());
    return std::move(*documento);
  }
  // Searches page 0 directly, without the per-page cache that doc::lugares_firma fills. The
  // document closes on return, so the places must not refer to anything it owns.
  std::vector<LugarFirma> de_pagina(const Hoja& hoja) {
    auto d = abrir(documento_de({hoja}));
    return buscar_lugares(d.pdf.pdf(), 0);
  }

  pruebas::CarpetaTemporal carpeta_;
  int n_ = 0;
};

// What the table compares for each place. Rectangles are left out here and measured in
// ShapesOfThePlaces.
struct Esperado {
  TipoLugar tipo;
  std::string etiqueta;
};

// Used only in failure messages, to show which places were found when their number is wrong.
std::string describir(const std::vector<LugarFirma>& lugares) {
  std::string s;
  for (const auto& l : lugares) s += std::to_string(static_cast<int>(l.tipo)) + ":" + l.etiqueta + " ";
  return s;
}

TEST_F(Lugares, WhatEachPageGives) {
  // Expected places are listed in reading order, top to bottom and then left to right, whatever
  // the order in the content. The octal escapes are WinAnsi codes: \355 is í and \225 is the
  // bullet. Near misses come beside their matches to pin the limits: ten underscores make a line
  // but four do not, and a drawn line of 150 points counts while 40 or 400 leaves just the label.
  // In "campos solapados" the fields share 50 by 30 points, 20 % of each, and one survives; fields
  // that merely share an edge both stay.
  const struct Caso {
    const char* nombre;
    Hoja hoja;
    std::vector<Esperado> esperado;
  } casos[] = {
      {"etiqueta en mayusculas", {texto(100, 400, "FIRMA:")}, {{TipoLugar::Texto, "FIRMA"}}},
      {"firmado", {texto(100, 400, "Firmado por el titular")}, {{TipoLugar::Texto, "Firmado por el titular"}}},
      {"firmas acentuada", {texto(100, 400, "F\\355rmas")}, {{TipoLugar::Texto, "Fírmas"}}},
      {"firmar no", {texto(100, 400, "Firmar aqui")}, {}},
      {"signer no", {texto(100, 400, "Signer")}, {}},
      {"vinetas delante", {texto(100, 400, "- \\225 Firma")}, {{TipoLugar::Texto, "- • Firma"}}},
      {"pp", {texto(100, 400, "p.p. Empresa")}, {{TipoLugar::Texto, "p.p. Empresa"}}},
      {"demasiado larga", {texto(100, 400, "Firma de un texto que sigue y sigue mas de cuarenta")}, {}},
      {"subrayado tecleado", {texto(100, 400, "Firma: __________")}, {{TipoLugar::Linea, "Firma"}}},
      {"cuatro rayas", {texto(100, 400, "Firma: ____")}, {{TipoLugar::Texto, "Firma"}}},
      {"nombre con rayas", {texto(100, 400, "Nombre __________")}, {}},
      {"puntos y nombre", {texto(100, 400, "..........") + texto(100, 385, "Nombre")}, {{TipoLugar::Linea, "Nombre"}}},
      {"puntos y rut",
       {texto(100, 400, "..........") + texto(100, 385, "12.345.678-9")},
       {{TipoLugar::Linea, "12.345.678-9"}}},
      {"puntos y persona",
       {texto(100, 400, "..........") + texto(100, 385, "Ana Mar\\355a de la Fuente")},
       {{TipoLugar::Linea, "Ana María de la Fuente"}}},
      {"puntos y otra cosa", {texto(100, 400, "..........") + texto(100, 385, "precio total")}, {}},
      {"linea dibujada", {texto(100, 400, "Firma") + linea(140, 290, 400)}, {{TipoLugar::Linea, "Firma"}}},
      {"linea contra una regla",
       {texto(100, 400, "Firma") + linea(140, 290, 400) + "0.5 w 140 380 m 140 420 l S\n"},
       {{TipoLugar::Texto, "Firma"}}},
      {"linea corta", {texto(100, 400, "Firma") + linea(140, 180, 400)}, {{TipoLugar::Texto, "Firma"}}},
      {"linea larga", {texto(100, 400, "Firma") + linea(140, 540, 400)}, {{TipoLugar::Texto, "Firma"}}},
      {"linea gruesa", {texto(100, 400, "Firma") + linea(140, 290, 400, 4)}, {{TipoLugar::Texto, "Firma"}}},
      {"linea sola", {linea(140, 290, 400)}, {}},
      {"linea junto a nombre", {texto(100, 400, "Nombre") + linea(150, 300, 400)}, {}},
      {"pila de lineas",
       {linea(140, 290, 400) + linea(140, 290, 420) + linea(140, 290, 440) + texto(140, 388, "Nombre")},
       {}},
      {"pila con etiqueta",
       {linea(140, 290, 400) + linea(140, 290, 420) + texto(100, 400, "Firma")},
       {{TipoLugar::Linea, "Firma"}}},
      {"subrayado de texto",
       {texto(100, 400, "Firma del cliente") + linea(100, 200, 398)},
       {{TipoLugar::Texto, "Firma del cliente"}}},
      {"linea gana a texto", {texto(100, 420, "..........") + texto(100, 400, "Firma")}, {{TipoLugar::Linea, "Firma"}}},
      {"campo vacio", {"", campo_firma("100 100 250 150")}, {{TipoLugar::Campo, "Cliente"}}},
      {"campo firmado", {"", campo_firma("100 100 250 150", "/V << /Type /Sig >>")}, {}},
      {"campo estrecho", {"", campo_firma("100 100 103 150")}, {}},
      {"campo gana", {texto(100, 400, "Firma"), campo_firma("90 410 260 450")}, {{TipoLugar::Campo, "Cliente"}}},
      {"campo bajo", {"", campo_firma("100 100 250 103")}, {}},
      {"campos que se tocan",
       {"", campos_firma({"250 100 400 150", "100 100 250 150"})},
       {{TipoLugar::Campo, "Cliente"}, {TipoLugar::Campo, "Cliente"}}},
      {"campos solapados", {"", campos_firma({"100 100 250 150", "200 120 350 170"})}, {{TipoLugar::Campo, "Cliente"}}},
      {"de arriba abajo",
       {texto(100, 200, "Firmado") + texto(100, 600, "Firma")},
       {{TipoLugar::Texto, "Firma"}, {TipoLugar::Texto, "Firmado"}}},
      {"de izquierda a derecha",
       {texto(400, 400, "Firma") + texto(100, 400, "Signature")},
       {{TipoLugar::Texto, "Signature"}, {TipoLugar::Texto, "Firma"}}},
      {"sello encima", {texto(100, 400, "Firma"), anotacion("Stamp", "100 405 240 450")}, {}},
      {"tinta encima", {texto(100, 400, "Firma"), anotacion("Ink", "100 405 240 450")}, {}},
      {"widget encima",
       {texto(100, 400, "Firma"), anotacion("Widget", "100 405 240 450")},
       {{TipoLugar::Texto, "Firma"}}},
      {"texto vertical", {"BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Firma del cliente) Tj ET\n"}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto lugares = de_pagina(c.hoja);
    // The sizes must match before the loop indexes both lists. A mismatch ends the whole test, so
    // the cases after it do not run.
    ASSERT_EQ(lugares.size(), c.esperado.size()) << describir(lugares);
    for (std::size_t i = 0; i < lugares.size(); ++i) {
      EXPECT_EQ(lugares[i].tipo, c.esperado[i].tipo);
      EXPECT_EQ(lugares[i].etiqueta, c.esperado[i].etiqueta);
      // The field name is set exactly when the place is a form field; lines and labels must leave
      // it empty.
      EXPECT_EQ(lugares[i].campo.has_value(), c.esperado[i].tipo == TipoLugar::Campo);
    }
  }
}

TEST_F(Lugares, ShapesOfThePlaces) {
  const auto campo = de_pagina({"", campo_firma("100 100 250 150")});
  ASSERT_EQ(campo.size(), 1u);
  EXPECT_EQ(campo[0].campo, "Firmas.Cliente");
  // The field's rectangle is kept as it is, only flipped: its PDF heights 100 and 150 become 792 -
  // 150 = 642 at the top and 792 - 100 = 692 at the bottom.
  EXPECT_EQ(campo[0].rect, (types::RectPt{100, 642, 250, 692}));

  const auto etiqueta = de_pagina({texto(100, 400, "FIRMA:")});
  ASSERT_EQ(etiqueta.size(), 1u);
  const auto& r = etiqueta[0].rect;
  // A bare label has no line to measure, so its place is a box 45 points high and at least 140
  // wide that ends just above the text.
  EXPECT_FLOAT_EQ(r.y1 - r.y0, 45);
  EXPECT_GE(r.x1 - r.x0, 140);
  EXPECT_LT(r.y1, 392 - 2);  // above the label's top, which is under its baseline's height
  EXPECT_GT(r.y1, 392 - 16);

  const auto tecleada = de_pagina({texto(100, 400, "Firma: __________")});
  ASSERT_EQ(tecleada.size(), 1u);
  // The place rests on the typed line: its bottom is 1.5 points below the baseline at 392, since y
  // grows downwards here.
  EXPECT_FLOAT_EQ(tecleada[0].rect.y1, 392 + 1.5f);
  EXPECT_GE(tecleada[0].rect.x1 - tecleada[0].rect.x0, 100);
  EXPECT_GE(tecleada[0].rect.y1 - tecleada[0].rect.y0, 30);
  EXPECT_LE(tecleada[0].rect.y1 - tecleada[0].rect.y0, 60);

  const auto dibujada = de_pagina({texto(100, 400, "Firma") + linea(140, 290, 400)});
  ASSERT_EQ(dibujada.size(), 1u);
  // A drawn line sets the place's left edge and width exactly, 290 - 140 = 150. The height of 52.5
  // falls within the 30 to 60 points asked of the typed line above.
  EXPECT_FLOAT_EQ(dibujada[0].rect.x0, 140);
  EXPECT_FLOAT_EQ(dibujada[0].rect.x1 - dibujada[0].rect.x0, 150);
  EXPECT_FLOAT_EQ(dibujada[0].rect.y1 - dibujada[0].rect.y0, 52.5);
}

TEST_F(Lugares, TextRules) {
  EXPECT_EQ(normalizar("  Firma: ___ … . "), "Firma");
  // The accents of í and ú are dropped but ñ keeps its tilde, being a letter of its own in
  // Spanish. The dotted capital İ becomes an i followed by a combining dot, so the result can have
  // more code points than the input.
  EXPECT_EQ(minusculas_sin_acentos("FÍRMA Ñandú İ"), "firma ñandu i̇");
  for (const char* si : {"firma", "FIRMAS:", "Firmado", "signatory", "--- firma", "pp", "P. P. Gerente"})
    EXPECT_TRUE(etiqueta_firma(si)) << si;
  // A label word must match whole: "firmar" and "ppa" begin like accepted ones but go on. "..."
  // has nothing left once its dots are stripped, so it behaves like the empty string.
  for (const char* no : {"firmar", "signer", "", "...", "nombre", "ppa"}) EXPECT_FALSE(etiqueta_firma(no)) << no;
}

TEST_F(Lugares, PlacesOnAStampAreDroppedByShare) {
  const std::vector<types::RectPt> sello{{0, 0, 100, 100}};
  const auto lugar = [](types::RectPt r) { return LugarFirma{0, r, TipoLugar::Texto, "", std::nullopt}; };
  // The share is measured against the place's own area, not the stamp's. The first place covers
  // just 1 % of the stamp yet is dropped, as it lies wholly under it. The second overlaps 10 by
  // 100 of its 110 by 100 points, about 9 %, and stays; the third has 30 of its 100 points of
  // width covered and goes.
  const auto quedan = descartar_solapados(
      {lugar({0, 0, 10, 10}), lugar({90, 0, 200, 100}), lugar({70, 0, 170, 100}), lugar({100, 0, 200, 100})}, sello);
  // Covered whole; 9 % covered (kept); 30 % covered; touching only (kept).
  ASSERT_EQ(quedan.size(), 2u);
  // Survivors keep their input order, and their left edges tell which ones they are.
  EXPECT_EQ(quedan[0].rect.x0, 90);
  EXPECT_EQ(quedan[1].rect.x0, 100);
}

TEST_F(Lugares, WindowsAndThePageCache) {
  std::vector<Hoja> hojas(5, Hoja{texto(100, 400, "Firma")});
  auto d = abrir(documento_de(hojas));
  // The window runs far past the end of the five pages and is cut to pages 2, 3 and 4 rather than
  // refused.
  auto primera = doc::lugares_firma(d, 2, 100);
  ASSERT_TRUE(primera);
  ASSERT_EQ(primera->size(), 3u);
  EXPECT_EQ(primera->at(0).pagina, 2u);
  EXPECT_EQ(primera->at(2).pagina, 4u);
  // The first call gives the cache a slot for every page, but fills only those it searched; an
  // empty slot means the page has not been searched yet.
  ASSERT_EQ(d.lugares_por_pagina.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(d.lugares_por_pagina[i].has_value(), i >= 2) << i;
  // A cached page is copied, not searched again.
  d.lugares_por_pagina[3]->at(0).etiqueta = "guardada";
  // This window mixes pages 0 and 1, searched now, with pages 2 to 4 from the cache. The altered
  // label on page 3 shows that the cached copy is used, and the results must still come in page
  // order.
  auto segunda = doc::lugares_firma(d, 0, 5);
  ASSERT_TRUE(segunda);
  ASSERT_EQ(segunda->size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(segunda->at(i).pagina, i);
  EXPECT_EQ(segunda->at(3).etiqueta, "guardada");
  EXPECT_EQ(segunda->at(1).etiqueta, "Firma");
  // A window starting at or beyond the page count succeeds with an empty list; it is not an error.
  EXPECT_TRUE(doc::lugares_firma(d, 5, 2)->empty());
  EXPECT_TRUE(doc::lugares_firma(d, 7, 9)->empty());

  // A file with a user password still opens, but stays locked until the password is given. The
  // search must answer Locked and leave the cache untouched, without even sizing it.
  auto cerrado = abrir(pruebas::cifrar(pruebas::pdf_simple(), {.usuario = "x"}));
  EXPECT_EQ(doc::lugares_firma(cerrado, 0, 1).error(), EngineError(EngineError::Caso::Locked));
  EXPECT_TRUE(cerrado.lugares_por_pagina.empty());
}

TEST_F(Lugares, CyclicFilesAnswerThroughTheEngine) {
  // A widget that is its own /Parent. It has no /FT, so looking for an inherited type climbs to
  // the parent, which would never end unless the walk is bounded.
  Hoja propia{texto(100, 400, "Firma"), [](pruebas::ObjetosPdf& o) {
                const int n = o.reservar();
                o.definir(n, "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(n) +
                                 " 0 R /Rect [100 100 250 150] >>");
                return std::vector<int>{n};
              }};
  pruebas::ObjetosPdf o;
  // The form that draws itself goes in through the page's resources: written by hand.
  const int cat = o.reservar(), arbol = o.reservar(), forma = o.reservar();
  // The form's number is reserved beforehand so that its own resources can name it. Its stream is
  // "/Fm0 Do" and a newline, the 8 bytes given as /Length.
  o.definir(forma, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm0 " +
                       std::to_string(forma) + " 0 R >> >> /Length 8 >>\nstream\n/Fm0 Do\nendstream");
  const int contenido = o.agregar_flujo("", "/Fm0 Do\n");
  const int pagina = o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                               " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm0 " + std::to_string(forma) +
                               " 0 R >> >> /Contents " + std::to_string(contenido) + " 0 R >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
  o.definir(cat, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");

  engine::Engine motor;
  // Both cyclic files must open and be searched without an error or a hang. What else is found is
  // left open, but no field may be reported, since neither file has a signature type anywhere.
  for (const auto& bytes : {documento_de({propia}), o.escribir("/Root " + std::to_string(cat) + " 0 R")}) {
    const auto abierto = motor.abrir_documento(carpeta_.archivo("ciclo" + std::to_string(++n_) + ".pdf", bytes));
    ASSERT_TRUE(abierto) << abierto.error().mensaje();
    const auto lugares = motor.lugares_firma(abierto->id, 0, 3);
    ASSERT_TRUE(lugares) << lugares.error().mensaje();
    for (const auto& l : *lugares) EXPECT_NE(l.tipo, TipoLugar::Campo);
  }
  // An id the engine does not know gives NoSuchDoc as an error value instead of an empty list.
  EXPECT_EQ(motor.lugares_firma(999, 0, 1).error(), EngineError(EngineError::Caso::NoSuchDoc));
}

}  // namespace
}  // namespace kiv_pdf_core::lugares
