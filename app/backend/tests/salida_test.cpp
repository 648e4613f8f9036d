/*
 * Checks when a request to exit is held back for unsaved changes, and how the arguments of another
 * start reach the running program. Both tests give an `estado::Aplicacion` an `Anotados` that
 * records the events it emits. State carries over from step to step, so the order of calls matters
 * and each event count includes the earlier steps.
 */
#include "comandos/salida.hpp"
#include "comandos/generales.hpp"
#include "comandos/otra_instancia.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_pdf::comandos {
namespace {

namespace fs = std::filesystem;

class Anotados final : public puente::Eventos {
public:
  // The name is copied into a string, since the view may not outlive the call.
  void emitir(std::string_view evento, std::string datos) override { vistos.emplace_back(evento, std::move(datos)); }
  std::vector<std::pair<std::string, std::string>> vistos;
};

TEST(Salida, HoldsBackOnceWhileUnsavedWorkWaitsForAnAnswer) {
  Anotados eventos;
  estado::Aplicacion app({}, "/nada", eventos);
  // Clean: proceeds, nothing emitted.
  EXPECT_FALSE(al_pedir_salida(app, std::nullopt));
  EXPECT_TRUE(eventos.vistos.empty());

  comandos::marcar_cambios(app.hay_cambios, true);
  EXPECT_FALSE(al_pedir_salida(app, 0)) << "an exit the program asked for is never held back";
  // The exit with code 0 just before did not use up the one time a request is held back.
  EXPECT_TRUE(al_pedir_salida(app, std::nullopt));
  EXPECT_TRUE(app.hay_cambios.salida_pedida.load());
  EXPECT_FALSE(al_pedir_salida(app, std::nullopt)) << "asked and not answered: the exit proceeds";
  // Three requests were made with changes pending, and the one held back emitted the event.
  ASSERT_EQ(eventos.vistos.size(), 1u);
  EXPECT_EQ(eventos.vistos[0].first, "pedir-salir");
  EXPECT_EQ(eventos.vistos[0].second, "null");

  // The user kept working: the guard is armed again.
  comandos::marcar_cambios(app.hay_cambios, true);
  // The flag was already true, so it is the call to `marcar_cambios`, not a change of value, that
  // lets a request be held back again.
  EXPECT_TRUE(al_pedir_salida(app, std::nullopt));
  // The user discarded: the next request proceeds.
  comandos::marcar_cambios(app.hay_cambios, false);
  EXPECT_FALSE(al_pedir_salida(app, std::nullopt));
  EXPECT_EQ(eventos.vistos.size(), 2u);
}

TEST(OtraInstancia, QueuesOnlyThePdfFilesAndAnnouncesThem) {
  const fs::path carpeta = fs::temp_directory_path() / ("kiv-otra-" + std::to_string(::getpid()));
  fs::create_directories(carpeta);
  for (const char* nombre : {"uno.pdf", "dos.PDF", "notas.txt"}) std::ofstream(carpeta / nombre) << "x";
  Anotados eventos;
  // The queue starts with one path, to show that new ones go behind it.
  estado::Aplicacion app({"/antes.pdf"}, "/nada", eventos);

  // Relative names are looked up in the folder passed last, not in this process's current
  // directory.
  otra_instancia(app, {"/usr/bin/kiv-pdf", "uno.pdf", "notas.txt", "dos.PDF"}, carpeta.string());
  const std::string c = carpeta.string();
  ASSERT_EQ(eventos.vistos.size(), 1u);
  EXPECT_EQ(eventos.vistos[0].first, "abrir-archivos");
  EXPECT_EQ(eventos.vistos[0].second, "[\"" + c + "/uno.pdf\",\"" + c + "/dos.PDF\"]");

  // Nothing selected: no event, the queue as it was.
  otra_instancia(app, {"/usr/bin/kiv-pdf", "notas.txt"}, c);
  EXPECT_EQ(eventos.vistos.size(), 1u);
  // Announcing the files did not take them out of the queue; `tomar` still gives them.
  EXPECT_EQ(app.pendientes.tomar(), (std::vector<std::string>{"/antes.pdf", c + "/uno.pdf", c + "/dos.PDF"}));
  fs::remove_all(carpeta);
}

}  // namespace
}  // namespace kiv_pdf::comandos
