// The driver's engine lines: one signature prepared, signed with openssl, listed, extended with a
// security store and counted, all through kiv-pdf-comandos; failures answer the engine's error
// and write nothing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/cms_openssl.hpp"
#include "fixtures/pdf_builder.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
namespace pruebas = kiv_pdf_core::pruebas;

// Builds one engine line for the driver. The salida key is left out when empty, as for the calls
// that only return a value.
json motor(std::string nombre, json args, std::string salida = "") {
  json linea{{"motor", std::move(nombre)}, {"args", std::move(args)}};
  if (!salida.empty()) linea["salida"] = std::move(salida);
  return linea;
}

std::vector<std::uint8_t> png_gris() {
  fz_context* ctx = kiv_pdf_core::mupdf::contexto();
  // The final 0 asks for no alpha channel. value() throws if MuPDF could not create the pixmap,
  // which ends the test there.
  auto pix = kiv_pdf_core::mupdf::llamar<kiv_pdf_core::mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), 8, 4,
                                                                      static_cast<fz_separations*>(nullptr), 0)
                 .value();
  fz_clear_pixmap_with_value(ctx, pix.get(), 128);
  std::vector<unsigned char> png;
  EXPECT_TRUE(kiv_pdf_core::mupdf::escribir_png(pix.get(), png));
  return png;
}

std::string hex(const std::vector<std::uint8_t>& b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  // Appends two lowercase digits per byte, high half first, so 0x3A becomes "3a".
  for (auto c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

TEST(MotorDriver, PreparesListsAndExtendsASignatureThroughTheEngineLines) {
  pruebas::CarpetaTemporal tmp;
  pruebas::FirmanteOpenssl firmante(tmp);
  SesionDriver driver;
  const auto original = tmp.archivo("a.pdf", pruebas::pdf_simple(2));
  const auto imagen = tmp.archivo("f.png", png_gris());
  const json abierto = driver.pedir(cmd("abrir_documento", {{"ruta", original.string()}}));
  ASSERT_TRUE(abierto["ok"]) << abierto;
  const json id = abierto["valor"]["id"];

  // Pages count from zero, so 1 is the second and last page of this document.
  const json apariencia{{"pagina", 1},
                        {"rect", {{"x0", 100}, {"y0", 500}, {"x1", 300}, {"y1", 570}}},
                        {"lineas", {"Ana Pérez", "D:20250307143005Z"}},
                        {"imagen", imagen.string()}};
  // A null field name asks for a new field, which the listing further down reports as "Firma 1".
  // The reserved space has to be large enough for the signature made later, written as hex.
  json args{{"id", id},
            {"campo", nullptr},
            {"apariencia", apariencia},
            {"nombre", "Ana Pérez"},
            {"fecha", "D:20250307143005Z"},
            {"reserva", 8192}};

  // Refusals: a page past the end, no such document, no such empty field, a locked document and
  // one certified against every change.
  const auto abrir = [&](const std::vector<std::uint8_t>& pdf, const char* nombre) {
    return driver.pedir(cmd("abrir_documento", {{"ruta", tmp.archivo(nombre, pdf).string()}}))["valor"]["id"];
  };
  // Opened without its password, the document still gets an id, but it stays locked.
  const json cerrado = abrir(pruebas::cifrar(pruebas::pdf_simple(1), {.usuario = "u", .propietario = "o"}), "c.pdf");
  // Builds by hand a one-page PDF whose catalog points through /Perms to a certifying signature.
  // In the PDF standard, /P 1 under DocMDP allows no changes to the document.
  const json certificado = [&] {
    pruebas::ObjetosPdf o;
    const int firma =
        o.agregar("<< /Type /Sig /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>] >>");
    // The page and the page tree name each other, so the page's number is reserved first and its
    // content defined once the tree has a number.
    const int pagina = o.reservar(),
              arbol = o.agregar("<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
    o.definir(pagina, "<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 300 400] >>");
    const int catalogo = o.agregar("<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R /Perms << /DocMDP " +
                                   std::to_string(firma) + " 0 R >> >>");
    return abrir(o.escribir("/Root " + std::to_string(catalogo) + " 0 R"), "cert.pdf");
  }();
  // Copies the valid arguments and changes one key, so each case has a single reason to fail. The
  // page defaults to 0 because the locked and certified documents have only one page, and page 1
  // would be past their end. The first case passes page 2 to go past the end of a two-page
  // document.
  const auto con = [&](const char* clave, json valor, json apariencia_pagina = 0) {
    json a = args;
    a[clave] = std::move(valor);
    a["apariencia"]["pagina"] = std::move(apariencia_pagina);
    return a;
  };
  const struct {
    json args;
    json error;
  } rechazos[] = {
      {con("id", id, 2), {{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 2}, {"count", 2}}}}},
      {con("id", 99), {{"tipo", "NoSuchDoc"}}},
      {con("campo", "Nadie"), {{"tipo", "CampoFirma"}}},
      {con("id", cerrado), {{"tipo", "Locked"}}},
      {con("id", certificado), {{"tipo", "Certificado"}}},
  };
  for (const auto& c : rechazos) {
    const json rechazo = driver.pedir(motor("preparar_firma", c.args, (tmp / "nunca.pdf").string()));
    EXPECT_EQ(rechazo["ok"], false);
    EXPECT_EQ(rechazo["error"], c.error) << rechazo;
    // Every case names the same output path, so a file left by one refusal would be noticed at
    // once.
    EXPECT_FALSE(std::filesystem::exists(tmp / "nunca.pdf"));
  }

  const auto preparado = tmp / "p.pdf";
  const json hecho = driver.pedir(motor("preparar_firma", args, preparado.string()));
  ASSERT_TRUE(hecho["ok"]) << hecho;
  auto bytes = pruebas::leer(preparado);
  const json& v = hecho["valor"];
  // The signed bytes are the first r1 bytes and the r3 bytes starting at r2. The gap between them
  // holds the signature as a hex string in angle brackets, so its digits start at r1 + 1 and the
  // closing bracket is at r2 - 1. With r1 = 1000 and r2 = 1100, the digits would fill 1001 to 1098
  // and fin would be 1099.
  const std::uint64_t r1 = v["byte_range"][1], r2 = v["byte_range"][2], r3 = v["byte_range"][3];
  EXPECT_EQ(r2 + r3, bytes.size());
  EXPECT_EQ(v["inicio"], r1 + 1);
  EXPECT_EQ(v["fin"], r2 - 1);

  const std::span<const std::uint8_t> todo(bytes);
  // Both parts around the gap are signed, and the gap itself is not, since the signature goes
  // there.
  const auto der = firmante.firmar(todo.first(r1), todo.subspan(r2));
  const std::string digitos = hex(der);
  // Overwrites the digits in place, so the file keeps its length and the byte range stays true.
  // The digits must fit between inicio and fin, as copying further would damage the signed bytes
  // after the gap.
  std::copy(digitos.begin(), digitos.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r1 + 1));
  const auto firmado = tmp.archivo("firmado.pdf", bytes);
  const json otro = driver.pedir(cmd("abrir_documento", {{"ruta", firmado.string()}}));
  ASSERT_TRUE(otro["ok"]) << otro;
  const json lista = driver.pedir(motor("listar_firmas", {{"id", otro["valor"]["id"]}}));
  ASSERT_TRUE(lista["ok"]) << lista;
  ASSERT_EQ(lista["valor"].size(), 1u);
  const json& f = lista["valor"][0];
  // Exactly the signature's own bytes are expected, without whatever remains of the reserved
  // space.
  EXPECT_EQ(f["contents"], hex(der));
  EXPECT_EQ(f["byte_range"], v["byte_range"]);
  EXPECT_EQ(f["campo"], "Firma 1");
  EXPECT_EQ(f["name"], "Ana Pérez");
  EXPECT_EQ(f["reason"], nullptr);
  EXPECT_EQ(f["pagina"], 1);
  EXPECT_EQ(f["visible"], true);
  EXPECT_EQ(f["sello_documento"], false);

  const auto cert = tmp.archivo("c.der", firmante.certificado_der());
  const auto con_dss = tmp / "dss.pdf";
  // The same file is given once as a certificate and twice as a revocation list. The summary below
  // then counts 1 and 2, so the repeated entry is kept and the lists are not checked for being
  // real ones.
  const json dss = driver.pedir(motor("agregar_dss",
                                      {{"pdf", firmado.string()},
                                       {"contrasena", nullptr},
                                       {"certs", {cert.string()}},
                                       {"ocsps", json::array()},
                                       {"crls", {cert.string(), cert.string()}}},
                                      con_dss.string()));
  ASSERT_TRUE(dss["ok"]) << dss;
  EXPECT_EQ(dss["valor"], nullptr);
  const json tercero = driver.pedir(cmd("abrir_documento", {{"ruta", con_dss.string()}}));
  const json resumen = driver.pedir(motor("resumen_dss", {{"id", tercero["valor"]["id"]}}));
  EXPECT_EQ(resumen["valor"], (json{{"certs", 1}, {"ocsps", 0}, {"crls", 2}})) << resumen;

  const json sin_doc = driver.pedir(motor("listar_firmas", {{"id", 99}}));
  EXPECT_EQ(sin_doc["error"], (json{{"tipo", "NoSuchDoc"}})) << sin_doc;
  // An unknown engine command answers with a plain string, unlike the engine's own errors, which
  // are objects with a tipo.
  const json desconocida = driver.pedir(motor("firmar_todo", json::object()));
  EXPECT_EQ(desconocida["ok"], false);
  EXPECT_TRUE(desconocida["error"].is_string());
}

}  // namespace
