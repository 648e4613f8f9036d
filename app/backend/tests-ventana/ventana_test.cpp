/*
 * Checks the main window as the user gets it, then the bridge between its page and the program.
 * Page scripts call window.kiv.invoke, or the raw message handler where the message itself is
 * under test, and their result comes back as JSON text. Plain answers are compared as that text;
 * answers holding objects go through valor_js, so that key order does not matter. The tests share
 * one window and wait for its page before they run a script.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "shell/politica.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

WebKitWebView* vista() { return entorno().principal.vista; }

// The page's answer as a value: the page's own key order is not the back end's.
nlohmann::json valor_js(const std::string& cuerpo) {
  // With exceptions turned off, text that is not JSON gives a discarded value, so a bad answer
  // shows up as a failed comparison and not as a parse exception.
  const std::string texto = js(vista(), cuerpo);
  return nlohmann::json::parse(texto, nullptr, false);
}
GtkWindow* ventana() { return entorno().principal.ventana; }

TEST(VentanaPrincipal, OpensAtItsSizeWithThePageLoaded) {
  esperar_pagina(vista());
  int ancho = 0, alto = 0;
  gtk_window_get_size(ventana(), &ancho, &alto);
  EXPECT_EQ(ancho, 1280);
  EXPECT_EQ(alto, 860);
  EXPECT_STREQ(gtk_window_get_title(ventana()), "Kiv PDF");
  EXPECT_TRUE(gtk_window_get_resizable(ventana()));
  // Two nested animation frames let at least one frame be drawn before the window is captured
  // below: the first callback runs ahead of a paint, the second ahead of the next one.
  ASSERT_EQ(js(vista(), "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return true;"),
            "true");
  // The style sheet came from the app origin under the policy.
  EXPECT_EQ(js(vista(), "return getComputedStyle(document.body).marginTop;"), "\"0px\"");
  EXPECT_EQ(js(vista(), "return typeof window.kiv.invoke;"), "\"function\"");

  // Captures the whole GDK window from its origin and keeps it as a PNG among the test artefacts.
  // Only the capture and the save are checked, not the picture's content.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(ventana()));
  GdkPixbuf* imagen = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  ASSERT_NE(imagen, nullptr);
  const std::string ruta = entorno().artefactos + "/ventana-principal.png";
  EXPECT_TRUE(gdk_pixbuf_save(imagen, ruta.c_str(), "png", nullptr, nullptr)) << ruta;
  // The pixbuf is a new reference owned by the test.
  g_object_unref(imagen);
}

}  // namespace
}  // namespace kiv_pdf::pruebas

namespace kiv_pdf::pruebas {
namespace {

TEST(Puente, SynchronousCommandAnswersItsValue) {
  esperar_pagina(vista());
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("plataforma");)"), "\"linux\"");
  // Arguments the command does not use leave its answer as it was.
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("plataforma", {extra: [1, 2]});)"), "\"linux\"");
}

TEST(Puente, NamesOutsideTheTablesAreRejectedWithATextAndNothingRuns) {
  esperar_pagina(vista());
  // The first three names differ from "plataforma" by a capital, a leading space and an added
  // letter, which shows that the match is exact. Names with the "shell:" prefix get "not allowed"
  // where the others get "not found". The double space in the second expected text is the name's
  // own leading space, quoted back unchanged.
  const char* cuerpo = R"(
    const textos = [];
    for (const nombre of ["Plataforma", " plataforma", "plataformas", "shell:proceso.salir", "shell:ventana.cerrar"]) {
      try { await window.kiv.invoke(nombre); textos.push("resolved"); } catch (e) { textos.push(e); }
    }
    return textos;)";
  EXPECT_EQ(js(vista(), cuerpo),
            R"(["command Plataforma not found","command  plataforma not found","command plataformas not found",)"
            R"("shell:proceso.salir not allowed","shell:ventana.cerrar not allowed"])");
}

TEST(Puente, AMessageNestedTooDeepIsRefusedAndTheBridgeGoesOn) {
  esperar_pagina(vista());
  // The messages are put together as text, 50000 levels deep against the limit of 512 that the
  // error names, once with arrays and once with objects. They go straight to the handler so that
  // its envelope can be read. The ordinary invoke at the end proves that the bridge still answers
  // after two refusals.
  const char* cuerpo = R"(
    const listas = "[".repeat(50000) + "]".repeat(50000);
    const objetos = '{"a":'.repeat(50000) + "1" + "}".repeat(50000);
    const sobres = [];
    for (const args of [listas, objetos]) {
      const mensaje = '{"nombre":"plataforma","args":' + args + "}";
      sobres.push(JSON.parse(await window.webkit.messageHandlers.kiv.postMessage(mensaje)));
    }
    sobres.push(await window.kiv.invoke("plataforma"));
    return sobres;)";
  const nlohmann::json rechazo = {
      {"ok", false}, {"error", "mensaje no válido: recursion limit exceeded: JSON nested deeper than 512 levels"}};
  EXPECT_EQ(valor_js(cuerpo), nlohmann::json::array({rechazo, rechazo, "linux"}));
}

TEST(Puente, ProgressArrivesInOrderBeforeTheValueAndEventsReachListeners) {
  esperar_pagina(vista());
  // Five entries are expected: one event, three progress reports and the value. The value is
  // pushed once invoke resolves, so a progress report that came later would land after it and
  // break the expected order. The loop then waits for entries still on their way.
  const char* cuerpo = R"(
    const visto = [];
    const dejar = await window.kiv.listen("abrir-archivos", (e) => visto.push(["evento", e.evento, e.datos]));
    const valor = await window.kiv.invoke("prueba_avance", {avance: window.kiv.canal((r) => visto.push(["avance", r]))});
    visto.push(["valor", valor]);
    while (visto.length < 5) await new Promise(r => setTimeout(r, 10));
    dejar();
    return visto;)";
  EXPECT_EQ(valor_js(cuerpo),
            nlohmann::json::parse(R"([["evento","abrir-archivos",["/tmp/a.pdf"]],["avance",{"hecho":1,"total":3}],)"
                                  R"(["avance",{"hecho":2,"total":3}],["avance",{"hecho":3,"total":3}],)"
                                  R"(["valor",{"listo":true}]])"));
}

TEST(Puente, ErrorObjectsReachThePageUnchanged) {
  esperar_pagina(vista());
  EXPECT_EQ(valor_js(R"(
    try { await window.kiv.invoke("prueba_avance", {fallar: true}); return "resolved"; }
    catch (e) { return e; })"),
            nlohmann::json::parse(R"({"detalle":{"count":3,"page":7},"tipo":"PageOutOfRange"})"));
}

TEST(Facilidades, AnswerThePageQueries) {
  esperar_pagina(vista());
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("shell:app.nombre");)"), "\"Kiv PDF\"");
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("shell:app.version");)"), "\"0.2.1\"");
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("shell:rutas.unir", {partes: ["/a", "b c", "d.pdf"]});)"),
            "\"/a/b c/d.pdf\"");
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("shell:rutas.carpeta", {ruta: "/a/b.pdf"});)"), "\"/a\"");
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("shell:rutas.base", {ruta: "/a/b.pdf"});)"), "\"b.pdf\"");
  // Only the type of the rejection is pinned here, so the wording of the refusal may change
  // without breaking the test.
  EXPECT_EQ(js(vista(), R"(
    try { await window.kiv.invoke("shell:abridor.abrir", {url: "file:///etc/passwd"}); return "resolved"; }
    catch (e) { return typeof e; })"),
            "\"string\"");
  // A single string where a list is expected is rejected, not treated as a list of one; the
  // message names the argument, the command and the expected type.
  EXPECT_EQ(js(vista(), R"(
    try { await window.kiv.invoke("shell:rutas.unir", {partes: "/a"}); return "resolved"; }
    catch (e) { return e; })"),
            "\"invalid args `partes` for shell:rutas.unir: expected an array of strings\"");
}

}  // namespace
}  // namespace kiv_pdf::pruebas
