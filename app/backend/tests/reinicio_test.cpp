// The note of the tabs that a restart hands to the process it starts: through the environment, taken
// out of it at start, given to the page once.

#include "shell/reinicio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/facilidades.hpp"

namespace kiv_pdf::shell {
namespace {

using json = nlohmann::json;

// The callback writes to a local through a reference, so this helper suits commands that answer
// before `atender_facilidad` returns. A missing answer fails the test and gives a default outcome,
// so the caller can go on.
puente::Desenlace llamar(Facilidades& facilidades, const std::string& nombre, const json& args) {
  std::optional<puente::Desenlace> desenlace;
  atender_facilidad(&facilidades, nombre, args,
                    puente::Respuesta([&](puente::Desenlace d) { desenlace = std::move(d); }));
  EXPECT_TRUE(desenlace) << nombre << " answered later";
  return desenlace.value_or(puente::Desenlace{});
}

TEST(Reinicio, TheNoteCrossesTheEnvironmentOnceAndLeavesIt) {
  const std::string nota = R"([{"ruta":"/d/á b.pdf","titulo":"á b.pdf","pagina":4,"cambios":false,"activa":true}])";
  ASSERT_TRUE(reinicio::dejar_nota(nota));
  ASSERT_NE(std::getenv(reinicio::kVariable), nullptr);
  // Takes the note out of the environment and keeps it in the process, where the first request for
  // it finds it.
  reinicio::recoger_nota();
  EXPECT_EQ(std::getenv(reinicio::kVariable), nullptr) << "a child process would inherit the note";
  Facilidades facilidades;
  // The note comes back as one JSON string with its quotes escaped, not as the array written
  // inside it.
  EXPECT_EQ(llamar(facilidades, "shell:proceso.pestanas", json::object()).json, json(nota).dump());
  EXPECT_EQ(llamar(facilidades, "shell:proceso.pestanas", json::object()).json, "null");
  // A start that is no restart finds none.
  reinicio::recoger_nota();
  EXPECT_EQ(reinicio::tomar_nota(), std::nullopt);
}

TEST(Reinicio, ANoteThatCannotCrossIsNotLeftAndTheRestartTakesTheArguments) {
  // An empty note, one a byte over the limit, and one with a NUL in the middle. The last needs its
  // length given, and an environment value would end at that NUL.
  const std::string casos[] = {"", std::string(reinicio::kNotaMaxima + 1, 'x'), std::string("[\0]", 3)};
  for (const std::string& nota : casos) {
    // An old value is set first, to show that a refused note also clears what was there.
    setenv(reinicio::kVariable, "vieja", 1);
    EXPECT_FALSE(reinicio::dejar_nota(nota)) << nota.size();
    EXPECT_EQ(std::getenv(reinicio::kVariable), nullptr) << nota.size();
  }
  // The limit itself is still accepted.
  EXPECT_TRUE(reinicio::dejar_nota(std::string(reinicio::kNotaMaxima, 'x')));
  reinicio::recoger_nota();
  EXPECT_EQ(reinicio::tomar_nota()->size(), reinicio::kNotaMaxima);
}

TEST(Reinicio, TheRestartRequestHandsThePagesNoteToTheShell) {
  std::optional<std::string> recibida;
  Facilidades facilidades;
  facilidades.reiniciar = [&](std::string nota) { recibida = std::move(nota); };
  for (const auto& [args, esperada] : {std::pair{json{{"pestanas", "[]"}}, "[]"}, std::pair{json::object(), ""}}) {
    // Emptied for each round, or the wait below would end at once with the note of the round
    // before.
    recibida.reset();
    EXPECT_EQ(llamar(facilidades, "shell:proceso.reiniciar", args).json, "null");
    // The restart runs from the main loop, once the answer has gone.
    while (!recibida) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(*recibida, esperada);
  }
  // A value of the wrong type is answered with a text, which is itself sent as a JSON string.
  EXPECT_EQ(llamar(facilidades, "shell:proceso.reiniciar", {{"pestanas", 3}}).json,
            json("invalid args `pestanas` for command `shell:proceso.reiniciar`: invalid type: integer `3`, expected a "
                 "string")
                .dump());
}

}  // namespace
}  // namespace kiv_pdf::shell
