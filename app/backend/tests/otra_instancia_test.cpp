/*
 * Checks what a running program does when a second launch hands over its command line. PDF
 * arguments are resolved against that launch's folder, sent to the page in one event and queued
 * behind the files already pending. The window is then brought forward with the launch's
 * identifier, whether or not there was anything to open.
 */
#include "main/otra_instancia.hpp"

#include <gtest/gtest.h>

#include "comandos/generales.hpp"
#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::main {
namespace {

using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::escribir;

struct EventosPrueba final : puente::Eventos {
  std::vector<std::pair<std::string, std::string>> emitidos;
  void emitir(std::string_view evento, std::string datos) override { emitidos.emplace_back(evento, datos); }
};

TEST(OtraInstancia, QueuesThePdfFilesTellsThePageAndBringsTheWindowForward) {
  CarpetaTemporal tmp;
  escribir(tmp / "a.pdf", "%PDF-1.7");
  escribir(tmp / "notas.txt", "x");
  EventosPrueba eventos;
  Aplicacion app({"/antes.pdf"}, tmp / "Kiv PDF", eventos);
  std::vector<std::string> frentes;
  const auto al_frente = [&](const std::string& inicio) { frentes.push_back(inicio); };

  otra_instancia(app, {{"/usr/bin/kiv-pdf", "a.pdf", "notas.txt", "a.pdf"}, tmp.ruta().string(), "id-1"}, al_frente);
  const std::string a = (tmp / "a.pdf").string();
  EXPECT_EQ(eventos.emitidos, (std::vector<std::pair<std::string, std::string>>{
                                  {"abrir-archivos", "[\"" + a + "\",\"" + a + "\"]"}}));
  // Reading the pending list also empties it, which the last check relies on. The constructor's
  // file comes first, then a.pdf twice, as a repeated argument is not merged.
  EXPECT_EQ(comandos::archivos_pendientes(app.pendientes), (std::vector<std::string>{"/antes.pdf", a, a}));

  // Nothing to open: no event, the window still comes forward.
  otra_instancia(app, {{"/usr/bin/kiv-pdf", "notas.txt"}, tmp.ruta().string(), ""}, al_frente);
  EXPECT_EQ(eventos.emitidos.size(), 1u);
  EXPECT_TRUE(comandos::archivos_pendientes(app.pendientes).empty());
  EXPECT_EQ(frentes, (std::vector<std::string>{"id-1", ""}));
}

}  // namespace
}  // namespace kiv_pdf::main
