// The kivpdf scheme in the real view: the app page gets page images; answers come back from the
// pool on the main thread.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/vista.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

TEST(Kivpdf, TheAppPageLoadsPageImagesAndMissingPagesFail) {
  WebKitWebView* vista = entorno().principal.vista;
  esperar_pagina(vista);
  // The process id keeps runs that share one artefact folder from writing over each other's file.
  const std::filesystem::path ruta = entorno().artefactos + "/kivpdf-" + std::to_string(::getpid()) + ".pdf";
  std::ofstream(ruta) << kPdf;
  // Opened directly in the engine, not through a page command, so the test itself has to close the
  // document below.
  const auto abierto = entorno().app->motor.abrir_documento(ruta);
  ASSERT_TRUE(abierto.has_value());
  const std::string id = std::to_string(abierto->id);
  const std::string cuerpo = R"(
    const cargar = (src) => new Promise((listo) => {
      const img = new Image();
      img.onload = () => listo(img.naturalWidth + "x" + img.naturalHeight);
      img.onerror = () => listo("error");
      img.src = src;
    });
    return [await cargar("kivpdf://localhost/pagina/)" +
                             id + R"(/0?escala=2.00"),
            await cargar("kivpdf://localhost/pagina/)" +
                             id + R"(/1"),
            await cargar("kivpdf://localhost/vista?fondo=1")];)";
  // Page 0 measures 200 by 100 points, so a scale of 2.00 gives 400x200 pixels. Page numbers start
  // at 0, which puts page 1 past the end of this one-page file. The "vista" address must also fail
  // when the app page asks for it.
  EXPECT_EQ(js(vista, cuerpo), R"(["400x200","error","error"])");
  entorno().app->motor.cerrar_documento(abierto->id);
  std::filesystem::remove(ruta);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
