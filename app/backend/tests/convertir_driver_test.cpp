// The conversions through kiv-pdf-comandos, as the page sees them: refusals that leave the disk as
// it was, and a long export that leaves the rest of the program serving.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::bytes;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::leer;
namespace fs = std::filesystem;

// Every conversion call here needs this value as "avance": error_de adds it itself, while the
// calls that go straight to the driver must name it.
const json kCanal = {{"__kivCanal", 1}};
// Builds the envelope in which a refusal by the core reaches the page: motor({{"tipo", "Locked"}})
// is {"tipo":"Motor","detalle":{"tipo":"Locked"}}. Ocupado and Cancelado, in the second test, come
// without it.
json motor(json detalle) { return {{"tipo", "Motor"}, {"detalle", std::move(detalle)}}; }

class ConversionesDriver : public ::testing::Test {
protected:
  // Must stay declared before the driver: members are built in this order and the driver's
  // environment is made from tmp's path. On the way out the driver goes first, while tmp still
  // exists.
  CarpetaTemporal tmp;
  // The product folder (and so LibreOffice's profile) inside the test's folder.
  SesionDriver driver{{"XDG_CONFIG_HOME=" + (tmp / "config").string(), "LC_ALL=C", "LANG=C"}};

  // Writes the bytes into the test's folder, opens that file through the driver and gives back the
  // id by which later calls name the document.
  std::uint64_t abrir(const std::vector<unsigned char>& pdf, const char* nombre) {
    const json r = driver.pedir(cmd("abrir_documento", {{"ruta", tmp.archivo(nombre, pdf).string()}}));
    EXPECT_TRUE(r.at("ok")) << r;
    return r.at("valor").at("id").get<std::uint64_t>();
  }
  // Takes the arguments by value so it can add the channel to them. An answer without "error"
  // gives a null json, so the caller's comparison fails with a message instead of throwing.
  json error_de(const std::string& comando, json args) {
    args["avance"] = kCanal;
    const json r = driver.pedir(cmd(comando, std::move(args)));
    EXPECT_FALSE(r.at("ok")) << r;
    return r.value("error", json());
  }
};

TEST_F(ConversionesDriver, RefusalsLeaveTheDiskAsItWas) {
  using kiv_pdf_core::pruebas::cifrar;
  // Three pages, so the valid page indexes are 0, 1 and 2.
  const auto tres = kiv_pdf_core::pruebas::pdf_simple(3);
  // Opened without its password: opening succeeds, and it is the conversion that answers Locked.
  const std::uint64_t bloqueado = abrir(cifrar(tres, {.usuario = "clave", .propietario = "dueño"}), "bloqueado.pdf");
  // Every permission but copying (0x10).
  const std::uint64_t sin_copia =
      abrir(cifrar(tres, {.propietario = "dueño", .permisos = -1 & ~0x10}), "sin-copia.pdf");
  const std::uint64_t bueno = abrir(tres, "bueno.pdf");
  fs::create_directories(tmp / "salida");
  const auto existente = tmp / "salida" / "existente.txt";
  kiv_pdf_core::pruebas::escribir(existente, "de antes");
  const auto falsa = tmp.archivo("falsa.png", bytes("esto no es un PNG"));
  const std::string d = existente.string();

  EXPECT_EQ(error_de("convertir_a_texto", {{"id", bloqueado}, {"destino", d}}), motor({{"tipo", "Locked"}}));
  EXPECT_EQ(error_de("convertir_a_texto", {{"id", sin_copia}, {"destino", d}}), motor({{"tipo", "Restringido"}}));
  EXPECT_EQ(error_de("convertir_a_word", {{"id", sin_copia}, {"destino", d}}), motor({{"tipo", "Restringido"}}));
  // Indexes count from zero, so 3 is one past the last page. Page 0 is valid, yet the refusal must
  // come without leaving its picture in the folder, which the listing below checks.
  EXPECT_EQ(error_de("convertir_a_imagenes",
                     {{"id", bueno}, {"opciones", {"png", 72, {0, 3}, (tmp / "salida").string(), "existente"}}}),
            motor({{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 3}, {"count", 3}}}}));
  // The extension is an admitted one but the content is not a picture; the error names the file
  // without its folder.
  EXPECT_EQ(error_de("convertir_a_pdf", {{"rutas", {falsa.string()}}, {"destino", d}}),
            motor({{"tipo", "FormatoNoAdmitido"}, {"detalle", "falsa.png"}}));
  // The folder "no" was never made, so the failure comes from writing and not from the document.
  const json falta = error_de("convertir_a_word", {{"id", bueno}, {"destino", (tmp / "no" / "x.docx").string()}});
  EXPECT_EQ(falta.at("detalle").at("tipo"), "Escritura") << falta;
  // Comparing the whole set of names also catches partial or temporary files left beside the old
  // one.
  EXPECT_EQ(tmp.nombres("salida"), (std::set<std::string>{"existente.txt"}));
  EXPECT_EQ(leer(existente), bytes("de antes"));

  // A document that forbids copying its text still gives its pictures.
  const json fotos = driver.pedir(
      cmd("convertir_a_imagenes", {{"id", sin_copia},
                                   {"opciones", {"jpg", 72, json::array(), (tmp / "salida").string(), "p"}},
                                   {"avance", kCanal}}));
  ASSERT_TRUE(fotos.at("ok")) << fotos;
  // An empty page list means the whole document, and the file names count from 1.
  EXPECT_EQ(fotos.at("valor"), (json{(tmp / "salida" / "p-1.jpg").string(), (tmp / "salida" / "p-2.jpg").string(),
                                     (tmp / "salida" / "p-3.jpg").string()}));
}

TEST_F(ConversionesDriver, DuringALongExportTheRestOfTheProgramServes) {
  const std::uint64_t id = abrir(kiv_pdf_core::pruebas::pdf_simple(40), "largo.pdf");
  fs::create_directories(tmp / "fotos");
  kiv_pdf_core::pruebas::escribir(tmp / "fotos" / "largo-01.png", "mía");
  // At 600 dpi every page takes long enough for the calls below to come while the export runs.
  const int n = driver.enviar(cmd(
      "convertir_a_imagenes",
      {{"id", id}, {"opciones", {"png", 600, json::array(), (tmp / "fotos").string(), "largo"}}, {"avance", kCanal}}));
  // Waiting for the first record proves that the export already holds the slot. Without it the
  // text conversion below could arrive first and take the slot itself.
  EXPECT_EQ(driver.esperar_avance(n), (json{{"hecho", 0}, {"total", 40}}));

  const json otra =
      driver.pedir(cmd("convertir_a_texto", {{"id", id}, {"destino", (tmp / "t.txt").string()}, {"avance", kCanal}}));
  // The call number is copied from the answer, so comparing whole objects proves that it holds
  // nothing beyond these three keys.
  EXPECT_EQ(otra, (json{{"n", otra.at("n")}, {"ok", false}, {"error", {{"tipo", "Ocupado"}}}}));
  const json estado = driver.pedir(cmd("estado_libreoffice", json::object()));
  EXPECT_TRUE(estado.at("ok")) << estado;
  const json pagina = driver.pedir({{"uri", "kivpdf://localhost/pagina/" + std::to_string(id) + "/0?escala=1"}});
  EXPECT_EQ(pagina.at("estado"), 200) << pagina;
  EXPECT_EQ(pagina.at("tipo"), "image/png");

  EXPECT_TRUE(driver.pedir(cmd("cancelar_conversion", json::object())).at("ok"));
  // Cancelling is answered on its own; the outcome of the export arrives in the answer to call n.
  const json fin = json::parse(driver.esperar(n));
  EXPECT_EQ(fin.at("error"), (json{{"tipo", "Cancelado"}})) << fin;
  EXPECT_FALSE(fs::exists(tmp / "t.txt"));
  // No picture of the cancelled export may stay, and the user's file, named like one of them, must
  // be neither replaced nor removed.
  EXPECT_EQ(tmp.nombres("fotos"), (std::set<std::string>{"largo-01.png"}));
  EXPECT_EQ(leer(tmp / "fotos" / "largo-01.png"), bytes("mía"));
  // And the slot is free again.
  const json texto =
      driver.pedir(cmd("convertir_a_texto", {{"id", id}, {"destino", (tmp / "t.txt").string()}, {"avance", kCanal}}));
  EXPECT_TRUE(texto.at("ok")) << texto;
}

}  // namespace
