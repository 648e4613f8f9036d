/*
 * Checks the geometry that decides what a redaction covers: which annotations overlap the covers,
 * which band of a rewritten line is taken, and how bands and covers join into one list. Covers are
 * quads in display space, while annotation rectangles pass through a matrix before they are
 * compared. Bands are derived from font size, line ends and baseline, and input that yields no
 * usable band gives no quad.
 */
#include "editar/redaccion.hpp"

#include "kiv_pdf_core/mupdf.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf_core::editar::redaccion {
namespace {

// Corners go in the order fz_quad declares them: upper left, upper right, lower left, lower right.
// With y growing downwards, y0 is the top edge.
fz_quad quad(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}; }

// Two opposite corners are compared with float tolerance; the other two must repeat those
// coordinates exactly, which proves the quad is an upright rectangle.
void esperar_quad(const fz_quad& q, float x0, float y0, float x1, float y1) {
  EXPECT_FLOAT_EQ(q.ul.x, x0);
  EXPECT_FLOAT_EQ(q.ul.y, y0);
  EXPECT_FLOAT_EQ(q.lr.x, x1);
  EXPECT_FLOAT_EQ(q.lr.y, y1);
  EXPECT_EQ(q.ur.x, q.lr.x);
  EXPECT_EQ(q.ur.y, q.ul.y);
  EXPECT_EQ(q.ll.x, q.ul.x);
  EXPECT_EQ(q.ll.y, q.lr.y);
}

TEST(Redaccion, AnnotationsTouchCoversOnlyByAPositiveOverlap) {
  const std::vector<fz_quad> tapas{quad(100, 100, 200, 200), quad(400, 400, 410, 410)};
  // PDF space of an 842-point-high page to display space.
  const fz_matrix volteo{1, 0, 0, -1, 0, 842};
  struct Caso {
    fz_rect rect;
    fz_matrix matriz;
    bool toca;
  };
  // The rectangle from y 300 to 500 has no corner inside the second cover, so testing corners
  // alone would miss it. In the last case the flip moves y 120..130 to 712..722, clear of both
  // covers.
  const Caso casos[] = {
      {{200, 100, 300, 200}, fz_identity, false},                                               // shares the right edge
      {{100, 50, 200, 100}, fz_identity, false},                                                // shares the top edge
      {{199.9f, 150, 300, 160}, fz_identity, true}, {{120, 120, 130, 130}, fz_identity, true},  // inside
      {{300, 120, 180, 130}, fz_identity, true},                                           // corners given in reverse
      {{405, 300, 406, 500}, fz_identity, true},                                           // crosses the second cover
      {{120, 692, 130, 742}, fz_identity, false},   {{120, 692, 130, 742}, volteo, true},  // y 100..150 once displayed
      {{120, 120, 130, 130}, volteo, false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(toca_tapas(c.rect, c.matriz, tapas), c.toca)
        << c.rect.x0 << " " << c.rect.y0 << " " << c.rect.x1 << " " << c.rect.y1;
  EXPECT_FALSE(toca_tapas({0, 0, 1000, 1000}, fz_identity, {}));
}

TEST(Redaccion, AnnotationsWithoutAReadableRectAreNeverTouched) {
  pruebas::ObjetosPdf o;
  // Position decides the object number: these become objects 1 to 7 and the catalogue 8, so 9 does
  // not exist. Adding an entry means changing the root reference, the missing reference, the loop
  // limit and the expected lists.
  const char* anotaciones[] = {
      "<< /Subtype /Square /Rect [150 150 160 160] >>",
      "<< /Subtype /Square /Rect [150 null 160 160] >>",  // a null corner
      "<< /Subtype /Square /Rect [150 150 160] >>",
      "<< /Subtype /Text >>",
      "<< /Subtype /Square /Rect 9 0 R >>",                  // a missing object
      "<< /Subtype /Square /Rect [150 /Nombre 160 160] >>",  // a name reads as 0
      "<< /Subtype /Square /Rect [300 300 400 400] >>",
  };
  for (const char* a : anotaciones) o.agregar(a);
  o.agregar("<< /Type /Catalog >>");
  const auto doc = mupdf::abrir_pdf(o.escribir("/Root 8 0 R"));
  ASSERT_TRUE(doc) << doc.error().mensaje;
  // duenos keeps the loaded objects alive while objetos holds bare pointers to them; each pointer
  // is taken before its handle is moved away.
  std::vector<mupdf::Objeto> duenos;
  std::vector<pdf_obj*> objetos;
  for (int n = 1; n <= 7; ++n) {
    auto obj = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), n);
    ASSERT_TRUE(obj);
    objetos.push_back(obj->get());
    duenos.push_back(std::move(*obj));
  }
  const std::vector<fz_quad> tapas{quad(100, 100, 200, 200)};
  // With the name read as 0, the sixth rectangle spans y 0 to 160 and overlaps the cover. The last
  // one is readable but lies outside it.
  EXPECT_EQ(anotaciones_tocadas(objetos, fz_identity, tapas),
            (std::vector<bool>{true, false, false, false, false, true, false}));
  EXPECT_EQ(anotaciones_tocadas(objetos, fz_identity, {}), std::vector<bool>(7, false));
}

TEST(Redaccion, BandOfARewrittenLine) {
  const auto banda = banda_linea(10, 20, 120, 100);
  ASSERT_TRUE(banda);
  // For size 10 and baseline 100 the band runs from 100 - 5.5 to 100 - 2, that is 0.55 to 0.2 of
  // the size above the baseline, and each end is drawn in by 0.1.
  esperar_quad(*banda, 20.1f, 94.5f, 119.9f, 98);

  // Ends given in reverse, and a negative size, still give an ordered band (the insets then
  // widen it).
  const auto invertida = banda_linea(-10, 120, 20, 100);
  ASSERT_TRUE(invertida);
  // The same sums with size -10 give 105.5 and 102, below the baseline, and the insets give 120.1
  // and 19.9; the values are then put in order.
  esperar_quad(*invertida, 19.9f, 102, 120.1f, 105.5f);

  struct Caso {
    float tamano, x0, x1, base;
  };
  const Caso vacias[] = {
      {10, 20, 20.2f, 100},  // narrower than the two insets
      {0, 20, 120, 100},     // no height
      {NAN, 20, 120, 100},  {10, 20, INFINITY, 100}, {10, 20, 120, -INFINITY},
  };
  for (const auto& c : vacias) EXPECT_FALSE(banda_linea(c.tamano, c.x0, c.x1, c.base)) << c.tamano << " " << c.x1;
}

struct Linea {
  struct {
    float x0, y0, x1, y1;
  } rect;
  float base;
};
struct Bloque {
  float tamano;
  std::vector<Linea> lineas;
};

TEST(Redaccion, AreasAreTheBandsInBlockAndLineOrderThenTheCovers) {
  // The line with a NaN baseline gives no band, so four lines and one cover make four areas. The
  // rectangles supply only the horizontal ends: in the second block, size 20 and baseline 200 give
  // 189 to 196, whatever the rectangle's height.
  const std::vector<Bloque> bloques{
      {10, {{{20, 90, 120, 102}, 100}, {{20, 104, 60, 114}, NAN}, {{20, 104, 60, 114}, 112}}},
      {20, {{{0, 180, 50, 210}, 200}}},
  };
  const std::vector<fz_quad> tapas{quad(1, 2, 3, 4)};
  const auto salida = areas(bloques, tapas);
  ASSERT_EQ(salida.size(), 4u);
  esperar_quad(salida[0], 20.1f, 94.5f, 119.9f, 98);
  esperar_quad(salida[1], 20.1f, 106.5f, 59.9f, 110);
  esperar_quad(salida[2], 0.1f, 189, 49.9f, 196);
  // A cover is passed on as it is, without the insets applied to bands.
  esperar_quad(salida[3], 1, 2, 3, 4);
}

}  // namespace
}  // namespace kiv_pdf_core::editar::redaccion
