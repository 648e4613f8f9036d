// Paths that name no regular file, through the commands that read a whole file from a path the
// page gives: an open PDF, an imported signature picture.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

class Lectura : public ::testing::Test {
protected:
  void SetUp() override {
    // The signature library lives in the user's configuration folder: keep it in the test's.
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    driver_.emplace();
    kiv_pdf_core::pruebas::ConstructorPdf pdf;
    pdf.pagina({.ancho = 100, .alto = 50});
    tmp_.archivo("normal.pdf", pdf.bytes());
    ASSERT_TRUE(pedir(cmd("abrir_documento", {{"ruta", (tmp_ / "normal.pdf").string()}}))["ok"]);
    ASSERT_EQ(pedir({{"uri", "kivpdf://localhost/pagina/1/0"}, {"salida", (tmp_ / "normal.png").string()}})["estado"],
              200);
    for (const char* tubo : {"tubo.pdf", "tubo.png"}) ASSERT_EQ(::mkfifo((tmp_ / tubo).c_str(), 0600), 0);
    for (const char* carpeta : {"carpeta.pdf", "carpeta.png"}) fs::create_directory(tmp_ / carpeta);
    for (const char* cero : {"cero.pdf", "cero.png"}) fs::create_symlink("/dev/zero", tmp_ / cero);
  }
  void TearDown() override {
    driver_.reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }

  json pedir(json linea) { return driver_->pedir(std::move(linea)); }

  CarpetaTemporal tmp_;
  std::optional<SesionDriver> driver_;
};

// A pipe would block the engine for good and /dev/zero would fill the memory; both are refused
// before a byte is read, as the open's other failed reads are. Each answers the open's own case,
// never the system's words: a path that reaches no file is not found, one that reaches no file
// of bytes is no PDF.
TEST_F(Lectura, OpeningReadsOnlyRegularFiles) {
  fs::create_symlink("bucle.pdf", tmp_ / "bucle.pdf");
  const std::string largo = std::string(300, 'x') + ".pdf";
  const struct {
    std::string nombre;
    json error;  // null: opened
  } casos[] = {
      {"normal.pdf", nullptr},
      {"falta.pdf", {{"tipo", "NotFound"}}},
      {largo, {{"tipo", "NotFound"}}},
      {"bucle.pdf", {{"tipo", "NotFound"}}},
      {"normal.pdf/dentro.pdf", {{"tipo", "NotFound"}}},
      {"tubo.pdf", {{"tipo", "NotAPdf"}}},
      {"cero.pdf", {{"tipo", "NotAPdf"}}},
      {"carpeta.pdf", {{"tipo", "NotAPdf"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre.substr(0, 20));
    const json respuesta = pedir(cmd("abrir_documento", {{"ruta", (tmp_ / c.nombre).string()}}));
    EXPECT_EQ(respuesta["ok"], c.error.is_null()) << respuesta;
    if (!c.error.is_null()) {
      EXPECT_EQ(respuesta["error"], c.error);
    }
  }
  EXPECT_TRUE(pedir(cmd("info_documento", {{"id", 1}}))["ok"]) << "the engine still answers";
}

TEST_F(Lectura, ImportingAPictureReadsOnlyRegularFiles) {
  const struct {
    const char* nombre;
    bool importada;
  } casos[] = {
      {"normal.png", true}, {"falta.png", false}, {"tubo.png", false}, {"cero.png", false}, {"carpeta.png", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const json respuesta = pedir(
        cmd("firmas_importar", {{"ruta", (tmp_ / c.nombre).string()}, {"nombre", "Ana"}, {"quitarFondo", false}}));
    EXPECT_EQ(respuesta["ok"], c.importada) << respuesta;
    if (!c.importada) {
      EXPECT_EQ(respuesta["error"], (json{{"tipo", "NotFound"}}));
    }
  }
  EXPECT_EQ(pedir(cmd("firmas_listar", json::object()))["valor"].size(), 1u);
}

}  // namespace
