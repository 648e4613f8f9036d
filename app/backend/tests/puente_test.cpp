/*
 * Checks how the answer to a call is settled and how the texts sent back are built. A `Registro`
 * makes answers that append their outcome to its vector, so the vector's size tells how often an
 * answer was settled and the entry tells with what. The other tests compare the results of `sobre`
 * and `texto_no_encontrado` character for character.
 */
#include "puente/llamada.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kiv_pdf::puente {
namespace {

using json = nlohmann::json;

// The callback holds `this`, so a `Registro` has to outlive the answers it makes; the tests
// declare it first.
struct Registro {
  std::vector<Desenlace> desenlaces;
  Respuesta respuesta() {
    return Respuesta([this](Desenlace d) { desenlaces.push_back(std::move(d)); });
  }
};

TEST(Sobre, WrapsTheValueOrTheErrorUnchanged) {
  EXPECT_EQ(sobre({true, "null"}), R"({"ok":true,"valor":null})");
  EXPECT_EQ(sobre({true, R"({"id":1,"locked":false})"}), R"({"ok":true,"valor":{"id":1,"locked":false}})");
  EXPECT_EQ(sobre({false, R"({"detalle":"x","tipo":"Internal"})"}),
            R"({"ok":false,"error":{"detalle":"x","tipo":"Internal"}})");
  EXPECT_EQ(sobre({false, R"("command x not found")"}), R"({"ok":false,"error":"command x not found"})");
}

TEST(Respuesta, IsSettledOnceAndLaterAnswersAreDropped) {
  Registro r;
  {
    // The inner scope destroys the answer before the checks, so an outcome sent by its destructor
    // would be counted too.
    Respuesta respuesta = r.respuesta();
    respuesta.resolver("true");
    respuesta.rechazar("tarde");
    respuesta.resolver("false");
  }
  ASSERT_EQ(r.desenlaces.size(), 1u);
  EXPECT_TRUE(r.desenlaces[0].ok);
  EXPECT_EQ(r.desenlaces[0].json, "true");
}

TEST(Respuesta, DroppedUnsettledRejectsWithAText) {
  Registro r;
  { Respuesta respuesta = r.respuesta(); }
  ASSERT_EQ(r.desenlaces.size(), 1u);
  EXPECT_FALSE(r.desenlaces[0].ok);
  // The text must be a JSON string; its wording is left open.
  EXPECT_TRUE(json::parse(r.desenlaces[0].json).is_string());
}

TEST(Respuesta, MovedAnswerIsSettledOnlyByItsNewOwner) {
  Registro r;
  {
    Respuesta primera = r.respuesta();
    Respuesta segunda = std::move(primera);
    segunda.resolver("1");
  }
  ASSERT_EQ(r.desenlaces.size(), 1u);
  EXPECT_EQ(r.desenlaces[0].json, "1");
}

TEST(Respuesta, RejectionKeepsTheErrorValue) {
  Registro r;
  Respuesta respuesta = r.respuesta();
  respuesta.rechazar(json{{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 7}, {"count", 3}}}});
  ASSERT_EQ(r.desenlaces.size(), 1u);
  // The library sorts object keys, so "detalle" comes before "tipo" although the value was built
  // the other way round.
  EXPECT_EQ(r.desenlaces[0].json, R"({"detalle":{"count":3,"page":7},"tipo":"PageOutOfRange"})");
}

// A name of 10 MB was once repeated whole in its error; a long name is cut where a character
// begins.
TEST(NoEncontrado, ALongNameIsCutBeforeItIsRepeated) {
  EXPECT_EQ(texto_no_encontrado("abrir"), "command abrir not found");
  // Byte 64 is the first half of a two-byte character, so the cut falls back to 63. The size
  // counted is 63 + 2 + 10485760 = 10485825.
  const std::string largo = std::string(63, 'x') + "\xC3\xB1" + std::string(10 << 20, 'y');
  EXPECT_EQ(texto_no_encontrado(largo), "command " + std::string(63, 'x') + "… (10485825 bytes) not found");
  // A name of exactly 64 bytes is still repeated whole.
  EXPECT_EQ(texto_no_encontrado(std::string(64, 'z')), "command " + std::string(64, 'z') + " not found");
}

}  // namespace
}  // namespace kiv_pdf::puente
