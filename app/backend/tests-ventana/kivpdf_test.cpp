// The kivpdf scheme as the page uses it: pictures in <img> elements.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

std::vector<std::uint8_t> png(int ancho, int alto) {
  GdkPixbuf* imagen = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, ancho, alto);
  gdk_pixbuf_fill(imagen, 0x20406080);
  gchar* bytes = nullptr;
  gsize largo = 0;
  gdk_pixbuf_save_to_buffer(imagen, &bytes, &largo, "png", nullptr, nullptr);
  std::vector<std::uint8_t> salida(bytes, bytes + largo);
  g_free(bytes);
  g_object_unref(imagen);
  return salida;
}

// The size the picture at `uri` loads with in the page, or "error".
std::string cargar(const std::string& uri) {
  return js(entorno().principal.vista, R"(
    const img = new Image();
    const hecho = new Promise((r) => { img.onload = () => r(img.naturalWidth + "x" + img.naturalHeight);
                                       img.onerror = () => r("error"); });
    img.src = ")" + uri + R"(";
    return await hecho;)");
}

TEST(Kivpdf, ThePageLoadsPageImagesUntilTheDocumentCloses) {
  esperar_pagina(entorno().principal.vista);
  const std::string ruta = entorno().artefactos + "/pagina.pdf";
  escribir_pdf(ruta, 200, 100);
  const std::string id = js(entorno().principal.vista,
                            "return (await window.kiv.invoke(\"abrir_documento\", {ruta: \"" + ruta + "\"})).id;");
  ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  EXPECT_EQ(cargar("kivpdf://localhost/pagina/" + id + "/0?escala=1.50"), "\"300x150\"");
  EXPECT_EQ(cargar("kivpdf://localhost/pagina/" + id + "/1?escala=1.50"), "\"error\"");
  js(entorno().principal.vista, "return await window.kiv.invoke(\"cerrar_documento\", {id: " + id + "});");
  EXPECT_EQ(cargar("kivpdf://localhost/pagina/" + id + "/0?escala=1.00"), "\"error\"");
}

TEST(Kivpdf, ThePageLoadsSavedSignaturesAndIsRefusedWhatIsNotThere) {
  esperar_pagina(entorno().principal.vista);
  auto firma = entorno().app->firmas.guardar("prueba", "imagen", png(30, 20), 30, 20);
  ASSERT_TRUE(firma);
  EXPECT_EQ(cargar("kivpdf://localhost/firma/" + firma->id), "\"30x20\"");
  EXPECT_EQ(cargar("kivpdf://localhost/firma/ffff"), "\"error\"");
  EXPECT_EQ(cargar("kivpdf://localhost/pagina/999/0?escala=1.00"), "\"error\"");
  EXPECT_EQ(cargar("kivpdf://otro/firma/" + firma->id), "\"error\"") << "another origin gets nothing";
}

}  // namespace
}  // namespace kiv_pdf::pruebas
