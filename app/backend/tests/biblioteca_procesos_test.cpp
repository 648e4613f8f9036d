// Two processes that share one signature library (the window and a driver, two sessions of one
// user) save at the same time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::CarpetaTemporal;
namespace fs = std::filesystem;

// Two drivers race 40 saves each into one library: a save that wrote back a list lacking the
// other's entry would lose it, and the set comparisons at the end would show it.
TEST(BibliotecaEntreProcesos, EverySaveAnsweredOkIsListedAndNoPictureIsOrphaned) {
  CarpetaTemporal tmp;
  ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  constexpr int kProcesos = 2, kPorProceso = 40;
  std::vector<std::unique_ptr<SesionDriver>> sesiones;
  // Started after XDG_CONFIG_HOME is set, so that both drivers resolve the same settings folder.
  for (int p = 0; p < kProcesos; ++p) sesiones.push_back(std::make_unique<SesionDriver>());

  // A real picture for the engine to prepare: a page rendered by the first session.
  kiv_pdf_core::pruebas::ConstructorPdf pdf;
  pdf.pagina({.ancho = 60, .alto = 30, .textos = {{5, 10, "Ana"}}});
  tmp.archivo("firma.pdf", pdf.bytes());
  ASSERT_TRUE(sesiones[0]->pedir(cmd("abrir_documento", {{"ruta", (tmp / "firma.pdf").string()}}))["ok"]);
  // The uri names document 1, so firma.pdf has to be the first document this session opens.
  ASSERT_EQ(sesiones[0]->pedir(
                {{"uri", "kivpdf://localhost/pagina/1/0"}, {"salida", (tmp / "firma.png").string()}})["estado"],
            200);
  // The file's bytes become a JSON array of numbers, the form in which the command takes the
  // picture.
  const json png = kiv_pdf_core::pruebas::leer(tmp / "firma.png");

  // Sized before the threads start: each one appends only to its own slot, so no lock is needed.
  std::vector<std::vector<std::string>> guardadas(kProcesos);
  {
    // The jthreads join at the end of this block, so every save is over before the ids are read.
    std::vector<std::jthread> hilos;
    for (int p = 0; p < kProcesos; ++p)
      hilos.emplace_back([&, p] {
        for (int i = 0; i < kPorProceso; ++i) {
          const json r = sesiones[p]->pedir(
              cmd("firmas_guardar_dibujo", {{"nombre", std::to_string(p) + "-" + std::to_string(i)}, {"png", png}}));
          if (r["ok"] == true) guardadas[p].push_back(r["valor"]["id"]);
        }
      });
  }

  std::set<std::string> esperadas;
  for (const auto& ids : guardadas) {
    EXPECT_EQ(ids.size(), std::size_t{kPorProceso});
    esperadas.insert(ids.begin(), ids.end());
  }
  std::set<std::string> listadas;
  // Asked of the second session, which must also list what the first one saved.
  const json lista = sesiones[1]->pedir(cmd("firmas_listar", json::object()));
  for (const json& f : lista["valor"]) listadas.insert(f["id"]);
  EXPECT_EQ(listadas, esperadas);
  std::set<std::string> imagenes;
  // Each picture is named after its entry's id, so comparing stems with ids finds a mismatch
  // either way.
  for (const auto& e : fs::directory_iterator(tmp / "config" / "Kiv PDF" / "firmas"))
    if (e.path().extension() == ".png") imagenes.insert(e.path().stem().string());
  EXPECT_EQ(imagenes, esperadas) << "a picture without an entry, or an entry without its picture";
  sesiones.clear();
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
