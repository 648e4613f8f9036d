// Stamping saved signatures and finding places to sign through kiv-pdf-comandos: the written file
// judged by qpdf, mutool and pdftotext, the answers compared with the contract samples.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using Ordenado = nlohmann::ordered_json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::Errores;
namespace fs = std::filesystem;

// The library lives in the user's configuration folder: the driver started while this exists
// keeps it inside the test's folder.
class ConfiguracionEn {
public:
  explicit ConfiguracionEn(const fs::path& carpeta) {
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) antes_ = v;
    ::setenv("XDG_CONFIG_HOME", carpeta.c_str(), 1);
  }
  ~ConfiguracionEn() {
    if (antes_) ::setenv("XDG_CONFIG_HOME", antes_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  ConfiguracionEn(const ConfiguracionEn&) = delete;
  ConfiguracionEn& operator=(const ConfiguracionEn&) = delete;

private:
  std::optional<std::string> antes_;
};

Ordenado muestras(const std::string& comando) {
  std::ifstream archivo(fs::path(KIV_CONTRATO) / "comandos" / (comando + ".json"));
  return Ordenado::parse(archivo);
}

// A page of 612 x 792 points drawing `contenido` (Helvetica as /F1), with raw annotation
// dictionaries.
struct Hoja {
  std::string contenido;
  std::vector<std::string> anotaciones{};
};

std::vector<unsigned char> documento(const std::vector<Hoja>& hojas) {
  kiv_pdf_core::pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::string hijos;
  for (const Hoja& h : hojas) {
    const int contenido = o.agregar_flujo("", h.contenido);
    std::string annots;
    for (const std::string& a : h.anotaciones) annots += std::to_string(o.agregar(a)) + " 0 R ";
    hijos += std::to_string(o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                                      " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                                      std::to_string(fuente) + " 0 R >> >> /Contents " + std::to_string(contenido) +
                                      " 0 R /Annots [" + annots + "] >>")) +
             " 0 R ";
  }
  o.definir(arbol, "<< /Type /Pages /Kids [" + hijos + "] /Count " + std::to_string(hojas.size()) + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  return o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
}

class Firmar : public ::testing::Test {
protected:
  // Opens `bytes` saved as `nombre` and gives its id.
  json abrir(const std::string& nombre, const std::vector<unsigned char>& bytes) {
    const json r = driver_.pedir(cmd("abrir_documento", {{"ruta", tmp_.archivo(nombre, bytes).string()}}));
    EXPECT_TRUE(r["ok"]) << r;
    return r["valor"]["id"];
  }
  // Saves the half-black, half-red picture as a drawing and gives its id.
  std::string dibujo_guardado() {
    const json r =
        driver_.pedir(cmd("firmas_guardar_dibujo", {{"nombre", "Ana"}, {"png", kiv_pdf_core::pruebas::png_mitades()}}));
    EXPECT_TRUE(r["ok"]) << r;
    return r["valor"]["id"];
  }
  fs::path imagen_de(const std::string& id) const { return tmp_ / "config" / "Kiv PDF" / "firmas" / (id + ".png"); }

  CarpetaTemporal tmp_;
  ConfiguracionEn configuracion_{tmp_ / "config"};
  SesionDriver driver_;
};

TEST_F(Firmar, ASavedDrawingIsStampedWithTheSampleShapes) {
  const auto fuente = documento({{""}, {""}});
  const json id = abrir("contrato.pdf", fuente);
  const std::string firma = dibujo_guardado();
  // The sample's first call: one stamp written as an object on page 0, one as an array turned 90
  // degrees on page 1, and a date line on page 0.
  json args = json::parse(muestras("firmar").at(0).at("args").dump());
  args["id"] = id;
  args["estampas"][0]["firma"] = firma;
  args["estampas"][1][2] = firma;
  const fs::path destino = tmp_ / "firmado.pdf";
  args["destino"] = destino.string();

  const json r = driver_.pedir(cmd("firmar", args));
  ASSERT_TRUE(r["ok"]) << r;
  EXPECT_EQ(r["valor"], "contenido");
  const auto revisado = correr("qpdf --check " + comillas(destino));
  EXPECT_EQ(revisado.estado, 0) << revisado.salida;
  EXPECT_EQ(kiv_pdf_core::pruebas::leer(tmp_ / "contrato.pdf"), fuente);

  // Page 0: the picture fills (350,680)-(550,740), dark on its left.
  const auto llana = kiv_pdf_core::pruebas::dibujar(destino, 1);
  ASSERT_EQ(llana.fallo, "");
  EXPECT_TRUE(llana.negro(400, 710));
  EXPECT_TRUE(llana.rojo(500, 710));
  for (const auto& [x, y] : {std::pair{340, 710}, {560, 710}, {450, 672}, {450, 745}})
    EXPECT_TRUE(llana.blanco(x, y)) << x << "," << y;
  // Page 1: the same box turned clockwise about its centre, 60 wide and 200 high, dark on top.
  const auto girada = kiv_pdf_core::pruebas::dibujar(destino, 2);
  ASSERT_EQ(girada.fallo, "");
  EXPECT_TRUE(girada.negro(450, 650));
  EXPECT_TRUE(girada.rojo(450, 760));
  for (const auto& [x, y] : {std::pair{370, 710}, {530, 710}, {450, 600}})
    EXPECT_TRUE(girada.blanco(x, y)) << x << "," << y;

  const auto texto = [&](int pagina) {
    const std::string p = std::to_string(pagina);
    return correr("pdftotext -f " + p + " -l " + p + " " + comillas(destino) + " -", Errores::Descartados).salida;
  };
  EXPECT_NE(texto(1).find("15 de mayo de 2025"), std::string::npos);
  EXPECT_EQ(texto(2).find("15 de mayo de 2025"), std::string::npos);
}

TEST_F(Firmar, APictureThatCannotBeUsedWritesNothing) {
  const json id = abrir("doc.pdf", kiv_pdf_core::pruebas::pdf_simple());
  const std::string buena = dibujo_guardado();
  const std::string danada = dibujo_guardado();
  kiv_pdf_core::pruebas::escribir(imagen_de(danada), "\x89PNG\r\n\x1a\n no es una imagen");
  const fs::path previo = tmp_ / "previo.pdf";
  kiv_pdf_core::pruebas::escribir(previo, "contenido previo");

  const struct {
    const char* caso;
    std::string firma;
    const char* tipo;
  } casos[] = {
      {"an id with no picture", "ffff", "NotFound"},
      {"an id that is not hexadecimal", "zz", "NotFound"},
      {"an id that leaves the library", "../" + buena, "NotFound"},
      {"a damaged library picture", danada, "Corrupt"},
  };
  const json rect = {{"x0", 100}, {"y0", 100}, {"x1", 200}, {"y1", 150}};
  for (const auto& c : casos) {
    for (const fs::path& destino : {previo, tmp_ / "nuevo.pdf"}) {
      SCOPED_TRACE(std::string(c.caso) + " into " + destino.filename().string());
      // The valid stamp first: one bad picture is enough.
      const json estampas = {{{"pagina", 0}, {"rect", rect}, {"firma", buena}},
                             {{"pagina", 0}, {"rect", rect}, {"firma", c.firma}}};
      const json r = driver_.pedir(cmd(
          "firmar", {{"id", id}, {"estampas", estampas}, {"textos", json::array()}, {"destino", destino.string()}}));
      ASSERT_FALSE(r["ok"]) << r;
      EXPECT_EQ(r["error"]["tipo"], c.tipo) << r;
      if (std::string(c.tipo) == "Corrupt") {
        EXPECT_TRUE(r["error"]["detalle"].get<std::string>().starts_with("imagen de firma: ")) << r;
      } else {
        EXPECT_EQ(r["error"], (json{{"tipo", "NotFound"}}));
      }
    }
  }
  EXPECT_EQ(kiv_pdf_core::pruebas::leer(previo), kiv_pdf_core::pruebas::bytes("contenido previo"));
  EXPECT_EQ(tmp_.nombres(), (std::set<std::string>{"config", "doc.pdf", "previo.pdf"}));
}

// The document of the sample: an empty signature field on page 0; on page 1 a label above empty
// space and a label before a drawn line.
std::vector<unsigned char> documento_de_lugares() {
  return documento({
      {"",
       {"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Cliente) /Parent << /T (Firmas) >> /Rect [350 52 550 112] /F 4 "
        ">>"}},
      {"BT /F1 12 Tf 72 300 Td (Firma:) Tj ET\n"
       "BT /F1 12 Tf 300 100 Td (Firma) Tj ET\n0.5 w 340 100 m 490 100 l S\n"},
  });
}

// Document 1 is the samples' document, document 2 one still locked.
TEST_F(Firmar, PlacesAreAnsweredAsTheSamplesSayInTheRecordsKeyOrder) {
  ASSERT_EQ(abrir("lugares.pdf", documento_de_lugares()), 1);
  const auto cifrado = kiv_pdf_core::pruebas::cifrar(kiv_pdf_core::pruebas::pdf_simple(), {.usuario = "x"});
  ASSERT_EQ(abrir("cifrado.pdf", cifrado), 2);
  for (const Ordenado& caso : muestras("lugares_firma")) {
    SCOPED_TRACE(caso.at("caso").get<std::string>());
    const Ordenado r = Ordenado::parse(driver_.pedir_texto(cmd("lugares_firma", json::parse(caso.at("args").dump()))));
    ASSERT_EQ(r["ok"], caso.at("ok")) << r;
    // Both dumped from parses that keep the order, so keys out of order differ here.
    EXPECT_EQ((caso.at("ok") ? r["valor"] : r["error"]).dump(), caso.at(caso.at("ok") ? "valor" : "error").dump());
  }
  // The window is read as given: from page 1 up to, not including, 2.
  const json segunda = driver_.pedir(cmd("lugares_firma", {{"id", 1}, {"desde", 1}, {"hasta", 2}}));
  ASSERT_TRUE(segunda["ok"]) << segunda;
  ASSERT_EQ(segunda["valor"].size(), 2u);
  for (const json& l : segunda["valor"]) EXPECT_EQ(l["pagina"], 1);
}

// A page whose widget is its own parent, and a page that draws a form drawing itself.
std::vector<std::vector<unsigned char>> documentos_ciclicos() {
  std::vector<std::vector<unsigned char>> salida;
  {
    kiv_pdf_core::pruebas::ObjetosPdf o;
    const int cat = o.reservar(), arbol = o.reservar(), widget = o.reservar();
    o.definir(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /Parent " + std::to_string(widget) +
                          " 0 R /Rect [100 100 250 150] >>");
    const int contenido = o.agregar_flujo("", "");
    const int pagina =
        o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                  std::to_string(contenido) + " 0 R /Annots [" + std::to_string(widget) + " 0 R] >>");
    o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
    o.definir(cat, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R /AcroForm << /Fields [" +
                       std::to_string(widget) + " 0 R] >> >>");
    salida.push_back(o.escribir("/Root " + std::to_string(cat) + " 0 R"));
  }
  {
    kiv_pdf_core::pruebas::ObjetosPdf o;
    const int cat = o.reservar(), arbol = o.reservar(), forma = o.reservar();
    o.definir(forma, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm0 " +
                         std::to_string(forma) + " 0 R >> >> /Length 8 >>\nstream\n/Fm0 Do\nendstream");
    const int contenido = o.agregar_flujo("", "/Fm0 Do\n");
    const int pagina =
        o.agregar("<< /Type /Page /Parent " + std::to_string(arbol) +
                  " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm0 " + std::to_string(forma) +
                  " 0 R >> >> /Contents " + std::to_string(contenido) + " 0 R >>");
    o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
    o.definir(cat, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
    salida.push_back(o.escribir("/Root " + std::to_string(cat) + " 0 R"));
  }
  return salida;
}

// Each answers at once: MuPDF refuses the page of the widget that is its own parent, so stamping
// it fails and writes nothing, while its places simply have no field; the form is drawn once.
TEST_F(Firmar, BothCommandsAnswerCyclicFiles) {
  const std::string firma = dibujo_guardado();
  const bool se_estampa[] = {false, true};
  const auto documentos = documentos_ciclicos();
  for (std::size_t i = 0; i < documentos.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string nombre = "ciclo" + std::to_string(i);
    const json id = abrir(nombre + ".pdf", documentos[i]);
    const json lugares = driver_.pedir(cmd("lugares_firma", {{"id", id}, {"desde", 0}, {"hasta", 1}}));
    EXPECT_EQ(lugares["valor"], json::array()) << lugares;

    const fs::path destino = tmp_ / (nombre + "-firmado.pdf");
    const json estampas = {{{"pagina", 0}, {"rect", {100, 100, 200, 150}}, {"firma", firma}}};
    const json r = driver_.pedir(
        cmd("firmar", {{"id", id}, {"estampas", estampas}, {"textos", json::array()}, {"destino", destino.string()}}));
    ASSERT_EQ(r["ok"], se_estampa[i]) << r;
    if (se_estampa[i]) {
      const auto revisado = correr("qpdf --check " + comillas(destino));
      EXPECT_EQ(revisado.estado, 0) << revisado.salida;
    } else {
      EXPECT_FALSE(fs::exists(destino));
    }
  }
}

}  // namespace
