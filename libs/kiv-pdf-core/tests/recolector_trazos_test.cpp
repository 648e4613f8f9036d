/*
 * Runs recolectar_trazos over small generated PDF pages and compares the horizontal lines,
 * vertical lines and image boxes it returns. Each case supplies page content, which is wrapped in
 * a complete PDF, opened through MuPDF, loaded as page 0 and passed to the collector with a
 * matrix. Expected coordinates are in device space, with y growing downwards, so they differ from
 * the numbers in the content.
 */
#include "lugares/recolector_trazos.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf_core::lugares {

// Readable failures: the lists' entries print as their four numbers.
void PrintTo(const RecolectorTrazos::Horizontal& h, std::ostream* os) {
  *os << "{" << h.desde << ", " << h.hasta << ", " << h.y << ", " << h.grosor << "}";
}
// The printers must stay in the namespace that holds RecolectorTrazos, outside the unnamed one
// below, for GoogleTest to find them by argument-dependent lookup.
void PrintTo(const RecolectorTrazos::Vertical& v, std::ostream* os) {
  *os << "{" << v.desde << ", " << v.hasta << ", " << v.x << ", " << v.grosor << "}";
}
void PrintTo(const RecolectorTrazos::Caja& c, std::ostream* os) {
  *os << "{" << c.x0 << ", " << c.y0 << ", " << c.x1 << ", " << c.y1 << "}";
}

namespace {

using H = RecolectorTrazos::Horizontal;
using V = RecolectorTrazos::Vertical;
using C = RecolectorTrazos::Caja;

// A 600 x 800 page drawing `contenido`, with a half-transparent and an invisible graphics state
// (/Medio, /Nada) and a 1 x 1 grey image (/Im) among its resources. MuPDF's page transform
// flips y, so a PDF y of v reaches the device as 800 - v.
std::vector<unsigned char> pagina(std::string_view contenido) {
  // The catalogue and page tree numbers are reserved first because the page names its parent tree
  // and the tree names the page; both are defined once the page number is known.
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar();
  const int arbol = o.reservar();
  const int flujo = o.agregar_flujo("", contenido);
  // One 8-bit grey sample makes the single byte the whole image data.
  const int imagen = o.agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      "\x80");
  const std::string ref_arbol = std::to_string(arbol) + " 0 R";
  const int hoja =
      o.agregar("<< /Type /Page /Parent " + ref_arbol + " /MediaBox [0 0 600 800] /Contents " + std::to_string(flujo) +
                " 0 R /Resources << /ExtGState << /Medio << /CA 0.5 /ca 0.5 >> /Nada << /CA 0 /ca 0 >> >> "
                "/XObject << /Im " +
                std::to_string(imagen) + " 0 R >> >> >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(hoja) + " 0 R] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref_arbol + " >>");
  return o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
}

// One page and the lists it must yield. ctm is applied on top of the page transform: with a scale
// of 2, the rule at PDF y 700 goes to 100 and then to 200, and its thickness doubles from 1 to 2.
struct Caso {
  const char* nombre;
  std::string_view contenido;
  fz_matrix ctm;
  std::vector<H> horizontales;
  std::vector<V> verticales;
  std::vector<C> imagenes;
};

TEST(RecolectorTrazos, CollectsStraightLinesBarsAndImagesOfGeneratedPages) {
  const fz_matrix id = fz_identity;
  // A filled bar is reported by its centre line and thickness: y 500 to 501.5 has its centre at
  // 500.75, which gives 800 - 500.75 = 299.25 with thickness 1.5. Ends come out in ascending order
  // whichever way the line was drawn. The image fills the unit square scaled to 100 x 50 at (20,
  // 30), so its PDF y range 30 to 80 becomes 720 to 770.
  const Caso casos[] = {
      {"rule", "1 w 100 700 m 300 700 l S", id, {{100, 300, 100, 1}}, {}, {}},
      {"rule, scaled", "1 w 100 700 m 300 700 l S", fz_scale(2, 2), {{200, 600, 200, 2}}, {}, {}},
      {"rule, half transparent", "/Medio gs 3 w 100 700 m 300 700 l S", id, {{100, 300, 100, 3}}, {}, {}},
      {"rule drawn right to left, with ticks too short to count",
       "1 w 300 700 m 100 700 l 100 700 m 100 702 l 300 700 m 300 702 l S",
       id,
       {{100, 300, 100, 1}},
       {},
       {}},
      {"stroked box 200 x 40: its sides",
       "2 w 100 600 200 40 re S",
       id,
       {},
       {{160, 200, 300, 2}, {160, 200, 100, 2}},
       {}},
      {"stroked box 200 x 2: its long edges",
       "1 w 100 600 200 2 re S",
       id,
       {{100, 300, 200, 1}, {100, 300, 198, 1}},
       {},
       {}},
      {"filled bar 150 x 1.5", "100 500 150 1.5 re f", id, {{100, 250, 299.25f, 1.5f}}, {}, {}},
      {"filled vertical bar", "50 100 1 200 re f", id, {}, {{500, 700, 50.5f, 1}}, {}},
      {"filled square", "100 100 10 10 re f", id, {}, {}, {}},
      {"five segments back at the start: closing adds none",
       "100 100 m 300 100 l 300 101 l 200 101 l 100 101 l 100 100 l h f",
       id,
       {{100, 300, 699.5f, 1}},
       {},
       {}},
      {"fill of six segments", "100 100 m 200 100 l 200 101 l 150 101 l 120 101 l 110 101 l h f", id, {}, {}, {}},
      {"curve discards the whole path",
       "1 w 100 400 m 200 400 l 250 450 300 400 350 400 c 400 400 l S",
       id,
       {},
       {},
       {}},
      {"stroke with alpha 0", "/Nada gs 1 w 100 700 m 300 700 l S", id, {}, {}, {}},
      {"fill with alpha 0", "/Nada gs 100 500 150 1.5 re f", id, {}, {}, {}},
      {"diagonal", "1 w 100 100 m 300 300 l S", id, {}, {}, {}},
      {"text is ignored", "BT /F1 12 Tf 72 72 Td (x) Tj ET", id, {}, {}, {}},
      {"image box", "q 100 0 0 50 20 30 cm /Im Do Q", id, {}, {}, {{20, 720, 120, 770}}},
      {"everything in drawing order",
       "1 w 100 700 m 300 700 l S 100 500 150 1.5 re f q 100 0 0 50 20 30 cm /Im Do Q "
       "1 w 10 10 m 90 10 l S",
       id,
       {{100, 300, 100, 1}, {100, 250, 299.25f, 1.5f}, {10, 90, 790, 1}},
       {},
       {{20, 720, 120, 770}}},
  };
  for (const auto& c : casos) {
    // Adds the case name to any failure, since the assertions below are shared by the whole table.
    SCOPED_TRACE(c.nombre);
    const auto doc = mupdf::abrir_pdf(pagina(c.contenido));
    ASSERT_TRUE(doc) << doc.error().mensaje;
    // hoja is declared after doc and so is released before it. The assertion above has to come
    // first, because doc is dereferenced here.
    const auto hoja = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, 0);
    ASSERT_TRUE(hoja) << hoja.error().mensaje;
    const auto r = recolectar_trazos(hoja->get(), c.ctm);
    ASSERT_TRUE(r) << r.error().mensaje;
    // The lists are compared exactly, without tolerance, and their order counts: lines from
    // strokes and from fills share one list in drawing order.
    EXPECT_EQ(r->horizontales, c.horizontales);
    EXPECT_EQ(r->verticales, c.verticales);
    EXPECT_EQ(r->imagenes, c.imagenes);
  }
}

}  // namespace
}  // namespace kiv_pdf_core::lugares
