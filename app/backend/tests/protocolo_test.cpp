// The kivpdf router: path and query in, status, headers and body out, against a real engine.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/pdf_builder.hpp"
#include "protocolo/direccion.hpp"
#include "protocolo/responder.hpp"

namespace {

using namespace kiv_pdf;
using kiv_pdf_core::pruebas::ConstructorPdf;
namespace fs = std::filesystem;

std::string cuerpo(const protocolo::Respuesta& r) { return std::string(r.cuerpo.begin(), r.cuerpo.end()); }

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> medidas_png(const std::vector<std::uint8_t>& png) {
  // PNG stores its numbers with the highest byte first. at() throws when the picture is too short,
  // which fails the test instead of reading past the end.
  auto leer = [&](std::size_t i) {
    return (std::uint32_t{png.at(i)} << 24) | (std::uint32_t{png.at(i + 1)} << 16) |
           (std::uint32_t{png.at(i + 2)} << 8) | std::uint32_t{png.at(i + 3)};
  };
  // The 8-byte signature and the first chunk's 4-byte length and 4-byte name come before the
  // width, which puts it at byte 16 and the height at byte 20.
  return {leer(16), leer(20)};
}

// Gives each test an engine with a two-page document open, a signature store and a set of edit
// previews of its own. Requests go through pedir straight to the router function, with no web view
// in between.
class Router : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(carpeta_);
    ConstructorPdf pdf;
    // The two pages differ in size, so the measures of a PNG tell which page was drawn and at what
    // scale.
    pdf.pagina({.ancho = 200, .alto = 100});
    pdf.pagina({.ancho = 100, .alto = 50});
    const auto bytes = pdf.bytes();
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the engine opens it.
    std::ofstream(carpeta_ / "a.pdf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // value() throws if the document does not open, which fails the test here rather than at a
    // later request with a wrong id.
    id_ = motor_.abrir_documento(carpeta_ / "a.pdf").value().id;
  }
  void TearDown() override { fs::remove_all(carpeta_); }

  // Leaving consulta out means an address without a query, which is kept apart from one whose
  // query is empty.
  protocolo::Respuesta pedir(std::string_view ruta, std::optional<std::string_view> consulta = std::nullopt) {
    return protocolo::responder(motor_, biblioteca_, vistas_, ruta, consulta);
  }

  kiv_pdf_core::engine::Engine motor_;
  // Has to stay above biblioteca_: members are initialized in the order they are declared, and the
  // store's path is built from this one.
  fs::path carpeta_ = fs::temp_directory_path() / ("kiv-router-" + std::to_string(::getpid()));
  firmas::Biblioteca biblioteca_{carpeta_ / "firmas"};
  estado::VistasEdicion vistas_;
  std::uint64_t id_ = 0;
};

TEST_F(Router, SavedSignaturePicturesByTheirId) {
  // These bytes are no complete picture, so the test also shows that saving and serving a
  // signature pass them on without decoding them.
  const std::vector<std::uint8_t> imagen{0x89, 'P', 'N', 'G', 1, 2, 3};
  const std::string id = biblioteca_.guardar("Ana", "dibujada", imagen, 1, 1).value().id;
  std::string mayusculas = id;
  std::ranges::transform(mayusculas, mayusculas.begin(), [](unsigned char c) { return std::toupper(c); });
  // A second file under the upper-case id gives the second address something to find, so ids are
  // tried in both letter cases.
  fs::copy_file(carpeta_ / "firmas" / (id + ".png"), carpeta_ / "firmas" / (mayusculas + ".png"));

  for (const std::string& ruta : {"/firma/" + id, "/firma/" + mayusculas}) {
    const auto r = pedir(ruta);
    ASSERT_EQ(r.estado, 200) << ruta;
    EXPECT_EQ(r.cuerpo, imagen);
    EXPECT_EQ(r.cabeceras, (decltype(r.cabeceras){{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}}));
  }
  // An empty id, one holding a percent sign or a slash and one that is merely unknown get the same
  // answer, so a malformed id is not told apart from a missing file.
  for (const std::string& ruta : std::vector<std::string>{"/firma/", "/firma/" + std::string(33, 'a'), "/firma/%61",
                                                          "/firma/a/b", "/firma/" + std::string(20, 'f')}) {
    const auto r = pedir(ruta);
    EXPECT_EQ(r.estado, 404) << ruta;
    EXPECT_EQ(cuerpo(r), "el archivo no existe") << ruta;
  }
  // Without the slash after it the address fits no route, which makes it a bad request and not a
  // missing file.
  const auto sin_barra = pedir("/firma");
  EXPECT_EQ(sin_barra.estado, 400);
  EXPECT_EQ(cuerpo(sin_barra), "ruta no válida: /firma");
}

TEST_F(Router, PageImagesAtTheScaleAsked) {
  const std::string base = "/pagina/" + std::to_string(id_) + "/";
  struct Caso {
    std::string ruta;
    std::optional<std::string> consulta;
    std::uint32_t ancho, alto;
  };
  // The scale multiplies the page size and is held between 0.1 and 8: 100 on the 100 by 50 page
  // gives 800 by 400, and -3 on the 200 by 100 page gives 20 by 10. When the parameter is repeated
  // the last one counts, so escala=2&escala=3 draws page 1 at 300 by 150. A doubled first slash
  // and one plus sign before the document number are accepted.
  const Caso casos[] = {
      {base + "0", std::nullopt, 200, 100},
      {"/" + base + "0", "escala=2", 400, 200},
      {"/pagina/+" + std::to_string(id_) + "/1", "escala=2&escala=3", 300, 150},
      {base + "1", "escala=inf", 100, 50},
      {base + "1", "escala=100", 800, 400},
      {base + "0", "escala=-3", 20, 10},
      {base + "0", "otra=1&escala=1.5e0", 300, 150},
      // Beyond the float range: too large is infinite (drawn at 1), too small is 0 (drawn at 0.1).
      {base + "0", "escala=1e39", 200, 100},
      {base + "0", "escala=1e-50", 20, 10},
      {base + "0", "escala=0." + std::string(50, '0') + "1", 20, 10},
      {base + "0", "escala=1" + std::string(50, '0'), 200, 100},
      {base + "0", "escala=" + std::string(50, '0') + "1e-60", 20, 10},
      {base + "0", "escala=0.0001e50", 200, 100},
  };
  // The last two rows need digits and exponent weighed together: 0.0001e50 is 1e46 and so too
  // large, while fifty zeros before 1e-60 add length but no size.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ruta + "?" + c.consulta.value_or("<none>"));
    const auto r = pedir(c.ruta, c.consulta);
    ASSERT_EQ(r.estado, 200) << cuerpo(r);
    EXPECT_EQ(r.cabeceras, (decltype(r.cabeceras){{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}}));
    EXPECT_EQ(medidas_png(r.cuerpo), std::make_pair(c.ancho, c.alto));
  }
}

// A page the file names but lacks is not drawn: the answer says why, with the case's name the app page
// can read across origins, and a missing page or document stays a bare 404.
TEST_F(Router, APageThatCannotBeDrawnSaysWhy) {
  // A file cut off inside a stream: its page tree counts one page and points to object 10, which
  // is nowhere in the text. The document still opens, so the damage shows only when the page is
  // drawn.
  const std::string texto =
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [10 0 R] /Count 1 >>\nendobj\n4 0 obj\n<< /Length 40 >>\nstream\nBT";
  std::ofstream(carpeta_ / "cortado.pdf", std::ios::binary)
      .write(texto.data(), static_cast<std::streamsize>(texto.size()));
  const auto id = motor_.abrir_documento(carpeta_ / "cortado.pdf").value().id;
  const auto r = pedir("/pagina/" + std::to_string(id) + "/0");
  EXPECT_EQ(r.estado, 500);
  // Browsers hide a custom header from a script of another origin unless
  // Access-Control-Expose-Headers names it, so X-Kiv-Error is of use to the page only together
  // with the two headers after it.
  EXPECT_EQ(r.cabeceras, (decltype(r.cabeceras){{"Content-Type", "text/plain; charset=utf-8"},
                                                {"X-Kiv-Error", "Corrupt"},
                                                {"Access-Control-Allow-Origin", "*"},
                                                {"Access-Control-Expose-Headers", "X-Kiv-Error"}}));
  EXPECT_NE(cuerpo(r).find("no está en el archivo"), std::string::npos) << cuerpo(r);
  // The document counts one page, so page 1 is past the end: a missing page, not a damaged one.
  const auto ausente = pedir("/pagina/" + std::to_string(id) + "/1");
  EXPECT_EQ(ausente.estado, 404);
  EXPECT_EQ(ausente.cabeceras.size(), 1u);
}

// An edit preview's picture is served while its document keeps it, for the page to show and to read.
TEST_F(Router, EditPreviewPicturesWhileTheirDocumentKeepsThem) {
  const std::vector<std::uint8_t> imagen{0x89, 'P', 'N', 'G', 7};
  // The number returned is good only together with the document the picture was kept under, as the
  // requests below show.
  const std::uint64_t n = vistas_.guardar(id_, imagen);
  const auto r = pedir("/edicion/" + std::to_string(id_) + "/" + std::to_string(n));
  ASSERT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, imagen);
  // Gives an empty string for a header that is absent, so a missing one shows up as a failed
  // comparison.
  const auto cabecera = [&](std::string_view nombre) {
    for (const auto& [k, v] : r.cabeceras)
      if (k == nombre) return v;
    return std::string();
  };
  EXPECT_EQ(cabecera("Content-Type"), "image/png");
  EXPECT_EQ(cabecera("Cache-Control"), "no-store");
  EXPECT_EQ(cabecera("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(pedir("/edicion/" + std::to_string(id_ + 1) + "/" + std::to_string(n)).estado, 404)
      << "another document's number";
  // Forgetting the document drops its pictures: the address that answered 200 above must now
  // answer 404.
  vistas_.olvidar(id_);
  EXPECT_EQ(pedir("/edicion/" + std::to_string(id_) + "/" + std::to_string(n)).estado, 404);
}

// Some rows break several rules at once to show which is checked first: /pagina/-1/x with escala=x
// is wrong in three places and is answered for the document. In the same way /vista looks at the
// extension before it looks for the file.
TEST_F(Router, RefusalsInTheOrderOfTheChecks) {
  const std::string id = std::to_string(id_);
  struct Caso {
    std::string ruta;
    std::optional<std::string> consulta;
    std::uint16_t estado;
    std::string mensaje;
  };
  // 18446744073709551616 and 4294967296 are one past the largest unsigned 64-bit and 32-bit
  // numbers: a document or page number that overflows is refused, not wrapped round to 0. The
  // message repeats the text as it was received, leading space included.
  const Caso casos[] = {
      {"/pagina/" + id + "/0/", std::nullopt, 400, "ruta no válida: /pagina/" + id + "/0/"},
      {"/Pagina/1/0", std::nullopt, 400, "ruta no válida: /Pagina/1/0"},
      {"/firma", std::nullopt, 400, "ruta no válida: /firma"},
      {"/", std::nullopt, 400, "ruta no válida: /"},
      {"/pagina/-1/x", "escala=x", 400, "documento no válido: -1"},
      {"/pagina/18446744073709551616/0", std::nullopt, 400, "documento no válido: 18446744073709551616"},
      {"/pagina/++1/0", std::nullopt, 400, "documento no válido: ++1"},
      {"/pagina/1/4294967296", std::nullopt, 400, "página no válida: 4294967296"},
      {"/pagina/1/ 0", std::nullopt, 400, "página no válida:  0"},
      {"/pagina/" + id + "/0", "escala=2&escala=x", 400, "escala no válida: x"},
      {"/pagina/" + id + "/0", "escala=", 400, "escala no válida: "},
      {"/pagina/" + id + "/0", "escala=0x10", 400, "escala no válida: 0x10"},
      {"/pagina/" + id + "/0", "escala=nan(1)", 400, "escala no válida: nan(1)"},
      {"/pagina/999/0", std::nullopt, 404, "el documento no está abierto"},
      {"/pagina/" + id + "/2", std::nullopt, 404, "la página 2 no existe (el documento tiene 2)"},
      {"/edicion/" + id + "/1/", std::nullopt, 400, "ruta no válida: /edicion/" + id + "/1/"},
      {"/edicion/x/1", std::nullopt, 400, "documento no válido: x"},
      {"/edicion/" + id + "/-1", std::nullopt, 400, "imagen no válida: -1"},
      {"/edicion/" + id + "/1", std::nullopt, 404, "la imagen ya no está"},
      {"/vista", "fondo=1", 400, "falta la ruta"},
      {"/vista", std::nullopt, 400, "falta la ruta"},
      {"/vista", "ruta=", 400, "solo PNG o JPG"},
      {"/vista", "ruta=a.png%4", 400, "falta la ruta"},
      {"/vista", "ruta=%G1a.png", 400, "falta la ruta"},
      {"/vista", "ruta=%2Fa.png&ruta=%FF.png", 400, "falta la ruta"},
      {"/vista", "ruta=x.gif", 400, "solo PNG o JPG"},
      {"/vista", "ruta=%2Ftmp%2F.png", 400, "solo PNG o JPG"},
      {"/vista", "ruta=carpeta.png%2F..", 400, "solo PNG o JPG"},
      {"/vista", "ruta=%2Fno%2Fexiste.PNG", 422, "el archivo no existe"},
      {"/vista", "ruta=" + (carpeta_ / "a.pdf").string() + "&ruta=%2Fno.Jpg", 422, "el archivo no existe"},
      // A NUL would end the path at a file that exists: refused before any file is read.
      {"/vista", "ruta=" + (carpeta_ / "a.pdf").string() + "%00.png", 400, "falta la ruta"},
      {"/vista", "ruta=%2Fno%2Fexiste%00.png", 400, "falta la ruta"},
      {"/vista", "ruta=%2Fa.png&ruta=" + (carpeta_ / "a.pdf").string() + "%00x.jpg", 400, "falta la ruta"},
  };
  // In the /vista rows the last ruta counts, so a bad one after a good one refuses the request.
  // The extension is that of the final name, in any letter case: .PNG and .Jpg get as far as the
  // search for the file, while a file called just .png has no extension and a path ending in /..
  // has none either.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ruta + "?" + c.consulta.value_or("<none>"));
    const auto r = pedir(c.ruta, c.consulta);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(cuerpo(r), c.mensaje);
    // Comparing the whole list also shows that these refusals carry no X-Kiv-Error, unlike the
    // page that could not be drawn.
    EXPECT_EQ(r.cabeceras, (decltype(r.cabeceras){{"Content-Type", "text/plain; charset=utf-8"}}));
  }
}

TEST_F(Router, PreviewReadsTheDecodedPathAndTheBackgroundFlag) {
  // Drawing page 1 at scale 1 yields a real PNG of known size, 100 by 50, to preview.
  const auto pagina = motor_.renderizar_pagina(id_, 1, 1.0f).value();
  fs::create_directories(carpeta_ / "con espacio");
  std::ofstream(carpeta_ / "con espacio" / "a+b.PNG", std::ios::binary)
      .write(reinterpret_cast<const char*>(pagina.png.data()), static_cast<std::streamsize>(pagina.png.size()));
  // The plus in the file's name has to travel as %2B, because a bare + in the query is read as a
  // space; the loop below uses just that for the space in the folder's name.
  std::string ruta = (carpeta_ / "con espacio").string() + "/a%2Bb.PNG";
  for (auto& c : ruta)
    if (c == ' ') c = '+';
  // The page is blank: with its background removed nothing is left, which the engine refuses.
  const std::pair<std::string, std::uint16_t> casos[] = {
      {"ruta=" + ruta, 200}, {"fondo=true&ruta=" + ruta, 200}, {"ruta=" + ruta + "&fondo=1&fondo=0", 422}};
  // fondo=1 turns the removal on and a later fondo=0 does not turn it off, unlike ruta and escala,
  // where the last value counts. fondo=true does not turn it on.
  for (const auto& [consulta, estado] : casos) {
    SCOPED_TRACE(consulta);
    const auto r = pedir("/vista", consulta);
    ASSERT_EQ(r.estado, estado) << cuerpo(r);
    // A refusal carries text, so there is no picture to measure.
    if (estado != 200) continue;
    EXPECT_EQ(r.cabeceras.size(), 2u);
    EXPECT_EQ(medidas_png(r.cuerpo), std::make_pair(100u, 50u));
  }
  // A file the engine cannot take as a picture.
  fs::copy_file(carpeta_ / "a.pdf", carpeta_ / "falso.jpg");
  // The name passes the extension check, so the refusal comes from the contents. The test asks
  // only that some message is given, not for its exact words.
  const auto r = pedir("/vista", "ruta=" + (carpeta_ / "falso.jpg").string());
  EXPECT_EQ(r.estado, 422);
  EXPECT_FALSE(cuerpo(r).empty());
}

// A pipe would hold the request for good and /dev/zero would fill the memory: like a folder, they
// answer as a file that is not there, before anything is read.
TEST_F(Router, PreviewReadsOnlyRegularFiles) {
  // Opening a pipe to read waits for a writer and none comes here, so if pipes were not ruled out
  // first this test would hang rather than fail.
  ASSERT_EQ(::mkfifo((carpeta_ / "tubo.png").c_str(), 0600), 0);
  // The name ends in .png but leads to a device, so looking at the name alone would let it
  // through.
  fs::create_symlink("/dev/zero", carpeta_ / "cero.png");
  fs::create_directory(carpeta_ / "carpeta.png");
  for (const char* nombre : {"tubo.png", "cero.png", "carpeta.png"}) {
    SCOPED_TRACE(nombre);
    const auto r = pedir("/vista", "ruta=" + (carpeta_ / nombre).string());
    EXPECT_EQ(r.estado, 422);
    EXPECT_EQ(cuerpo(r), "el archivo no existe");
  }
}

TEST(Direccion, PathAndQueryAsTheRouterTakesThem) {
  struct Caso {
    std::string uri;
    std::optional<protocolo::Direccion> esperada;
  };
  // The path and query come back still percent-encoded, as %41 shows. The fragment is dropped even
  // when it holds a question mark, and a missing path becomes /. A bare question mark gives an
  // empty query, while an address without one gives no query at all. The host has to match whole,
  // so localhost.evil is refused.
  const Caso casos[] = {
      {"kivpdf://localhost/pagina/1/0?escala=1.5", protocolo::Direccion{"/pagina/1/0", "escala=1.5"}},
      {"kivpdf://localhost/vista?ruta=a%20b.png&fondo=1#x?y", protocolo::Direccion{"/vista", "ruta=a%20b.png&fondo=1"}},
      {"kivpdf://localhost/firma/%41#f", protocolo::Direccion{"/firma/%41", std::nullopt}},
      {"kivpdf://localhost", protocolo::Direccion{"/", std::nullopt}},
      {"kivpdf://localhost?", protocolo::Direccion{"/", ""}},
      {"kivpdf://localhost.evil/pagina/1/0", std::nullopt},
      {"kivpdf://otro/pagina/1/0", std::nullopt},
      {"kivapp://localhost/pagina/1/0", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.uri);
    const auto d = protocolo::partir_direccion(c.uri);
    ASSERT_EQ(d.has_value(), c.esperada.has_value());
    // The assertion above made sure that both sides have a value or neither has, so this test also
    // covers c.esperada before it is read.
    if (!d) continue;
    EXPECT_EQ(d->ruta, c.esperada->ruta);
    EXPECT_EQ(d->consulta, c.esperada->consulta);
  }
}

}  // namespace
