/*
 * Checks a cache of rendered pages limited by the total bytes of its entries. Pages are stored and
 * looked up by document, page and zoom, and a successful lookup counts as a use, so the lookups in
 * these tests also change which entry is evicted next. The running total must stay right through
 * eviction, replacement and the closing of a document.
 */
#include "engine/render_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_pdf_core::engine {
namespace {

// Only the length of the byte vector counts towards the budget here; ancho serves to tell two
// entries of equal key apart.
RenderCache::Entrada pagina(std::size_t bytes, std::uint32_t ancho = 1) {
  return std::make_shared<const types::PaginaRenderizada>(
      types::PaginaRenderizada{std::vector<std::uint8_t>(bytes, 0x89), ancho, 1});
}

// Zoom is fixed at 100, so keys differ only by document and page.
ClavePagina clave(types::DocumentId doc, std::uint32_t pagina) { return {doc, pagina, 100}; }

TEST(RenderCache, ZoomIsTheScaleInRoundedHundredths) {
  struct Caso {
    float escala;
    std::uint32_t zoom;
  } casos[] = {
      {1.0f, 100},         {1.004f, 100},      {1.006f, 101},
      {0.1f, 10},          {8.0f, 800},        {0.125f, 13},
      {-1.0f, 0},          {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 4294967295u},
      {5e7f, 4294967295u},
  };
  // 0.125 gives 12.5 and rounds up to 13. Negative and NaN scales give 0, and 5e7 gives 5e9, above
  // the 32-bit range, so it stops at the maximum.
  for (const auto& c : casos) EXPECT_EQ(zoom_de(c.escala), c.zoom) << c.escala;
}

TEST(RenderCache, TheEngineBudgetIs128MiB) { EXPECT_EQ(RenderCache().presupuesto(), 134217728u); }

TEST(RenderCache, EvictsTheLeastRecentlyUsedFirst) {
  RenderCache cache(300);
  cache.guardar(clave(1, 0), pagina(100));         // A
  cache.guardar(clave(1, 1), pagina(100));         // B
  cache.guardar(clave(1, 2), pagina(100));         // C
  ASSERT_NE(cache.obtener(clave(1, 0)), nullptr);  // order now B, C, A

  // 300 + 50 passes the budget, so B, the oldest, goes and 250 bytes remain.
  cache.guardar(clave(2, 0), pagina(50));
  EXPECT_EQ(cache.obtener(clave(1, 1)), nullptr);
  EXPECT_EQ(cache.total(), 250u);
  // order now C, A, D: 200 more evicts C and then A, keeping D and the new one
  cache.guardar(clave(2, 1), pagina(200));
  EXPECT_EQ(cache.obtener(clave(1, 2)), nullptr);
  EXPECT_EQ(cache.obtener(clave(1, 0)), nullptr);
  EXPECT_NE(cache.obtener(clave(2, 0)), nullptr);
  EXPECT_NE(cache.obtener(clave(2, 1)), nullptr);
  EXPECT_EQ(cache.total(), 250u);
}

TEST(RenderCache, AnEntryOfExactlyTheBudgetEvictsAllOthers) {
  RenderCache cache(300);
  cache.guardar(clave(1, 0), pagina(100));
  cache.guardar(clave(1, 1), pagina(100));
  // The limit is inclusive: 300 bytes fit a budget of 300, but only once both earlier entries are
  // gone.
  cache.guardar(clave(1, 2), pagina(300));
  EXPECT_EQ(cache.entradas(), 1u);
  EXPECT_EQ(cache.total(), 300u);
  EXPECT_NE(cache.obtener(clave(1, 2)), nullptr);
}

TEST(RenderCache, AnEntryOverTheBudgetIsNotKeptAndEvictsNothing) {
  RenderCache cache(300);
  cache.guardar(clave(1, 0), pagina(100));
  // The size is checked against the budget before any eviction; otherwise page 0 would be lost for
  // an entry that can never fit.
  cache.guardar(clave(1, 1), pagina(301));
  EXPECT_EQ(cache.obtener(clave(1, 1)), nullptr);
  EXPECT_NE(cache.obtener(clave(1, 0)), nullptr);
  EXPECT_EQ(cache.total(), 100u);
}

TEST(RenderCache, ReplacingAKeyCountsOnlyTheNewEntry) {
  RenderCache cache(300);
  cache.guardar(clave(1, 0), pagina(100, 1));
  cache.guardar(clave(1, 0), pagina(40, 2));
  // Without subtracting the replaced entry the total would be 140.
  EXPECT_EQ(cache.total(), 40u);
  EXPECT_EQ(cache.entradas(), 1u);
  EXPECT_EQ(cache.obtener(clave(1, 0))->ancho, 2u);
}

TEST(RenderCache, ClosingADocumentDropsOnlyItsPages) {
  RenderCache cache(1000);
  cache.guardar(clave(1, 0), pagina(10));
  cache.guardar(clave(2, 0), pagina(20));
  cache.guardar(clave(1, 1), pagina(30));
  cache.guardar(clave(2, 1), pagina(40));
  cache.quitar_documento(1);
  EXPECT_EQ(cache.total(), 60u);
  EXPECT_EQ(cache.entradas(), 2u);
  EXPECT_EQ(cache.obtener(clave(1, 0)), nullptr);
  // This lookup makes page 0 the more recent of the two survivors, which decides the eviction
  // below.
  EXPECT_NE(cache.obtener(clave(2, 0)), nullptr);
  // A document with no pages in the cache changes nothing.
  cache.quitar_documento(7);
  EXPECT_EQ(cache.total(), 60u);
  // The survivors kept their order: page 1 of document 2 is now the older one.
  cache.guardar(clave(3, 0), pagina(950));
  EXPECT_NE(cache.obtener(clave(3, 0)), nullptr);
  EXPECT_EQ(cache.obtener(clave(2, 1)), nullptr);
  // 60 + 950 is over 1000, so the 40-byte page goes and 20 + 950 remain.
  EXPECT_EQ(cache.total(), 970u);
}

}  // namespace
}  // namespace kiv_pdf_core::engine
