#include "kiv_pdf_core/convertir/convertir.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace kiv_pdf_core::convertir {
namespace {

namespace fs = std::filesystem;
using E = EngineError::Caso;
using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;

types::DatosDocumento datos(std::vector<unsigned char> pdf, std::optional<std::string> contrasena = std::nullopt) {
  types::DatosDocumento d;
  d.bytes = types::BytesCompartidos(std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
  if (contrasena) d.contrasena = Secreto(*contrasena);
  return d;
}

// Every progress call, answering true until `cortar_en` calls have been made.
struct Registro {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> llamadas;
  std::size_t cortar_en = SIZE_MAX;
  Progreso progreso() {
    return [this](std::uint32_t h, std::uint32_t t) {
      llamadas.emplace_back(h, t);
      return llamadas.size() < cortar_en;
    };
  }
};

Progreso siempre() {
  return [](std::uint32_t, std::uint32_t) { return true; };
}

std::pair<std::uint32_t, std::uint32_t> tamano_png(const fs::path& ruta) {
  const auto b = pruebas::leer(ruta);
  const auto u32 = [&](std::size_t p) {
    return std::uint32_t(b.at(p)) << 24 | b.at(p + 1) << 16 | b.at(p + 2) << 8 | b.at(p + 3);
  };
  return {u32(16), u32(20)};
}

std::string sin_blancos(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
  return s;
}

TEST(PictureNames, PadToTheDigitsOfThePageCount) {
  struct Caso {
    std::vector<std::uint32_t> paginas;
    std::uint32_t total;
    FormatoImagen formato;
    std::vector<std::string> nombres;
  } casos[] = {
      {{6}, 120, FormatoImagen::Jpg, {"informe-007.jpg"}},
      {{6}, 9, FormatoImagen::Jpg, {"informe-7.jpg"}},
      {{},
       10,
       FormatoImagen::Png,
       {"informe-01.png", "informe-02.png", "informe-03.png", "informe-04.png", "informe-05.png", "informe-06.png",
        "informe-07.png", "informe-08.png", "informe-09.png", "informe-10.png"}},
      {{0, 0}, 3, FormatoImagen::Png, {"informe-1.png", "informe-1.png"}},
      {{1234}, 5, FormatoImagen::Png, {"informe-1235.png"}},
      {{}, 0, FormatoImagen::Png, {}},
      {{0}, 0, FormatoImagen::Png, {"informe-1.png"}},
  };
  for (const auto& c : casos) EXPECT_EQ(nombres_de_imagenes("informe", c.paginas, c.total, c.formato), c.nombres);
}

// The resolution is clamped to 36..600 dpi and lowered so no picture passes 40 million pixels;
// sizes below the budget are those mutool draws at the same resolution.
TEST(PdfToPictures, ResolutionClampAndPixelBudget) {
  CarpetaTemporal carpeta;
  struct Caso {
    double ancho, alto;
    std::uint32_t ppp;
    std::optional<int> ppp_mutool;  // none: check against the budget instead
  } casos[] = {
      {595, 842, 0, 36},  {595, 842, 1200, 600},           {595, 842, 150, 150},
      {200, 100, 37, 37}, {2384, 3370, 600, std::nullopt},
  };
  for (const auto& c : casos) {
    const auto pdf = pruebas::pdf_simple(1, c.ancho, c.alto);
    const auto origen = carpeta.archivo("origen.pdf", pdf);
    auto rutas = pdf_a_imagenes(datos(pdf), {FormatoImagen::Png, c.ppp, {}, carpeta.ruta(), "p"}, siempre());
    ASSERT_TRUE(rutas) << rutas.error().mensaje();
    const auto tamano = tamano_png(rutas->at(0));
    if (c.ppp_mutool) {
      const auto referencia = carpeta / "mutool.png";
      ASSERT_EQ(correr("mutool draw -q -r " + std::to_string(*c.ppp_mutool) + " -o " + comillas(referencia) + " " +
                       comillas(origen) + " 1")
                    .estado,
                0);
      EXPECT_EQ(tamano, tamano_png(referencia)) << c.ancho << "x" << c.alto << " at " << c.ppp;
    } else {
      EXPECT_LE(std::uint64_t{tamano.first} * tamano.second, 40000000u);
      EXPECT_NEAR(tamano.first, 5314, 2);
      EXPECT_NEAR(tamano.second, 7512, 2);
    }
  }
}

TEST(PdfToPictures, OnlyJpegRefusesASideAbove65535Pixels) {
  CarpetaTemporal carpeta;
  const auto pdf = pruebas::pdf_simple(1, 1, 100000);
  auto jpg = pdf_a_imagenes(datos(pdf), {FormatoImagen::Jpg, 600, {}, carpeta.ruta(), "alta"}, siempre());
  ASSERT_FALSE(jpg);
  EXPECT_EQ(jpg.error().caso(), E::ImagenGrande);
  EXPECT_TRUE(carpeta.nombres().empty());
  auto png = pdf_a_imagenes(datos(pdf), {FormatoImagen::Png, 600, {}, carpeta.ruta(), "alta"}, siempre());
  ASSERT_TRUE(png) << png.error().mensaje();
  EXPECT_EQ(carpeta.nombres(), std::set<std::string>{"alta-1.png"});
}

TEST(PdfToPictures, JpegPicturesAreReadByOutsideTools) {
  CarpetaTemporal carpeta;
  auto rutas = pdf_a_imagenes(datos(pruebas::pdf_simple(2, 200, 100)),
                              {FormatoImagen::Jpg, 72, {1, 0}, carpeta.ruta(), "x"}, siempre());
  ASSERT_TRUE(rutas);
  ASSERT_EQ(*rutas, (std::vector<fs::path>{carpeta / "x-2.jpg", carpeta / "x-1.jpg"}));
  const auto info = correr("file -b " + comillas(rutas->at(0)));
  EXPECT_NE(info.salida.find("JPEG image data"), std::string::npos) << info.salida;
  EXPECT_NE(info.salida.find("200x100"), std::string::npos) << info.salida;
}

// One conversion draws its pages into one canvas: a smaller page after a larger one, and a larger
// after it, each come out at their own size.
TEST(PdfToPictures, PagesOfDifferentSizesInOneExportKeepTheirOwnSizes) {
  pruebas::ConstructorPdf c;
  c.pagina({.ancho = 300, .alto = 200, .textos = {{20, 100, "Grande", 30}}});
  c.pagina({.ancho = 90, .alto = 50, .textos = {{5, 20, "chica", 10}}});
  c.pagina({.ancho = 400, .alto = 250, .textos = {{20, 100, "Mayor", 30}}});
  const auto pdf = c.bytes();
  for (const auto formato : {FormatoImagen::Jpg, FormatoImagen::Png}) {
    CarpetaTemporal carpeta;
    auto rutas = pdf_a_imagenes(datos(pdf), {formato, 72, {}, carpeta.ruta(), "x"}, siempre());
    ASSERT_TRUE(rutas);
    ASSERT_EQ(rutas->size(), 3u);
    // `file` writes "300 x 200" for a PNG and "300x200" for a JPEG.
    const char* tamanos[] = {"300x200", "90x50", "400x250"};
    for (std::size_t i = 0; i < 3; ++i) {
      std::string info = correr("file -b " + comillas(rutas->at(i))).salida;
      std::erase(info, ' ');
      EXPECT_NE(info.find(std::string(",") + tamanos[i] + ","), std::string::npos) << info;
    }
  }
}

// The conversion reads the document's shared bytes where they lie, without a copy of its own.
TEST(PdfToPictures, TheDocumentIsOpenedOverItsSharedBytes) {
  const auto d = datos(pruebas::pdf_simple(2));
  auto doc = abrir_desde_bytes(d);
  ASSERT_TRUE(doc);
  ASSERT_NE((*doc)->file, nullptr);
  EXPECT_EQ((*doc)->file->wp, d.bytes.data() + d.bytes.size());
}

// Every index is checked before the first progress report and before anything is drawn.
TEST(PdfToPictures, PageOutOfRangeBeforeAnyProgressOrFile) {
  CarpetaTemporal carpeta;
  Registro r;
  auto rutas = pdf_a_imagenes(datos(pruebas::pdf_simple(3)), {FormatoImagen::Png, 72, {0, 5}, carpeta.ruta(), "p"},
                              r.progreso());
  ASSERT_FALSE(rutas);
  EXPECT_EQ(rutas.error(), EngineError::page_out_of_range(5, 3));
  EXPECT_TRUE(r.llamadas.empty());
  EXPECT_TRUE(carpeta.nombres().empty());
}

// A cancelled or failed export leaves the folder as it was: files of the same names keep their
// bytes and no picture or temporary file stays.
TEST(PdfToPictures, CancelledExportLeavesTheFolderAsItWas) {
  CarpetaTemporal carpeta;
  const std::vector<std::uint8_t> previo = {'v', 'i', 'e', 'j', 'o'};
  carpeta.archivo("p-2.png", previo);
  Registro r;
  r.cortar_en = 4;  // (0,5), (1,5), (2,5), (3,5): stop after the third picture
  auto rutas =
      pdf_a_imagenes(datos(pruebas::pdf_simple(5)), {FormatoImagen::Png, 36, {}, carpeta.ruta(), "p"}, r.progreso());
  ASSERT_FALSE(rutas);
  EXPECT_EQ(rutas.error().caso(), E::Cancelado);
  EXPECT_EQ(r.llamadas, (decltype(r.llamadas){{0, 5}, {1, 5}, {2, 5}, {3, 5}}));
  EXPECT_EQ(carpeta.nombres(), std::set<std::string>{"p-2.png"});
  EXPECT_EQ(pruebas::leer(carpeta / "p-2.png"), previo);
}

TEST(PdfToPictures, RepeatedIndexGivesItsPathTwiceAndOneFile) {
  CarpetaTemporal carpeta;
  Registro r;
  auto rutas = pdf_a_imagenes(datos(pruebas::pdf_simple(1)), {FormatoImagen::Png, 36, {0, 0}, carpeta.ruta(), "p"},
                              r.progreso());
  ASSERT_TRUE(rutas);
  EXPECT_EQ(*rutas, (std::vector<fs::path>{carpeta / "p-1.png", carpeta / "p-1.png"}));
  EXPECT_EQ(carpeta.nombres(), std::set<std::string>{"p-1.png"});
  EXPECT_EQ(r.llamadas, (decltype(r.llamadas){{0, 2}, {1, 2}, {2, 2}}));
}

TEST(PdfToPictures, MissingFolderFailsWithEscritura) {
  CarpetaTemporal carpeta;
  auto rutas =
      pdf_a_imagenes(datos(pruebas::pdf_simple(1)), {FormatoImagen::Png, 36, {}, carpeta / "no", "p"}, siempre());
  ASSERT_FALSE(rutas);
  EXPECT_EQ(rutas.error().caso(), E::Escritura);
  EXPECT_FALSE(fs::exists(carpeta / "no"));
}

// Pictures need no copy permission; a locked document needs its password.
TEST(PdfToPictures, PasswordsAndPermissions) {
  CarpetaTemporal carpeta;
  const auto base = pruebas::pdf_simple(1);
  const auto con_clave = pruebas::cifrar(base, {.usuario = "u", .propietario = "o"});
  const auto sin_copia = pruebas::cifrar(base, {.usuario = "", .propietario = "o", .permisos = -1 & ~0x10});
  const OpcionesImagenes o{FormatoImagen::Png, 36, {}, carpeta.ruta(), "p"};
  EXPECT_EQ(pdf_a_imagenes(datos(con_clave), o, siempre()).error().caso(), E::Locked);
  EXPECT_EQ(pdf_a_imagenes(datos(con_clave, "mala"), o, siempre()).error().caso(), E::Locked);
  EXPECT_TRUE(pdf_a_imagenes(datos(con_clave, "u"), o, siempre()));
  EXPECT_TRUE(pdf_a_imagenes(datos(sin_copia), o, siempre()));
  EXPECT_EQ(pdf_a_imagenes(datos({'x', 'y'}), o, siempre()).error().caso(), E::Corrupt);
}

TEST(VisibleCount, LeavesOutUnicodeWhiteSpaceOnly) {
  struct Caso {
    std::string texto;
    std::uint64_t n;
  } casos[] = {
      {"", 0},         {"a b\tc\n", 3},           {"\f\f", 0}, {"x\u00A0y", 2},
      {"x\u200By", 3}, {"\u3000\u2028\u0085", 0}, {"\x01", 1}, {"ñé", 2},
  };
  for (const auto& c : casos) EXPECT_EQ(contar_visibles(c.texto), c.n) << c.texto;
}

// Pages are separated by form feeds, and the text equals mutool's modulo white space.
TEST(PdfToText, PagesSeparatedByFormFeedsLikeMutool) {
  CarpetaTemporal carpeta;
  pruebas::ConstructorPdf c;
  for (const char* t : {"Alfa uno", "Beta dos", "Gamma tres"}) c.pagina({.textos = {{72, 700, t}}});
  const auto pdf = c.bytes();
  Registro r;
  auto n = pdf_a_texto(datos(pdf), carpeta / "t.txt", r.progreso());
  ASSERT_TRUE(n) << n.error().mensaje();
  const auto escrito = pruebas::leer(carpeta / "t.txt");
  const std::string texto(escrito.begin(), escrito.end());
  EXPECT_EQ(std::count(texto.begin(), texto.end(), '\f'), 2);
  EXPECT_NE(texto.front(), '\f');
  EXPECT_NE(texto.back(), '\f');
  EXPECT_EQ(*n, sin_blancos("AlfaunoBetadosGammatres").size());
  EXPECT_EQ(r.llamadas, (decltype(r.llamadas){{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  const auto origen = carpeta.archivo("o.pdf", pdf);
  const auto mutool = correr("mutool draw -q -F txt -o - " + comillas(origen), pruebas::Errores::Descartados);
  ASSERT_EQ(mutool.estado, 0);
  EXPECT_EQ(sin_blancos(texto), sin_blancos(mutool.salida));
}

TEST(PdfToText, RefusalsLeaveTheDestinationAsItWas) {
  CarpetaTemporal carpeta;
  const std::vector<std::uint8_t> previo = {'a', 'n', 't', 'e', 's'};
  const auto destino = carpeta.archivo("t.txt", previo);
  const auto base = pruebas::pdf_simple(2);
  struct Caso {
    std::vector<unsigned char> pdf;
    std::size_t cortar_en;
    E error;
  } casos[] = {
      {pruebas::cifrar(base, {.usuario = "", .propietario = "o", .permisos = -1 & ~0x10}), SIZE_MAX, E::Restringido},
      {pruebas::cifrar(base, {.usuario = "u", .propietario = "o"}), SIZE_MAX, E::Locked},
      {base, 3, E::Cancelado},  // during the last page
      {pruebas::pdf_arbol({.paginas = 0}), SIZE_MAX, E::SinPaginas},
  };
  for (auto& c : casos) {
    Registro r;
    r.cortar_en = c.cortar_en;
    auto n = pdf_a_texto(datos(c.pdf), destino, r.progreso());
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().caso(), c.error);
    EXPECT_EQ(pruebas::leer(destino), previo);
    EXPECT_EQ(carpeta.nombres(), std::set<std::string>{"t.txt"});
  }
  // The permission word, not the password, decides: with the owner's password it is refused too.
  auto propietario =
      pdf_a_texto(datos(pruebas::cifrar(base, {.usuario = "u", .propietario = "o", .permisos = -1 & ~0x10}), "o"),
                  destino, siempre());
  EXPECT_EQ(propietario.error().caso(), E::Restringido);
}

TEST(PicturesToPdf, ExifOrientationAndSizeParsing) {
  EXPECT_EQ(orientacion_exif(pruebas::jpeg_de(4, 2, pruebas::mitades(4, 2, 0, 255))), 1);
  for (int o = 1; o <= 8; ++o)
    EXPECT_EQ(orientacion_exif(pruebas::jpeg_de(4, 2, pruebas::mitades(4, 2, 0, 255), std::nullopt, o)), o);
  EXPECT_EQ(orientacion_exif(pruebas::jpeg_de(4, 2, pruebas::mitades(4, 2, 0, 255), std::nullopt, 9)), 1);
  const std::vector<std::uint8_t> cortado = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x'};
  EXPECT_EQ(orientacion_exif(cortado), 1);
  EXPECT_EQ(anchos_tiff(pruebas::tiff({{10, 4}, {20, 4}, {30, 4}})), (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(anchos_tiff(pruebas::tiff({{10, 4}, {20, 4}}, 1)), (std::vector<std::uint32_t>{10, 0}));
  EXPECT_TRUE(anchos_tiff(std::vector<std::uint8_t>{'I', 'I'}).empty());
}

TEST(PicturesToPdf, ShortestNumbers) {
  EXPECT_EQ(numero_corto(612.0f), "612");
  EXPECT_EQ(numero_corto(0.0f), "0");
  EXPECT_EQ(numero_corto(-595.0f), "-595");
  EXPECT_EQ(numero_corto(595.2756f), "595.2756");
  EXPECT_EQ(numero_corto(1e-7f), "0.0000001");
}

std::vector<std::pair<double, double>> tamanos_pdfinfo(const fs::path& pdf) {
  const auto o = correr("pdfinfo -f 1 -l 999 " + comillas(pdf));
  std::vector<std::pair<double, double>> t;
  const std::regex linea(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
  for (std::sregex_iterator i(o.salida.begin(), o.salida.end(), linea), fin; i != fin; ++i)
    t.emplace_back(std::stod((*i)[1]), std::stod((*i)[2]));
  return t;
}

// Page sizes follow the picture's resolution (96 dpi when it has none), its EXIF orientation
// and the 14,400-point cap; the kind is read from the content, not the name.
TEST(PicturesToPdf, PageSizesReadByPdfinfo) {
  CarpetaTemporal carpeta;
  const auto gris = [](std::uint32_t w, std::uint32_t h) { return pruebas::mitades(w, h, 0, 255); };
  const std::vector<fs::path> rutas = {
      carpeta.archivo("a.png", pruebas::png(300, 150, gris(300, 150), 300)),
      carpeta.archivo("b.png", pruebas::png(96, 48, gris(96, 48))),
      carpeta.archivo("c.jpg", pruebas::jpeg_de(300, 200, gris(300, 200), 150)),
      carpeta.archivo("d.jpg", pruebas::jpeg_de(300, 200, gris(300, 200), 150, 6)),
      carpeta.archivo("e-es-jpeg.png", pruebas::jpeg_de(96, 96, gris(96, 96))),
      carpeta.archivo("f.tif", pruebas::tiff({{40, 20}, {20, 40}})),
      carpeta.archivo("g.png", pruebas::png(2000, 10, gris(2000, 10), 1)),
  };
  Registro r;
  auto n = imagenes_a_pdf(rutas, carpeta / "salida.pdf", r.progreso());
  ASSERT_TRUE(n) << n.error().mensaje();
  EXPECT_EQ(*n, 8u);
  EXPECT_EQ(r.llamadas.size(), rutas.size() + 1);  // one step per file, the TIFF's two pages too
  EXPECT_EQ(correr("qpdf --check " + comillas(carpeta / "salida.pdf")).estado, 0);
  const std::vector<std::pair<double, double>> esperados = {{72, 36}, {72, 36}, {144, 96}, {96, 144},
                                                            {72, 72}, {0, 0},   {0, 0},    {14400, 72}};
  const auto leidos = tamanos_pdfinfo(carpeta / "salida.pdf");
  ASSERT_EQ(leidos.size(), esperados.size());
  for (std::size_t i = 0; i < leidos.size(); ++i) {
    if (i == 5 || i == 6) continue;  // TIFF pages: MuPDF's own size of each image
    EXPECT_NEAR(leidos[i].first, esperados[i].first, 0.01) << i;
    EXPECT_NEAR(leidos[i].second, esperados[i].second, 0.01) << i;
  }
  EXPECT_GT(leidos[5].first, leidos[5].second);
  EXPECT_LT(leidos[6].first, leidos[6].second);
  const auto imagenes = correr("pdfimages -list " + comillas(carpeta / "salida.pdf"));
  EXPECT_EQ(std::count(imagenes.salida.begin(), imagenes.salida.end(), '\n'), 2 + 8) << imagenes.salida;
}

// A page shows the picture upright: the picture's dark top half lands where its orientation says.
TEST(PicturesToPdf, ExifOrientedPicturesStandUpright) {
  CarpetaTemporal carpeta;
  struct Caso {
    int orientacion;
    char oscuro;  // side of the page where the picture's stored top half is shown
  } casos[] = {{1, 'N'}, {2, 'N'}, {3, 'S'}, {4, 'S'}, {5, 'W'}, {6, 'E'}, {7, 'E'}, {8, 'W'}};
  for (const auto& c : casos) {
    const auto ruta =
        carpeta.archivo("o.jpg", pruebas::jpeg_de(80, 40, pruebas::mitades(80, 40, 0, 255), 72, c.orientacion));
    ASSERT_TRUE(imagenes_a_pdf({ruta}, carpeta / "o.pdf", siempre()));
    const auto pdf = pruebas::leer(carpeta / "o.pdf");
    auto doc = mupdf::abrir_pdf(pdf);
    ASSERT_TRUE(doc);
    auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &(*doc)->super, 0);
    ASSERT_TRUE(pagina);
    auto pixmap = mupdf::dibujar_pagina(pagina->get(), 1.0f);
    ASSERT_TRUE(pixmap);
    fz_context* ctx = mupdf::contexto();
    const int w = fz_pixmap_width(ctx, pixmap->get()), h = fz_pixmap_height(ctx, pixmap->get());
    const auto luz = [&](int x, int y) {
      return fz_pixmap_samples(ctx, pixmap->get())[y * fz_pixmap_stride(ctx, pixmap->get()) + x * 3];
    };
    const bool tumbada = c.orientacion >= 5;
    EXPECT_EQ(w, tumbada ? 40 : 80) << c.orientacion;
    const std::pair<int, int> norte{w / 2, h / 8}, sur{w / 2, h - 1 - h / 8}, oeste{w / 8, h / 2},
        este{w - 1 - w / 8, h / 2};
    const auto [dx, dy] = c.oscuro == 'N' ? norte : c.oscuro == 'S' ? sur : c.oscuro == 'W' ? oeste : este;
    const auto [cx, cy] = c.oscuro == 'N' ? sur : c.oscuro == 'S' ? norte : c.oscuro == 'W' ? este : oeste;
    EXPECT_LT(luz(dx, dy), 60) << c.orientacion;
    EXPECT_GT(luz(cx, cy), 200) << c.orientacion;
  }
}

// A gray TIFF of 2 x 2 pixels whose IFD says w x h.
std::vector<std::uint8_t> tiff_que_declara(std::uint16_t w, std::uint16_t h) {
  auto b = pruebas::tiff({{2, 2}});
  const std::size_t ifd = b[4] | b[5] << 8;
  for (std::size_t e = ifd + 2; e + 12 <= b.size(); e += 12) {
    const int tag = b[e] | b[e + 1] << 8;
    if (tag == 256 || tag == 257) {
      const std::uint16_t v = tag == 256 ? w : h;
      b[e + 8] = static_cast<std::uint8_t>(v), b[e + 9] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return b;
}

// Pictures beyond 50 megapixels convert when their samples fit the budget: a JPEG is never
// decoded, so the largest sizes become pages with the picture's own bytes inside; a large PNG
// is decoded and converts.
TEST(PicturesToPdf, LargePicturesConvert) {
  CarpetaTemporal carpeta;
  const auto foto = pruebas::jpeg_de(64, 48, pruebas::mitades(64, 48, 40, 220));
  struct Caso {
    std::string nombre;
    std::vector<std::uint8_t> bytes;
    double ancho, alto;  // points, by pdfinfo
  } casos[] = {
      {"grande.jpg", pruebas::jpeg_que_declara(foto, 30000, 20000), 14400, 9600},
      {"maxima.jpg", pruebas::jpeg_que_declara(foto, 65500, 65500), 14400, 14400},
      {"escaneo.png", pruebas::png_gris(8000, 7000), 6000, 5250},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto ruta = carpeta.archivo(c.nombre, c.bytes);
    const auto destino = carpeta / "grande.pdf";
    auto n = imagenes_a_pdf({ruta}, destino, siempre());
    ASSERT_TRUE(n) << n.error().mensaje();
    const auto tamanos = tamanos_pdfinfo(destino);
    ASSERT_EQ(tamanos.size(), 1u);
    EXPECT_NEAR(tamanos[0].first, c.ancho, 0.01);
    EXPECT_NEAR(tamanos[0].second, c.alto, 0.01);
    if (!c.nombre.ends_with(".jpg")) continue;
    // The JPEG stream is the file itself, byte for byte.
    const auto sacado = correr("cd " + comillas(carpeta.ruta()) + " && pdfimages -j grande.pdf sacada");
    ASSERT_EQ(sacado.estado, 0) << sacado.salida;
    EXPECT_EQ(pruebas::leer(carpeta / "sacada-000.jpg"), c.bytes);
    fs::remove(carpeta / "sacada-000.jpg");
  }
}

// Adobe's CMYK JPEGs (ImageMagick writes them the same way) store their samples inverted: the
// page shows the picture's own colours in outside renderers, and only those files get a Decode
// array.
TEST(PicturesToPdf, AdobeCmykJpegKeepsItsColours) {
  CarpetaTemporal carpeta;
  const auto hecho =
      correr("cd " + comillas(carpeta.ruta()) +
             " && /usr/bin/convert -size 40x40 xc:'rgb(220,40,40)' xc:'rgb(40,80,200)' xc:'rgb(250,220,60)' +append"
             " -colorspace CMYK -quality 95 cmyk.jpg");
  ASSERT_EQ(hecho.estado, 0) << hecho.salida;
  const auto cmyk = pruebas::leer(carpeta / "cmyk.jpg");
  // The same file without its APP14 segment, and an RGB JPEG given one: neither is inverted.
  const auto quitar_app14 = [](std::vector<std::uint8_t> b) {
    for (std::size_t p = 2; p + 4 <= b.size(); p += 2 + (b[p + 2] << 8 | b[p + 3]))
      if (b[p + 1] == 0xEE) {
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(p),
                b.begin() + static_cast<std::ptrdiff_t>(p + 2 + (b[p + 2] << 8 | b[p + 3])));
        return b;
      }
    std::abort();
  };
  const std::vector<std::uint8_t> app14 = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  auto rgb_adobe = pruebas::jpeg_de(120, 40, pruebas::mitades(120, 40, 30, 200));
  rgb_adobe.insert(rgb_adobe.begin() + 2, app14.begin(), app14.end());
  struct Caso {
    std::string nombre;
    std::vector<std::uint8_t> bytes;
    bool decode;
  } casos[] = {{"adobe-cmyk.jpg", cmyk, true},
               {"cmyk-sin-app14.jpg", quitar_app14(cmyk), false},
               {"rgb-app14.jpg", rgb_adobe, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto destino = carpeta / "cmyk.pdf";
    ASSERT_TRUE(imagenes_a_pdf({carpeta.archivo(c.nombre, c.bytes)}, destino, siempre()));
    const auto qdf = sin_blancos(correr("qpdf --qdf --object-streams=disable " + comillas(destino) + " -").salida);
    EXPECT_EQ(qdf.find("/Decode[10101010]") != std::string::npos, c.decode);
    EXPECT_EQ(qdf.find("/Decode") != std::string::npos, c.decode);
    if (!c.decode) continue;
    // Each third of the page against the colour it was made of, as mutool and Poppler draw it.
    const std::array<std::array<int, 3>, 3> colores = {{{220, 40, 40}, {40, 80, 200}, {250, 220, 60}}};
    const auto dibujo = pruebas::dibujar(destino);
    ASSERT_TRUE(dibujo.fallo.empty()) << dibujo.fallo;
    const auto poppler =
        correr("pdftoppm -r 72 -singlefile " + comillas(destino) + " " + comillas(carpeta / "poppler"));
    ASSERT_EQ(poppler.estado, 0) << poppler.salida;
    const auto ppm = pruebas::leer(carpeta / "poppler.ppm");
    const std::string cabecera = "P6\n" + std::to_string(dibujo.ancho) + " " + std::to_string(dibujo.alto) + "\n255\n";
    ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<std::ptrdiff_t>(cabecera.size())), cabecera);
    for (int i = 0; i < 3; ++i) {
      const int x = dibujo.ancho * (2 * i + 1) / 6, y = dibujo.alto / 2;
      const auto mu = dibujo.en(x, y);
      const std::size_t k = cabecera.size() + (static_cast<std::size_t>(y) * dibujo.ancho + x) * 3;
      for (int canal = 0; canal < 3; ++canal) {
        EXPECT_NEAR(mu[canal], colores[i][canal], 40) << "mutool, third " << i << " channel " << canal;
        // Poppler turns CMYK into RGB by its own model, further from the naive one the picture
        // was made with; a negative would still be far out of either bound.
        EXPECT_NEAR(ppm.at(k + canal), colores[i][canal], 64) << "pdftoppm, third " << i << " channel " << canal;
      }
    }
  }
}

TEST(PicturesToPdf, RefusalsNameTheFileAndWriteNothing) {
  CarpetaTemporal carpeta;
  const std::vector<std::uint8_t> previo = {'p', 'd', 'f'};
  const auto destino = carpeta.archivo("salida.pdf", previo);
  const auto bueno = carpeta.archivo("bueno.png", pruebas::png(4, 4, pruebas::mitades(4, 4, 0, 255)));
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  struct Caso {
    std::string nombre;
    std::vector<std::uint8_t> bytes;
    EngineError esperado;
  } casos[] = {
      {"texto.png", {'h', 'o', 'l', 'a', '\n'}, EngineError(E::FormatoNoAdmitido, "texto.png")},
      {"anim.gif", {gif.begin(), gif.end()}, EngineError(E::FormatoNoAdmitido, "anim.gif")},
      {"grande.tif",
       {0x49, 0x49, 0x2B, 0x00, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0},
       EngineError(E::FormatoNoAdmitido, "grande.tif")},
      {"roto.jpg", {0xFF, 0xD8, 0xFF, 0x00}, EngineError(E::FormatoNoAdmitido, "roto.jpg")},
      // A bomb: a tiny file declaring 60,000 x 60,000 pixels is refused before it is decoded.
      {"bomba.png", pruebas::png_que_declara(60000, 60000), EngineError(E::ImagenGrande)},
      {"bomba.tif", tiff_que_declara(60000, 60000), EngineError(E::ImagenGrande)},
  };
  for (const auto& c : casos) {
    const auto ruta = carpeta.archivo(c.nombre, c.bytes);
    auto n = imagenes_a_pdf({bueno, ruta}, destino, siempre());
    ASSERT_FALSE(n) << c.nombre;
    EXPECT_EQ(n.error(), c.esperado) << c.nombre << ": " << n.error().mensaje();
    EXPECT_EQ(pruebas::leer(destino), previo);
    fs::remove(ruta);
  }
  auto falta = imagenes_a_pdf({carpeta / "no-esta.png"}, destino, siempre());
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().caso(), E::Escritura);
  EXPECT_TRUE(falta.error().texto().starts_with("no-esta.png: ")) << falta.error().texto();

  Registro r;
  r.cortar_en = 2;
  EXPECT_EQ(imagenes_a_pdf({bueno, bueno, bueno}, destino, r.progreso()).error().caso(), E::Cancelado);
  EXPECT_EQ(pruebas::leer(destino), previo);
  EXPECT_EQ(carpeta.nombres(), (std::set<std::string>{"bueno.png", "salida.pdf"}));
}

}  // namespace
}  // namespace kiv_pdf_core::convertir

namespace kiv_pdf_core::convertir {
namespace {

// A picture added as a page leaves only its compressed bytes in the document being built, its
// alpha too: a conversion holds its largest picture and the file so far, never the samples of
// every picture before (twenty 7000 x 7000 pictures took 3.2 GB for a 2.9 MB file).
TEST(PicturesToPdf, EachPictureIsHeldCompressedOnceItsPageIsAdded) {
  fz_context* ctx = mupdf::contexto();
  auto doc = mupdf::llamar<mupdf::DocumentoPdf>(pdf_create_document);
  ASSERT_TRUE(doc);
  constexpr int kLado = 300;
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), kLado, kLado,
                                             static_cast<fz_separations*>(nullptr), 1);
  ASSERT_TRUE(pixmap);
  fz_clear_pixmap_with_value(ctx, pixmap->get(), 0x80);
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_pixmap, pixmap->get(), static_cast<fz_image*>(nullptr));
  ASSERT_TRUE(imagen);
  ASSERT_TRUE(agregar_pagina_imagen(doc->get(), imagen->get(), {kLado, 0, 0, kLado, 0, 0}, kLado, kLado));
  int imagenes = 0;
  for (int num = 1; num < pdf_xref_len(ctx, doc->get()); ++num) {
    auto objeto = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), num);
    if (!objeto || !pdf_name_eq(ctx, pdf_dict_get(ctx, objeto->get(), PDF_NAME(Subtype)), PDF_NAME(Image))) continue;
    ++imagenes;
    SCOPED_TRACE(num);
    EXPECT_TRUE(pdf_name_eq(ctx, pdf_dict_get(ctx, objeto->get(), PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
    auto entrada = mupdf::llamar(pdf_get_xref_entry, doc->get(), num);
    ASSERT_TRUE(entrada && *entrada != nullptr && (*entrada)->stm_buf != nullptr);
    EXPECT_LT(fz_buffer_storage(ctx, (*entrada)->stm_buf, nullptr), std::size_t{kLado} * kLado / 10);
    // The block holding them is their size too, not the raw size the deflater first asked for.
    EXPECT_LT(malloc_usable_size((*entrada)->stm_buf->data), std::size_t{kLado} * kLado / 10);
  }
  EXPECT_EQ(imagenes, 2) << "the picture and its alpha";
}

// Multi-page TIFFs as ImageMagick and our own fixture write them: every page in order, each at
// its own size and colour, in a file that qpdf finds sound. The long one has more IFDs than a
// first walk of 4,096 used to read.
TEST(PicturesToPdf, EveryPageOfAMultiPageTiff) {
  CarpetaTemporal carpeta;
  const auto magick = correr("cd " + comillas(carpeta.ruta()) +
                             " && convert -density 72 -size 30x20 xc:red -size 20x40 xc:blue -size 50x10 xc:lime"
                             " -compress lzw varias.tif");
  ASSERT_EQ(magick.estado, 0) << magick.salida;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> tamanos;
  for (std::uint16_t i = 0; i < 4200; ++i) tamanos.emplace_back(static_cast<std::uint16_t>(2 + i % 7), 3);
  const auto larga = carpeta.archivo("larga.tif", pruebas::tiff(tamanos));
  EXPECT_EQ(anchos_tiff(pruebas::leer(larga)).size(), tamanos.size());

  const auto destino = carpeta / "salida.pdf";
  auto n = imagenes_a_pdf({carpeta / "varias.tif", larga}, destino, siempre());
  ASSERT_TRUE(n) << n.error().mensaje();
  EXPECT_EQ(*n, 3 + tamanos.size());
  const auto qpdf = correr("qpdf --check " + comillas(destino));
  EXPECT_EQ(qpdf.estado, 0) << qpdf.salida;
  const auto info = correr("pdfinfo " + comillas(destino));
  EXPECT_TRUE(std::regex_search(info.salida, std::regex("Pages: +" + std::to_string(3 + tamanos.size()) + "\n")))
      << info.salida;
  // The first pages keep each picture's shape, and each holds its own picture at its own pixel width.
  const auto leidos = tamanos_pdfinfo(destino);
  ASSERT_GE(leidos.size(), 3u);
  const std::vector<std::pair<double, double>> pixeles = {{30, 20}, {20, 40}, {50, 10}};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(leidos[i].first / leidos[i].second, pixeles[i].first / pixeles[i].second, 0.01) << i;
  const auto lista = correr("pdfimages -f 1 -l 3 -list " + comillas(destino));
  std::istringstream lineas(lista.salida);
  std::string linea;
  std::vector<std::pair<int, int>> imagenes;
  while (std::getline(lineas, linea)) {
    std::istringstream campos(linea);
    int pagina = 0, numero = 0, ancho = 0, alto = 0;
    std::string tipo;
    if (campos >> pagina >> numero >> tipo >> ancho >> alto) imagenes.emplace_back(ancho, alto);
  }
  EXPECT_EQ(imagenes, (std::vector<std::pair<int, int>>{{30, 20}, {20, 40}, {50, 10}})) << lista.salida;
}

// A cut is seen before each page, a TIFF's pages too: here before the TIFF's first, which a
// conversion that went on would refuse for its size.
TEST(PicturesToPdf, ACutIsSeenBeforeEachPage) {
  CarpetaTemporal carpeta;
  const auto bueno = carpeta.archivo("bueno.tif", pruebas::tiff({{4, 4}, {6, 2}}));
  const auto bomba = carpeta.archivo("bomba.tif", tiff_que_declara(60000, 60000));
  const auto destino = carpeta / "salida.pdf";
  mupdf::Corte corte(std::chrono::hours(1));
  // The progress after the first file cuts, yet asks the work to go on.
  const Progreso cortar_tras_el_primero = [&](std::uint32_t hecho, std::uint32_t) {
    if (hecho == 1) corte.cortar();
    return true;
  };
  auto cortada = imagenes_a_pdf({bueno, bomba}, destino, cortar_tras_el_primero, &corte);
  ASSERT_FALSE(cortada);
  EXPECT_EQ(cortada.error().caso(), E::Cancelado) << cortada.error().mensaje();
  EXPECT_FALSE(fs::exists(destino));

  // A new cut for the next conversion: it runs whole.
  mupdf::Corte otro(std::chrono::hours(1));
  auto hecha = imagenes_a_pdf({bueno, bueno}, destino, siempre(), &otro);
  ASSERT_TRUE(hecha) << hecha.error().mensaje();
  EXPECT_EQ(*hecha, 4u);
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
}

// The pictures of a TIFF are counted by a walk of our own that stops one IFD past the bound:
// a longer chain is refused before any page is looked at (MuPDF's own count of a million IFDs
// ran for hours, beyond any cut), one within it is made whole.
TEST(PicturesToPdf, ATiffOfMorePicturesThanTheBoundIsRefusedBeforeAnyPage) {
  CarpetaTemporal carpeta;
  const auto larga = carpeta.archivo("larga.tif", pruebas::tiff(std::vector<std::pair<std::uint16_t, std::uint16_t>>(
                                                      kImagenesTiffMaximas + 1, {1, 1})));
  mupdf::Corte corte(std::chrono::hours(1));
  std::size_t vistos = 0;
  // A page looked at cuts the work, so a conversion that goes on ends at once too.
  const AntesDeMirar mirada = [&](std::uint32_t, PasoTiff) {
    ++vistos;
    corte.cortar();
  };
  auto n = imagenes_a_pdf({larga}, carpeta / "salida.pdf", siempre(), &corte, mirada);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), EngineError(E::FormatoNoAdmitido, "larga.tif")) << n.error().mensaje();
  EXPECT_EQ(vistos, 0u);
  EXPECT_EQ(anchos_tiff(pruebas::leer(larga)).size(), kImagenesTiffMaximas + 1);
}

// A cut raised while a many-page TIFF is made stops the work where it was raised: between two
// pages, once a page's picture is decoded, or once it is redrawn; no later step runs, and the
// destination is left as it was.
TEST(PicturesToPdf, ACutInTheMiddleOfAManyPageTiffStopsAtOnce) {
  CarpetaTemporal carpeta;
  constexpr std::uint32_t kPaginas = 400;
  const auto varias = carpeta.archivo(
      "varias.tif", pruebas::tiff(std::vector<std::pair<std::uint16_t, std::uint16_t>>(kPaginas, {5, 3})));
  const auto destino = carpeta.archivo("salida.pdf", pruebas::bytes("anterior"));
  using Paso = std::pair<std::uint32_t, PasoTiff>;
  for (const Paso& donde : {Paso{0, PasoTiff::Antes}, Paso{200, PasoTiff::Antes}, Paso{200, PasoTiff::Leida},
                            Paso{399, PasoTiff::Dibujada}}) {
    SCOPED_TRACE(std::to_string(donde.first) + " " + std::to_string(static_cast<int>(donde.second)));
    mupdf::Corte corte(std::chrono::hours(1));
    std::vector<Paso> vistos;
    const AntesDeMirar cortar_alli = [&](std::uint32_t pagina, PasoTiff paso) {
      vistos.emplace_back(pagina, paso);
      if (Paso{pagina, paso} == donde) corte.cortar();
    };
    auto cortada = imagenes_a_pdf({varias}, destino, siempre(), &corte, cortar_alli);
    ASSERT_FALSE(cortada);
    EXPECT_EQ(cortada.error().caso(), E::Cancelado) << cortada.error().mensaje();
    ASSERT_FALSE(vistos.empty());
    EXPECT_EQ(vistos.back(), donde);
    EXPECT_EQ(vistos.size(), 3 * donde.first + static_cast<std::size_t>(donde.second) + 1);
    EXPECT_EQ(pruebas::leer(destino), pruebas::bytes("anterior"));
  }
  // Uncut, the same watch sees every step of every page.
  mupdf::Corte corte(std::chrono::hours(1));
  std::size_t vistos = 0;
  auto hecha = imagenes_a_pdf({varias}, destino, siempre(), &corte, [&](std::uint32_t, PasoTiff) { ++vistos; });
  ASSERT_TRUE(hecha) << hecha.error().mensaje();
  EXPECT_EQ(*hecha, kPaginas);
  EXPECT_EQ(vistos, 3 * std::size_t{kPaginas});
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
}

}  // namespace
}  // namespace kiv_pdf_core::convertir
