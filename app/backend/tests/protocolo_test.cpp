#include "protocolo/direccion.hpp"
#include "protocolo/responder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "firmas/biblioteca.hpp"
#include "fixtures/carpeta_temporal.hpp"

namespace kiv_pdf::protocolo {
namespace {

using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::bytes;
using kiv_pdf_core::pruebas::escribir;
using Caso = EngineError::Caso;

// Document 1 has three pages; document 5 fails inside the engine. A page is answered with its
// own description, a preview with the file's content and the flag.
class FuentesPrueba final : public Fuentes {
public:
  explicit FuentesPrueba(const std::filesystem::path& carpeta) : biblioteca_(carpeta) {}

  std::expected<Bytes, EngineError> pagina(std::uint64_t documento, std::uint32_t pagina,
                                           float escala) const override {
    escalas.push_back(escala);
    if (documento == 5) return std::unexpected(EngineError(Caso::Internal, "el motor no respondió"));
    if (documento != 1) return std::unexpected(EngineError(Caso::NoSuchDoc));
    if (pagina >= 3) return std::unexpected(EngineError::page_out_of_range(pagina, 3));
    return bytes("pagina " + std::to_string(pagina));
  }
  std::expected<Bytes, EngineError> preparar(Bytes archivo, Fondo fondo) const override {
    if (archivo == bytes("roto")) return std::unexpected(EngineError(Caso::FormatoNoAdmitido, "no es una imagen"));
    archivo.push_back(fondo == Fondo::Quitar ? '1' : '0');
    return archivo;
  }
  std::expected<Bytes, EngineError> firma(std::string_view id) const override { return biblioteca_.imagen(id); }

  mutable std::vector<float> escalas;

private:
  firmas::Biblioteca biblioteca_;
};

std::string cuerpo(const Respuesta& r) { return {r.cuerpo.begin(), r.cuerpo.end()}; }

using Cabeceras = std::vector<std::pair<std::string, std::string>>;
const Cabeceras kPng{{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}};
const Cabeceras kTexto{{"Content-Type", "text/plain; charset=utf-8"}};

struct Caso_ {
  std::string ruta;
  std::optional<std::string> consulta;
  std::uint16_t estado;
  std::string cuerpo;
};

void comprobar(const Fuentes& fuentes, const std::vector<Caso_>& casos) {
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta + (c.consulta ? "?" + *c.consulta : ""));
    const auto consulta = c.consulta ? std::optional<std::string_view>(*c.consulta) : std::nullopt;
    const Respuesta r = responder(fuentes, c.ruta, consulta);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(cuerpo(r), c.cuerpo);
    EXPECT_EQ(r.cabeceras, r.estado == 200 ? kPng : kTexto) << "no-store on pictures only";
  }
}

TEST(Protocolo, PageRoutes) {
  CarpetaTemporal tmp;
  FuentesPrueba f(tmp.ruta());
  comprobar(f, {
                   {"/pagina/1/0", std::nullopt, 200, "pagina 0"},
                   {"//pagina/1/2", "escala=2", 200, "pagina 2"},
                   {"/pagina/+1/1", "", 200, "pagina 1"},
                   {"/pagina/1/3", std::nullopt, 404, "la página 3 no existe (el documento tiene 3)"},
                   {"/pagina/7/0", std::nullopt, 404, "el documento no está abierto"},
                   {"/pagina/0/0", std::nullopt, 404, "el documento no está abierto"},
                   {"/pagina/5/0", std::nullopt, 500, "error interno: el motor no respondió"},
                   {"/pagina/1/0/", std::nullopt, 400, "ruta no válida: /pagina/1/0/"},
                   {"/Pagina/1/0", std::nullopt, 400, "ruta no válida: /Pagina/1/0"},
                   {"/firma", std::nullopt, 400, "ruta no válida: /firma"},
                   {"/vista/", std::nullopt, 400, "ruta no válida: /vista/"},
                   {"/", std::nullopt, 400, "ruta no válida: /"},
                   {"/pagina/-1/0", std::nullopt, 400, "documento no válido: -1"},
                   {"/pagina/++1/0", std::nullopt, 400, "documento no válido: ++1"},
                   {"/pagina/18446744073709551616/0", std::nullopt, 400,
                    "documento no válido: 18446744073709551616"},
                   {"/pagina/%31/0", std::nullopt, 400, "documento no válido: %31"},
                   {"/pagina/1/4294967296", std::nullopt, 400, "página no válida: 4294967296"},
                   {"/pagina/1/", std::nullopt, 400, "página no válida: "},
                   {"/pagina/x/y", "escala=z", 400, "documento no válido: x"},
                   {"/pagina/1/y", "escala=z", 400, "página no válida: y"},
                   {"/pagina/1/0", "escala=2&escala=x", 400, "escala no válida: x"},
                   {"/pagina/1/0", "escala=", 400, "escala no válida: "},
                   {"/pagina/1/0", "escala=1,5", 400, "escala no válida: 1,5"},
                   {"/pagina/1/0", "escala= 1", 400, "escala no válida:  1"},
                   {"/pagina/1/0", "escala=1e", 400, "escala no válida: 1e"},
                   {"/pagina/1/0", "escala=.", 400, "escala no válida: ."},
                   {"/pagina/1/0", "escala=nan(1)", 400, "escala no válida: nan(1)"},
                   {"/pagina/1/0", "escala=0x10", 400, "escala no válida: 0x10"},
               });
}

TEST(Protocolo, TheScaleGrammarAndTheLastGoodValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::optional<std::string> consulta;
    float escala;
  } casos[] = {
      {std::nullopt, 1.0f}, {"", 1.0f},           {"escala=1.5", 1.5f},     {"escala=2&escala=3", 3.0f},
      {"x=1&escala=+.5&", 0.5f},                  {"escala=-3", -3.0f},     {"escala=2.", 2.0f},
      {"escala=1E1", 10.0f},                      {"escala=25e-1", 2.5f},   {"escala=100", 100.0f},
      {"escala=inf", inf},  {"escala=-Infinity", -inf},                     {"escala=1e39", inf},
      {"escala=1e-50", 0.0f}, {"escala=0.00001e5", 1.0f},                   {"escalas=9&escala=4", 4.0f},
  };
  CarpetaTemporal tmp;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta.value_or("(none)"));
    FuentesPrueba f(tmp.ruta());
    const auto consulta = c.consulta ? std::optional<std::string_view>(*c.consulta) : std::nullopt;
    EXPECT_EQ(responder(f, "/pagina/1/0", consulta).estado, 200);
    ASSERT_EQ(f.escalas.size(), 1u);
    EXPECT_EQ(f.escalas[0], c.escala);
  }
  FuentesPrueba f(tmp.ruta());
  EXPECT_EQ(responder(f, "/pagina/1/0", "escala=NaN").estado, 200);
  EXPECT_TRUE(std::isnan(f.escalas.at(0)));
}

TEST(Protocolo, SignaturePictures) {
  CarpetaTemporal tmp;
  escribir(tmp / "ab12.png", "firma");
  escribir(tmp / "AB12.png", "FIRMA");
  escribir(tmp / "x.png", "fuera");
  FuentesPrueba f(tmp.ruta());
  comprobar(f, {
                   {"/firma/ab12", std::nullopt, 200, "firma"},
                   {"/firma/AB12", "escala=x", 200, "FIRMA"},
                   {"/firma/", std::nullopt, 404, "el archivo no existe"},
                   {"/firma/cd", std::nullopt, 404, "el archivo no existe"},
                   {"/firma/ab%31", std::nullopt, 404, "el archivo no existe"},
                   {"/firma/../x", std::nullopt, 404, "el archivo no existe"},
                   {"/firma/ab/12", std::nullopt, 404, "el archivo no existe"},
                   {"/firma/" + std::string(33, 'a'), std::nullopt, 404, "el archivo no existe"},
               });
}

TEST(Protocolo, PicturePreviews) {
  CarpetaTemporal tmp;
  escribir(tmp / "a b.png", "png");
  escribir(tmp / "x+y.JPEG", "jpeg");
  escribir(tmp / "ñ.Jpg", "jpg");
  escribir(tmp / "roto.png", "roto");
  std::filesystem::create_directory(tmp / "carpeta.png");
  const std::string t = tmp.ruta().string();
  FuentesPrueba f(tmp.ruta());
  comprobar(f, {
                   {"/vista", "ruta=" + t + "/a+b.png", 200, "png0"},
                   {"/vista", "ruta=" + t + "/a%20b.png&fondo=1", 200, "png1"},
                   {"/vista", "fondo=1&fondo=0&ruta=" + t + "/x%2By.JPEG", 200, "jpeg1"},
                   {"/vista", "ruta=" + t + "/%C3%B1.Jpg&fondo=true", 200, "jpg0"},
                   {"/vista", "ruta=nada.png&ruta=" + t + "/a%20b.png", 200, "png0"},
                   {"/vista", std::nullopt, 400, "falta la ruta"},
                   {"/vista", "fondo=1", 400, "falta la ruta"},
                   {"/vista", "ruta=" + t + "/a%20b.png&ruta=x%4", 400, "falta la ruta"},
                   {"/vista", "ruta=%G1.png", 400, "falta la ruta"},
                   {"/vista", "ruta=%FF.png", 400, "falta la ruta"},
                   {"/vista", "ruta=", 400, "solo PNG o JPG"},
                   {"/vista", "ruta=a.gif", 400, "solo PNG o JPG"},
                   {"/vista", "ruta=" + t + "/.png", 400, "solo PNG o JPG"},
                   {"/vista", "ruta=x.png%5C..", 400, "solo PNG o JPG"},
                   {"/vista", "ruta=x.png/b", 400, "solo PNG o JPG"},
                   {"/vista", "ruta=" + t + "/falta.png", 422, "el archivo no existe"},
                   {"/vista", "ruta=" + t + "/carpeta.png", 422, "el archivo no existe"},
                   {"/vista", "ruta=" + t + "/roto.png", 422, "el archivo no es de un formato admitido: no es una imagen"},
               });
}

TEST(Protocolo, AddressesSplitIntoPathAndQueryUpToTheFragment) {
  const struct {
    std::string uri;
    std::optional<Direccion> direccion;
  } casos[] = {
      {"kivpdf://localhost/pagina/1/0?escala=1.5", Direccion{"/pagina/1/0", "escala=1.5"}},
      {"kivpdf://localhost/firma/ab#x?y", Direccion{"/firma/ab", std::nullopt}},
      {"kivpdf://localhost/vista?ruta=a%23b.png#frag", Direccion{"/vista", "ruta=a%23b.png"}},
      {"kivpdf://localhost/a%2Fb?", Direccion{"/a%2Fb", ""}},
      {"kivpdf://localhost", Direccion{"/", std::nullopt}},
      {"kivpdf://localhost?q=1?2", Direccion{"/", "q=1?2"}},
      {"kivpdf://localhost.evil/pagina/1/0", std::nullopt},
      {"kivpdf://localhost:8080/pagina/1/0", std::nullopt},
      {"kivpdf://otro/pagina/1/0", std::nullopt},
      {"kivapp://localhost/index.html", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.uri);
    const auto d = partir_uri(c.uri);
    ASSERT_EQ(d.has_value(), c.direccion.has_value());
    if (!d) continue;
    EXPECT_EQ(d->ruta, c.direccion->ruta);
    EXPECT_EQ(d->consulta, c.direccion->consulta);
  }
}

}  // namespace
}  // namespace kiv_pdf::protocolo
