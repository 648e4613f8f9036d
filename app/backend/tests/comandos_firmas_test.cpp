/*
 * Takes one drawn signature through the commands by name: save, list, rename and delete, each
 * against the same application object. Answers arrive as a success flag plus JSON text, which is
 * parsed before it is compared. The steps depend on each other, because the id from the save is
 * used by those that follow. The application keeps its library under a temporary folder, where the
 * stored picture is looked for too.
 */
#include "comandos/despachar_comando.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fixtures/carpeta_temporal.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "llamar_en_proceso.hpp"

namespace kiv_pdf {
namespace {

using pruebas::llamar;
using pruebas::SinEventos;

namespace fs = std::filesystem;
using json = nlohmann::json;

SinEventos g_eventos;

json valor(const puente::Desenlace& d) { return json::parse(d.json); }

// Encodes a real picture with MuPDF: 12 by 6 pixels, RGB with an alpha channel, all in one dark
// tone.
std::vector<std::uint8_t> png() {
  namespace mupdf = kiv_pdf_core::mupdf;
  fz_context* ctx = mupdf::contexto();
  auto pixmap =
      mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), 12, 6, static_cast<fz_separations*>(nullptr), 1);
  fz_clear_pixmap_with_value(ctx, pixmap.value().get(), 20);
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(mupdf::escribir_png(pixmap->get(), bytes));
  return bytes;
}

TEST(ComandosFirmas, ADrawingIsSavedListedRenamedAndDeleted) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  estado::Aplicacion app({}, tmp / "Kiv PDF", g_eventos);
  EXPECT_EQ(valor(llamar(app, "firmas_listar", json::object())), json::array());

  const auto guardada = llamar(app, "firmas_guardar_dibujo", {{"nombre", " Ana "}, {"png", png()}});
  ASSERT_TRUE(guardada.ok) << guardada.json;
  const json firma = valor(guardada);
  EXPECT_EQ(firma.at("nombre"), "Ana");
  EXPECT_EQ(firma.at("tipo"), "dibujada");
  EXPECT_TRUE(fs::is_regular_file(tmp / "Kiv PDF" / "firmas" / (firma.at("id").get<std::string>() + ".png")));
  EXPECT_EQ(valor(llamar(app, "firmas_listar", json::object())), json::array({firma}));

  // Comparing the whole record shows that a rename changes the name and leaves id, kind and size
  // alone.
  json renombrada = firma;
  renombrada["nombre"] = "Eva";
  EXPECT_EQ(valor(llamar(app, "firmas_renombrar", {{"id", firma.at("id")}, {"nombre", "Eva"}})), renombrada);
  EXPECT_EQ(valor(llamar(app, "firmas_renombrar", {{"id", "ffff"}, {"nombre", "x"}})), nullptr);

  const auto borrada = llamar(app, "firmas_borrar", {{"id", firma.at("id")}});
  EXPECT_TRUE(borrada.ok);
  EXPECT_EQ(valor(borrada), nullptr);
  EXPECT_EQ(valor(llamar(app, "firmas_listar", json::object())), json::array());

  // A malformed id is an error, while the unknown but well-formed "ffff" above was a success with
  // null.
  const auto invalida = llamar(app, "firmas_borrar", {{"id", "abc/../x"}});
  EXPECT_FALSE(invalida.ok);
  EXPECT_EQ(valor(invalida), (json{{"tipo", "NotFound"}}));
  const auto falta =
      llamar(app, "firmas_importar", {{"ruta", (tmp / "falta.png").string()}, {"nombre", "x"}, {"quitarFondo", false}});
  EXPECT_FALSE(falta.ok);
  EXPECT_EQ(valor(falta), (json{{"tipo", "NotFound"}}));
}

}  // namespace
}  // namespace kiv_pdf
