/*
 * Checks when an exit is held back and when it goes through. Each test builds an Aplicacion over
 * an event recorder, calls al_evento and compares the returned Salida and the events emitted. The
 * first test sets the flags in hay_cambios directly, one fresh Aplicacion a row; the second drives
 * one Aplicacion through marcar_cambios, so each answer depends on the calls before it.
 */
#include "main/al_evento.hpp"

#include <gtest/gtest.h>

#include "comandos/generales.hpp"

namespace kiv_pdf::main {
namespace {

struct EventosPrueba final : puente::Eventos {
  std::vector<std::pair<std::string, std::string>> emitidos;
  void emitir(std::string_view evento, std::string datos) override { emitidos.emplace_back(evento, datos); }
};

TEST(GuardiaDeSalida, DecidesByTheFlagsAndTheCode) {
  const struct {
    bool hay, pedida;
    std::optional<int> codigo;
    Salida salida;
    // Only a held exit changes this flag: {true, false} without a code leaves it true, while the
    // same flags with code 0 or 3 proceed and leave it false.
    bool pedida_despues;
  } casos[] = {
      {false, false, std::nullopt, Salida::Procede, false},
      {true, false, std::nullopt, Salida::Retenida, true},
      {true, true, std::nullopt, Salida::Procede, true},
      {false, true, std::nullopt, Salida::Procede, true},
      {true, false, 0, Salida::Procede, false},
      {true, false, 3, Salida::Procede, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.hay << c.pedida << c.codigo.value_or(-1));
    EventosPrueba eventos;
    Aplicacion app({}, "/nada", eventos);
    app.hay_cambios.hay = c.hay;
    app.hay_cambios.salida_pedida = c.pedida;
    EXPECT_EQ(al_evento(app, {c.codigo}), c.salida);
    EXPECT_EQ(app.hay_cambios.hay.load(), c.hay);
    EXPECT_EQ(app.hay_cambios.salida_pedida.load(), c.pedida_despues);
    const auto esperados = c.salida == Salida::Retenida
                               ? std::vector<std::pair<std::string, std::string>>{{"pedir-salir", "null"}}
                               : std::vector<std::pair<std::string, std::string>>{};
    EXPECT_EQ(eventos.emitidos, esperados);
  }
}

TEST(GuardiaDeSalida, HoldsBackOnceUntilTheInterfaceAnswers) {
  EventosPrueba eventos;
  Aplicacion app({}, "/nada", eventos);
  comandos::marcar_cambios(app.hay_cambios, true);
  EXPECT_EQ(al_evento(app, {}), Salida::Retenida);
  EXPECT_EQ(al_evento(app, {}), Salida::Procede) << "asked and not answered: the exit proceeds";
  comandos::marcar_cambios(app.hay_cambios, true);  // the user kept working
  // Marking changes again cleared the pending request, so the guard holds once more.
  EXPECT_EQ(al_evento(app, {}), Salida::Retenida);
  comandos::marcar_cambios(app.hay_cambios, false);
  EXPECT_EQ(al_evento(app, {}), Salida::Procede);
  // One event for each of the two holds; the exits that proceeded emitted none.
  EXPECT_EQ(eventos.emitidos.size(), 2u);
}

}  // namespace
}  // namespace kiv_pdf::main
