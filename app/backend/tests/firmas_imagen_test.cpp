/*
 * Runs the two ways a signature picture enters the library, an imported file and a drawing handed
 * over as bytes, against a real engine and a library kept in a temporary folder. Each test passes
 * its input to one of the two commands, then checks the returned entry or error together with what
 * the library holds. A failed import must leave the library folder without files.
 */
#include "comandos/firmas_imagen.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fixtures/carpeta_temporal.hpp"
#include "kiv_pdf_core/mupdf.hpp"

namespace kiv_pdf::comandos {
namespace {

namespace fs = std::filesystem;
using kiv_pdf_core::EngineError;
using kiv_pdf_core::pruebas::CarpetaTemporal;

// An opaque dark picture, written by MuPDF.
std::vector<std::uint8_t> png(int ancho, int alto) {
  namespace mupdf = kiv_pdf_core::mupdf;
  fz_context* ctx = mupdf::contexto();
  // The cast gives the null separations argument a pointer type, which a bare nullptr would lose
  // on its way through the template.
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), ancho, alto,
                                             static_cast<fz_separations*>(nullptr), 1);
  if (!pixmap) throw std::runtime_error(pixmap.error().mensaje);
  // MuPDF sets the colour samples to 40 but alpha to 255, so the picture stays opaque although it
  // has an alpha channel.
  fz_clear_pixmap_with_value(ctx, pixmap->get(), 40);
  std::vector<std::uint8_t> bytes;
  if (!mupdf::escribir_png(pixmap->get(), bytes)) throw std::runtime_error("png");
  return bytes;
}

struct FirmasImagen : ::testing::Test {
  CarpetaTemporal tmp;
  kiv_pdf_core::engine::Engine motor;
  firmas::Biblioteca biblioteca{tmp / "firmas"};

  std::set<std::string> guardadas() const {
    // A library that has stored nothing may have no folder yet, so a missing one counts as empty.
    return fs::exists(tmp / "firmas") ? tmp.nombres("firmas") : std::set<std::string>{};
  }
};

TEST_F(FirmasImagen, ImportStoresThePreparedPictureAsImagen) {
  const auto ruta = tmp.archivo("firma.png", png(40, 20));
  const auto f = firmas_importar(motor, biblioteca, ruta.string(), "Ana", false);
  ASSERT_TRUE(f) << f.error().mensaje();
  EXPECT_EQ(f->tipo, "imagen");
  EXPECT_EQ(f->nombre, "Ana");
  // Preparing the same picture again gives the expected size and bytes, so the test fixes no
  // numbers of its own. Conservar matches the false passed to the import.
  const auto preparada = motor.preparar_imagen(png(40, 20), kiv_pdf_core::imagen::Fondo::Conservar);
  ASSERT_TRUE(preparada);
  EXPECT_EQ(f->ancho, preparada->ancho);
  EXPECT_EQ(f->alto, preparada->alto);
  EXPECT_EQ(biblioteca.imagen(f->id).value_or(std::vector<std::uint8_t>{}), preparada->png);
  EXPECT_EQ(firmas::firmas_listar(biblioteca).size(), 1u);
}

TEST_F(FirmasImagen, AFileThatCannotBeReadOrPreparedLeavesTheLibraryAlone) {
  fs::create_directory(tmp / "carpeta");
  const auto texto = tmp.archivo("nota.txt", kiv_pdf_core::pruebas::bytes("no es una imagen"));
  for (const fs::path& ruta : {tmp / "falta.png", tmp / "carpeta"}) {
    const auto f = firmas_importar(motor, biblioteca, ruta.string(), "Ana", true);
    ASSERT_FALSE(f) << ruta;
    EXPECT_EQ(f.error().caso(), EngineError::Caso::NotFound) << ruta;
  }
  // Not a picture: the preparation's own error, whatever it is.
  EXPECT_FALSE(firmas_importar(motor, biblioteca, texto.string(), "Ana", true));
  EXPECT_TRUE(guardadas().empty());
}

TEST_F(FirmasImagen, ADrawingIsDibujadaAndABlankNameIsFirma) {
  const auto f = firmas_guardar_dibujo(motor, biblioteca, "   ", png(30, 10));
  ASSERT_TRUE(f) << f.error().mensaje();
  EXPECT_EQ(f->tipo, "dibujada");
  EXPECT_EQ(f->nombre, "Firma");
  EXPECT_EQ(guardadas(), (std::set<std::string>{"biblioteca.json", f->id + ".png"}));
}

}  // namespace
}  // namespace kiv_pdf::comandos
