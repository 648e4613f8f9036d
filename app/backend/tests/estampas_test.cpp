/*
 * Checks that resolver_estampas turns stamps naming a stored picture by id into a list of distinct
 * pictures plus stamps that point into it by index. The fixture keeps a picture library in a
 * temporary folder, and guardar returns the ids that the tests put into their stamps.
 */
#include "comandos/estampas.hpp"

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::comandos {
namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::types::EstampaUi;
using Bytes = std::vector<std::uint8_t>;

struct Estampas : ::testing::Test {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  // Built from tmp's path, so tmp has to be declared first.
  firmas::Biblioteca biblioteca{tmp.ruta()};
  std::string guardar(const Bytes& png) { return biblioteca.guardar("f", "imagen", png, 1, 1).value().id; }
};

EstampaUi estampa(std::string firma, std::uint32_t pagina) { return {pagina, {1, 2, 3, 4}, std::move(firma), 90}; }

TEST_F(Estampas, EachPictureIsReadOnceInOrderOfFirstUse) {
  const Bytes pa = {1}, pb = {2};
  const std::string a = guardar(pa), b = guardar(pb);
  const struct {
    std::vector<std::string> ids;
    std::vector<Bytes> imagenes;
    std::vector<std::uint64_t> indices;
  } casos[] = {
      {{a, a, b, a}, {pa, pb}, {0, 0, 1, 0}},
      {{b, a, b}, {pb, pa}, {0, 1, 0}},
      {{}, {}, {}},
  };
  for (const auto& c : casos) {
    std::vector<EstampaUi> ui;
    // The page number equals the position, so a stamp out of order would show up below.
    for (std::uint32_t i = 0; i < c.ids.size(); ++i) ui.push_back(estampa(c.ids[i], i));
    const auto r = resolver_estampas(biblioteca, ui);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->imagenes, c.imagenes);
    ASSERT_EQ(r->estampas.size(), c.indices.size());
    for (std::size_t i = 0; i < c.indices.size(); ++i) {
      EXPECT_EQ(r->estampas[i].imagen, c.indices[i]);
      EXPECT_EQ(r->estampas[i].pagina, i);
      EXPECT_EQ(r->estampas[i].rect, ui[i].rect);
      EXPECT_EQ(r->estampas[i].rotacion, 90);
    }
  }
}

TEST_F(Estampas, AnUnknownOrInvalidIdIsNotFound) {
  const std::string a = guardar({1});
  std::string otra_caja = a;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (char& c : otra_caja) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& malo : {std::string("ffff"), std::string("../x"), otra_caja}) {
    if (malo == a) continue;  // an id of digits only has no other case
    // A good stamp goes first: one bad id fails the whole call instead of being dropped.
    const auto r = resolver_estampas(biblioteca, {estampa(a, 0), estampa(malo, 1)});
    ASSERT_FALSE(r) << malo;
    EXPECT_EQ(r.error().caso(), EngineError::Caso::NotFound);
  }
}

}  // namespace
}  // namespace kiv_pdf::comandos
