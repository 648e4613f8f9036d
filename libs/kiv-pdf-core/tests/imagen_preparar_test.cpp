/*
 * Runs the whole preparation of a picture, from encoded file bytes to a cropped and possibly
 * shrunk PNG, or to an error. Inputs are drawn pixel by pixel with png, taken from fixtures, or
 * written out as text headers; leer decodes a result again to look at its size and centre alpha.
 * Failures are checked by case, and often by their exact text, since a picture that is too large,
 * unreadable or empty has to be told apart.
 */
#include "kiv_pdf_core/imagen.hpp"

#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/imagenes.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace kiv_pdf_core::imagen {
namespace {

using C = EngineError::Caso;
using Color = std::array<std::uint8_t, 4>;

// A PNG of the given size drawn by `color(x, y)` (straight RGBA), written by MuPDF.
std::vector<std::uint8_t> png(int ancho, int alto, const std::function<Color(int, int)>& color) {
  fz_context* ctx = mupdf::contexto();
  // The final 1 asks for an alpha channel, so a pixel takes four bytes: three of colour and one of
  // alpha.
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), ancho, alto,
                                             static_cast<fz_separations*>(nullptr), 1);
  // ASSERT cannot be used in a function that returns a value, so a failed setup throws and
  // GoogleTest reports it as a failure of the test.
  if (!pixmap) throw std::runtime_error(pixmap.error().mensaje);
  unsigned char* m = fz_pixmap_samples(ctx, pixmap->get());
  const int stride = fz_pixmap_stride(ctx, pixmap->get());
  for (int y = 0; y < alto; ++y)
    for (int x = 0; x < ancho; ++x) {
      const Color c = color(x, y);
      // Rows are found through the stride, which may be larger than ancho * 4.
      unsigned char* p = m + y * stride + x * 4;
      // MuPDF keeps colour multiplied by alpha, so the straight colour is converted here: 200 at
      // alpha 128 is stored as 200 * 128 / 255 = 100.
      for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>(c[k] * c[3] / 255);
      p[3] = c[3];
    }
  std::vector<std::uint8_t> bytes;
  if (!mupdf::escribir_png(pixmap->get(), bytes)) throw std::runtime_error("png");
  return bytes;
}

// The prepared PNG read back: its size and the alpha of one pixel.
struct Leida {
  int ancho, alto;
  std::uint8_t alfa_centro;
};

Leida leer(const std::vector<std::uint8_t>& bytes) {
  fz_context* ctx = mupdf::contexto();
  auto buffer = mupdf::llamar<mupdf::Buffer>(fz_new_buffer_from_copied_data, bytes.data(), bytes.size());
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_buffer, buffer->get());
  // The null rectangle and matrix ask for the whole picture, with no subarea and no target size.
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_get_pixmap_from_image, imagen->get(),
                                             static_cast<const fz_irect*>(nullptr), static_cast<fz_matrix*>(nullptr),
                                             static_cast<int*>(nullptr), static_cast<int*>(nullptr));
  fz_pixmap* p = pixmap->get();
  const int w = fz_pixmap_width(ctx, p), h = fz_pixmap_height(ctx, p);
  // The component count includes alpha, so n is also the distance in bytes between neighbouring
  // pixels and alpha is the last of them.
  const int n = fz_pixmap_components(ctx, p);
  const unsigned char* centro = fz_pixmap_samples(ctx, p) + (h / 2) * fz_pixmap_stride(ctx, p) + (w / 2) * n;
  // A picture decoded without an alpha channel is opaque, hence 255.
  return {w, h, fz_pixmap_alpha(ctx, p) ? centro[n - 1] : std::uint8_t{255}};
}

Color blanco(int, int) { return {255, 255, 255, 255}; }

TEST(PicturePreparation, ThePixelLimitIsCheckedBeforeDecoding) {
  // One pixel past the limit of 50,000,000. The error must be the one for size, although decoding
  // would find these bytes wanting too.
  const auto grande = preparar(pruebas::cabecera_png(50000001, 1), Fondo::Conservar);
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error(), EngineError(C::ImagenGrande));
  // Sizes whose samples MuPDF itself refuses to hold while it reads the header are too large too.
  for (const auto [ancho, alto] : {std::pair{10000u, 5001u}, {30000u, 30000u}, {65535u, 65535u}}) {
    // Even the smallest of these, 10000 x 5001, has 50,010,000 pixels. The size is traced because
    // the loop shares its assertions.
    SCOPED_TRACE(std::to_string(ancho) + " x " + std::to_string(alto));
    const auto grande_2d = preparar(pruebas::cabecera_png(ancho, alto), Fondo::Conservar);
    ASSERT_FALSE(grande_2d);
    EXPECT_EQ(grande_2d.error(), EngineError(C::ImagenGrande));
  }
  // Exactly the limit passes the check and goes on to be decoded, which fails here.
  const auto justo = preparar(pruebas::cabecera_png(10000, 5000), Fondo::Conservar);
  ASSERT_FALSE(justo);
  // 10000 x 5000 is exactly 50,000,000, so the error must come from decoding and not from the size
  // check.
  EXPECT_EQ(justo.error().caso(), C::Corrupt);
  // rfind with position 0 matches just at the start, so this tests for the prefix.
  EXPECT_EQ(justo.error().texto().rfind("imagen: ", 0), 0u) << justo.error().texto();
}

// Bytes that are no picture, or a picture cut short, are told in our words, never MuPDF's.
TEST(PicturePreparation, BytesThatAreNoPicture) {
  const auto png = pruebas::png(64, 64, pruebas::mitades(64, 64, 0, 255));
  auto revuelto = png;  // the compressed samples of its IDAT chunk overwritten
  // A PNG signature takes 8 bytes and its IHDR chunk 25. With IDAT right after, its length and
  // type end at 41 and the two-byte zlib header at 43, so the header stays readable and the damage
  // begins in the deflate data.
  std::fill(revuelto.begin() + 43, revuelto.begin() + 60, 0xFF);
  // The cut at 20 leaves the signature, the length and type of IHDR, and 4 of its 13 data bytes.
  const std::vector<std::uint8_t> casos[] = {
      {'n', 'o', ' ', 'e', 's'},
      std::vector<std::uint8_t>(png.begin(), png.begin() + 20),  // cut within its header
      revuelto,
  };
  for (const auto& bytes : casos) {
    SCOPED_TRACE(bytes.size());
    const auto r = preparar(bytes, Fondo::Conservar);
    ASSERT_FALSE(r);
    // The whole error is compared, so the three kinds of damage must give the same fixed text with
    // nothing added by the decoder.
    EXPECT_EQ(r.error(), EngineError(C::Corrupt, "imagen: " + std::string(kImagenIlegible)));
  }
}

// MuPDF 1.21 reads a PNM header word up to the next white space, past the end of the data if none
// comes: files that end inside such a word are refused, and sound ones still decode.
TEST(PicturePreparation, PortableAnymapsThatEndInsideAHeaderWord) {
  // The vector holds the characters without the string's terminating zero, so nothing after the
  // last byte can end a header word.
  const auto bytes = [](std::string_view texto) { return std::vector<std::uint8_t>(texto.begin(), texto.end()); };
  const std::string cabecera_pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n";
  // The four inputs end in a long unknown word, right after a keyword, within a keyword's value,
  // and right after the magic number.
  const std::string cortados[] = {cabecera_pam + std::string(120, '\xde'), cabecera_pam + "TUPLTYPE",
                                  "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPH", "P7"};
  for (const std::string& cortado : cortados) {
    SCOPED_TRACE(cortado);
    const auto r = preparar(bytes(cortado), Fondo::Conservar);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().caso(), C::Corrupt);
    EXPECT_EQ(r.error().texto().rfind("imagen: ", 0), 0u) << r.error().texto();
  }
  // The length is needed because the text begins with zero bytes; it holds two RGB pixels, one
  // black and one white.
  const std::string negro_y_blanco("\0\0\0\xff\xff\xff", 6);
  const std::string sanos[] = {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + negro_y_blanco,
                               "P6 2 1 255\n" + negro_y_blanco};
  for (const std::string& sano : sanos) {
    SCOPED_TRACE(sano);
    const auto r = preparar(bytes(sano), Fondo::Quitar);
    ASSERT_TRUE(r) << r.error().texto();
    // Removing the background makes the white pixel transparent and the crop drops it, so of 2 x 1
    // pixels the black one is left.
    EXPECT_EQ(std::make_pair(r->ancho, r->alto), std::make_pair(1u, 1u));
  }
}

TEST(PicturePreparation, BackgroundRemovalCropsToTheInk) {
  // Ink covers x from 10 to 14 and y from 5 to 7, which is 5 x 3 pixels on an opaque white page.
  const auto firma = png(40, 20, [](int x, int y) {
    return x >= 10 && x < 15 && y >= 5 && y < 8 ? Color{20, 20, 60, 255} : blanco(x, y);
  });
  // White that is kept counts as visible, so there is nothing to crop.
  const auto entera = preparar(firma, Fondo::Conservar);
  ASSERT_TRUE(entera) << entera.error().mensaje();
  EXPECT_EQ(entera->ancho, 40u);
  EXPECT_EQ(entera->alto, 20u);

  const auto tinta = preparar(firma, Fondo::Quitar);
  ASSERT_TRUE(tinta) << tinta.error().mensaje();
  EXPECT_EQ(tinta->ancho, 5u);
  EXPECT_EQ(tinta->alto, 3u);
  const Leida leida = leer(tinta->png);
  EXPECT_EQ(leida.ancho, 5);
  EXPECT_EQ(leida.alto, 3);
  // For 5 x 3 the centre is pixel (2, 1), which is dark ink and must stay fully opaque.
  EXPECT_EQ(leida.alfa_centro, 255);
}

TEST(PicturePreparation, ATransparentMarginIsCroppedEvenWithoutBackgroundRemoval) {
  // A half-transparent block of 10 x 2 inside a fully transparent margin.
  const auto margen = png(30, 30, [](int x, int y) {
    return x >= 10 && x < 20 && y >= 12 && y < 14 ? Color{0, 0, 0, 128} : Color{0, 0, 0, 0};
  });
  const auto r = preparar(margen, Fondo::Conservar);
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(r->ancho, 10u);
  EXPECT_EQ(r->alto, 2u);
  // The alpha must come through the crop and the PNG encoding unchanged.
  EXPECT_EQ(leer(r->png).alfa_centro, 128);
}

TEST(PicturePreparation, NothingVisibleIsAnEmptyPicture) {
  // The same white page is empty or not depending on the background mode: removal leaves no
  // visible pixel, keeping it leaves all 16 x 16.
  const auto blanca = png(16, 16, blanco);
  const auto sin_fondo = preparar(blanca, Fondo::Quitar);
  ASSERT_FALSE(sin_fondo);
  EXPECT_EQ(sin_fondo.error(), EngineError(C::Corrupt, "la imagen está vacía"));
  const auto con_fondo = preparar(blanca, Fondo::Conservar);
  ASSERT_TRUE(con_fondo);
  EXPECT_EQ(con_fondo->ancho, 16u);

  // The colour given here does not matter: with alpha 0 everywhere there is nothing to show, even
  // when the background is kept.
  const auto transparente = preparar(png(8, 8, [](int, int) { return Color{9, 9, 9, 0}; }), Fondo::Conservar);
  ASSERT_FALSE(transparente);
  EXPECT_EQ(transparente.error(), EngineError(C::Corrupt, "la imagen está vacía"));
}

TEST(PicturePreparation, ALargePictureIsShrunk) {
  const auto ancha = png(2100, 10, [](int, int) { return Color{0, 0, 0, 255}; });
  const auto r = preparar(ancha, Fondo::Conservar);
  ASSERT_TRUE(r) << r.error().mensaje();
  // 2100 is over the limit of 2000 for a side, so both sides are divided by 2, giving 1050 x 5.
  EXPECT_EQ(r->ancho, 1050u);
  EXPECT_EQ(r->alto, 5u);
}

}  // namespace
}  // namespace kiv_pdf_core::imagen
