/*
 * Checks `resolver_estampas`, which turns stamps that name a picture by id into stamps that hold
 * an index into a list of picture contents. The tests write small files into a temporary folder,
 * open it as a `Biblioteca` and compare both lists of the result. An id that cannot be resolved
 * gives an error in place of the lists.
 */
#include "comandos/resolver_estampas.hpp"

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::comandos {
namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::bytes;
using kiv_pdf_core::pruebas::escribir;
using kiv_pdf_core::types::EstampaResuelta;
using kiv_pdf_core::types::EstampaUi;

// `ids` and `indices` run in parallel, one entry per stamp, while `imagenes` has one per distinct
// id. For B, A, B the indices 0, 1, 0 point into {"B", "A"}.
struct Caso {
  const char* nombre;
  std::vector<std::string> ids;
  std::vector<std::string> imagenes;  // the pictures' contents, in the order handed over
  std::vector<std::uint64_t> indices;
};

TEST(ResolverEstampas, EachDistinctPictureIsReadOnceInOrderOfFirstUse) {
  CarpetaTemporal tmp;
  firmas::Biblioteca biblioteca(tmp.ruta());
  escribir(tmp / "aa.png", "A");
  escribir(tmp / "bb.png", "B");
  // Needs a file system that tells letter case apart; elsewhere this would overwrite `aa.png`.
  escribir(tmp / "AA.png", "A mayúscula");
  const Caso casos[] = {
      {"A, A, B, A", {"aa", "aa", "bb", "aa"}, {"A", "B"}, {0, 0, 1, 0}},
      {"B, A, B", {"bb", "aa", "bb"}, {"B", "A"}, {0, 1, 0}},
      {"five of one", {"aa", "aa", "aa", "aa", "aa"}, {"A"}, {0, 0, 0, 0, 0}},
      {"letter case tells ids apart", {"aa", "AA"}, {"A", "A mayúscula"}, {0, 1}},
      {"no stamps", {}, {}, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<EstampaUi> estampas;
    std::vector<EstampaResuelta> esperadas;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      const auto pagina = static_cast<std::uint32_t>(i + 1);
      // For i = 2 the stamp carries 2, 4, 6, 8 and then 30, so swapped stamps or fields would
      // show.
      const float f = static_cast<float>(i);
      estampas.push_back({pagina, {f, 2 * f, 3 * f, 4 * f}, c.ids[i], 15 * f});
      esperadas.push_back({pagina, {f, 2 * f, 3 * f, 4 * f}, 15 * f, c.indices[i]});
    }
    auto r = resolver_estampas(biblioteca, estampas);
    ASSERT_TRUE(r);
    std::vector<std::vector<std::uint8_t>> imagenes;
    for (const auto& t : c.imagenes) imagenes.push_back(bytes(t));
    EXPECT_EQ(r->imagenes, imagenes);
    EXPECT_EQ(r->estampas, esperadas);
  }
}

TEST(ResolverEstampas, AnUnknownOrInvalidIdEndsTheStepWithNotFound) {
  CarpetaTemporal tmp;
  firmas::Biblioteca biblioteca(tmp.ruta());
  escribir(tmp / "aa.png", "A");
  for (std::string malo : {"cc", "no-hex", "", "../aa"}) {
    SCOPED_TRACE(malo);
    // The bad id stands between two good ones: one failure is enough to lose the whole result.
    auto r = resolver_estampas(biblioteca, {{0, {}, "aa"}, {1, {}, malo}, {2, {}, "aa"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EngineError(EngineError::Caso::NotFound));
  }
}

}  // namespace
}  // namespace kiv_pdf::comandos
