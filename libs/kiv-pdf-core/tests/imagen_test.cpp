/*
 * Checks the single steps of picture preparation on raw pixels, without any file format:
 * shrinking, background removal, conversion of decoder samples to straight RGBA, and cropping.
 * Small buffers are made with lleno, changed with poner and read with pixel, which share one
 * layout of four bytes per pixel in rows without padding. Expected values are worked out by hand,
 * so rounding is part of what is pinned.
 */
#include "kiv_pdf_core/imagen.hpp"

#include <gtest/gtest.h>

#include <array>

namespace kiv_pdf_core::imagen {
namespace {

Rgba lleno(std::uint32_t ancho, std::uint32_t alto, std::array<std::uint8_t, 4> color) {
  // The width is widened first, so the product is computed in std::size_t and not in 32 bits.
  Rgba r{ancho, alto, std::vector<std::uint8_t>(std::size_t{ancho} * alto * 4)};
  for (std::size_t i = 0; i < r.pixeles.size(); ++i) r.pixeles[i] = color[i % 4];
  return r;
}

std::array<std::uint8_t, 4> pixel(const Rgba& r, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * r.ancho + x) * 4;
  // at() throws on a pixel outside the buffer, so a result with too few bytes fails instead of
  // being read past its end.
  return {r.pixeles.at(i), r.pixeles.at(i + 1), r.pixeles.at(i + 2), r.pixeles.at(i + 3)};
}

// The coordinates must lie inside r; they are not checked here.
void poner(Rgba& r, std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> color) {
  std::copy(color.begin(), color.end(),
            r.pixeles.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * r.ancho + x) * 4));
}

TEST(PicturePreparation, ShrinksByAWholeFactorSoNoSideExceeds2000) {
  struct Caso {
    // The factor is the longer side over 2000, rounded up, and the quotients are rounded down:
    // 4001 x 10 has factor 3 and gives 1333 x 3. A side never falls to zero, so 6000 x 1 becomes
    // 2000 x 1.
    std::uint32_t ancho, alto, nuevo_ancho, nuevo_alto;
  } casos[] = {
      {2000, 1000, 2000, 1000}, {2001, 1000, 1000, 500}, {4000, 3000, 2000, 1500},
      {4001, 10, 1333, 3},      {6000, 1, 2000, 1},      {3, 2500, 1, 1250},
  };
  for (const auto& c : casos) {
    const Rgba r = reducir(lleno(c.ancho, c.alto, {10, 20, 30, 255}));
    EXPECT_EQ(r.ancho, c.nuevo_ancho) << c.ancho << "x" << c.alto;
    EXPECT_EQ(r.alto, c.nuevo_alto) << c.ancho << "x" << c.alto;
    ASSERT_EQ(r.pixeles.size(), std::size_t{r.ancho} * r.alto * 4);
    // The last pixel comes from the last block, where a wrong step or bound would show first.
    EXPECT_EQ(pixel(r, r.ancho - 1, r.alto - 1), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  }
}

TEST(PicturePreparation, ShrinkingWeighsColourByAlpha) {
  // Factor 2 turns 4000 x 2 into 2000 x 1, so each result pixel comes from a 2 x 2 block.
  Rgba r = lleno(4000, 2, {0, 0, 0, 0});
  poner(r, 0, 0, {255, 0, 0, 255});
  poner(r, 2, 0, {0, 0, 200, 100});
  poner(r, 3, 1, {0, 0, 100, 100});
  const Rgba s = reducir(std::move(r));
  // One opaque red pixel among three clear ones: the colour stays 255 because clear pixels have no
  // weight, and alpha is 255 / 4 = 63.
  EXPECT_EQ(pixel(s, 0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 63}));
  // Blue is (200 * 100 + 100 * 100) / 200 = 150 and alpha is (100 + 100) / 4 = 50.
  EXPECT_EQ(pixel(s, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 150, 50}));
  // A block whose alpha adds up to zero gives zeros, as there is no weight to divide by.
  EXPECT_EQ(pixel(s, 2, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(PicturePreparation, ShrinkingLeavesOutColumnsPastTheLastWholeBlock) {
  Rgba r = lleno(3, 2500, {0, 0, 0, 0});
  // With factor 2 the single result column covers columns 0 and 1; the opaque blue in column 2
  // must not reach it.
  for (std::uint32_t y = 0; y < 2500; ++y) poner(r, 2, y, {0, 0, 255, 255});
  const Rgba s = reducir(std::move(r));
  ASSERT_EQ(s.ancho, 1u);
  EXPECT_EQ(pixel(s, 0, 0)[3], 0);
}

TEST(PicturePreparation, BackgroundRemovalFollowsLuminance) {
  // Alpha falls in a straight line from luminance 200 to 235: 217 gives (235 - 217) * 255 / 35 =
  // 131. That is then scaled by the alpha already there, so 100 becomes 131 * 100 / 255 = 51.
  struct Caso {
    std::array<std::uint8_t, 4> antes;
    std::uint8_t alfa;
  } casos[] = {
      {{235, 235, 235, 255}, 0},   {{255, 255, 255, 255}, 0},  {{200, 200, 200, 255}, 255},
      {{217, 217, 217, 255}, 131}, {{217, 217, 217, 100}, 51}, {{0, 0, 0, 128}, 128},
  };
  for (const auto& c : casos) {
    // Five bytes are one whole pixel and the first byte of another.
    std::array<std::uint8_t, 5> datos{c.antes[0], c.antes[1], c.antes[2], c.antes[3], 77};
    quitar_fondo(datos);
    EXPECT_EQ(datos[3], c.alfa) << int(c.antes[0]) << "/" << int(c.antes[3]);
    EXPECT_EQ(datos[0], c.antes[0]);
    EXPECT_EQ(datos[4], 77) << "a trailing part of a pixel is left alone";
  }
}

TEST(PicturePreparation, SamplesBecomeStraightRgba) {
  // Colour with alpha arrives multiplied by it and is divided back with rounding: 64 * 255 / 128 =
  // 127.5 becomes 128. Where alpha is 0 no division is possible, and the RGB result is all zeros.
  struct Caso {
    const char* nombre;
    std::vector<std::uint8_t> muestra;
    bool alfa, cmyk;
    std::array<std::uint8_t, 4> rgba;
  } casos[] = {
      {"grey", {90}, false, false, {90, 90, 90, 255}},
      {"grey with alpha", {64, 128}, true, false, {128, 128, 128, 128}},
      {"rgb", {1, 2, 3}, false, false, {1, 2, 3, 255}},
      {"half-transparent black", {0, 0, 0, 128}, true, false, {0, 0, 0, 128}},
      {"premultiplied 64 at 128", {64, 0, 0, 128}, true, false, {128, 0, 0, 128}},
      {"cmyk", {255, 0, 0, 51}, false, true, {0, 204, 204, 255}},
      {"cmyk transparent", {0, 0, 0, 0, 0}, true, true, {255, 255, 255, 0}},
      {"rgb transparent", {9, 9, 9, 0}, true, false, {0, 0, 0, 0}},
      {"four channels not cmyk", {1, 2, 3, 4}, false, false, {1, 2, 3, 255}},
  };
  for (const auto& c : casos) {
    // A single pixel, so the sample count serves both as the number of components and as the
    // stride.
    const Muestras m{1, 1, c.muestra.size(), c.alfa, c.cmyk, c.muestra.size(), c.muestra};
    EXPECT_EQ(pixel(a_rgba(m), 0, 0), c.rgba) << c.nombre;
  }
}

TEST(PicturePreparation, SamplesAreReadAtTheirStride) {
  const std::vector<std::uint8_t> muestras{1, 2, 3, 99, 99, 4, 5, 6};  // two rows of one pixel
  // The stride is 5 for 3 samples, so the two 99s are padding and row 1 starts at index 5; the
  // last row has no padding after it.
  const Rgba r = a_rgba({1, 2, 3, false, false, 5, muestras});
  EXPECT_EQ(pixel(r, 0, 1), (std::array<std::uint8_t, 4>{4, 5, 6, 255}));
}

TEST(PicturePreparation, CropsToTheVisiblePart) {
  // The clear pixels are white, so the crop has to go by alpha and not by colour.
  Rgba r = lleno(10, 8, {255, 255, 255, 0});
  // Alpha 1 is already visible. The two points span x from 3 to 6 and y from 2 to 4, hence 4 x 3,
  // and land in opposite corners of the result.
  poner(r, 3, 2, {1, 1, 1, 1});
  poner(r, 6, 4, {2, 2, 2, 255});
  const auto c = recortar(r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ancho, 4u);
  EXPECT_EQ(c->alto, 3u);
  EXPECT_EQ(pixel(*c, 0, 0), (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(pixel(*c, 3, 2), (std::array<std::uint8_t, 4>{2, 2, 2, 255}));
  // With no visible pixel there is no box to cut, and the result holds no value.
  EXPECT_FALSE(recortar(lleno(5, 5, {0, 0, 0, 0})));
}

}  // namespace
}  // namespace kiv_pdf_core::imagen
