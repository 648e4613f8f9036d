/*
 * Checks the limits on what a page can load, where a view can go and which page may call the
 * program. Scripts run in the page through js, which hands their result back as JSON text, so the
 * expected values are JSON literals. The first three tests share the main window's view and wait
 * for its page before they begin; the last builds a second view in the same web context and
 * releases it at the end. Navigations are recorded by a signal hook in a global list, which the
 * navigation test clears before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/politica.hpp"
#include "shell/vista.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

WebKitWebView* vista() { return entorno().principal.vista; }

TEST(Politica, OutsideImagesAreRefusedAndDataImagesLoad) {
  esperar_pagina(vista());
  const char* cuerpo = R"(
    const cargar = (src) => new Promise((listo) => {
      const img = new Image();
      const violacion = (e) => { if (e.blockedURI.startsWith(src.slice(0, 10))) listo("refused " + e.violatedDirective); };
      document.addEventListener("securitypolicyviolation", violacion);
      img.onload = () => listo("loaded");
      img.onerror = () => setTimeout(() => listo("error"), 0);
      img.src = src;
    });
    return [await cargar("http://127.0.0.1:9/x.png"), await cargar("https://example.com/x.png"),
            await cargar("data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==")];)";
  EXPECT_EQ(js(vista(), cuerpo), R"(["refused img-src","refused img-src","loaded"])");
}

TEST(Politica, InlineStylesApplyAndOutsideScriptsAndRequestsAreRefused) {
  esperar_pagina(vista());
  const char* cuerpo = R"(
    const div = document.createElement("div");
    div.setAttribute("style", "width: 123px");
    document.body.append(div);
    const ancho = getComputedStyle(div).width;
    div.remove();
    let red;
    try { await fetch("http://127.0.0.1:9/"); red = "fetched"; } catch (e) { red = "refused"; }
    const script = await new Promise((listo) => {
      const s = document.createElement("script");
      s.src = "https://example.com/x.js";
      s.onerror = () => listo("refused");
      s.onload = () => listo("loaded");
      document.head.append(s);
    });
    return [ancho, red, script];)";
  EXPECT_EQ(js(vista(), cuerpo), R"(["123px","refused","refused"])");
}

// Sees every navigation the view is asked to make, before the shell decides on it.
std::vector<std::string> g_navegaciones;

gboolean observar(GSignalInvocationHint*, guint, const GValue* valores, gpointer) {
  // An emission hook gets the signal's instance as value 0 and its arguments after it, so value 1
  // is the policy decision.
  auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&valores[1]));
  if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
    auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    g_navegaciones.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)));
  }
  // TRUE keeps the hook installed. With FALSE it would go after its first emission, and the wait
  // for the next destination would fail.
  return TRUE;
}

TEST(Politica, TheViewNeverLeavesThePage) {
  const guint senal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong gancho = g_signal_add_emission_hook(senal, 0, observar, nullptr, nullptr);
  g_navegaciones.clear();
  esperar_pagina(vista());
  for (const char* destino : {"https://example.com/", "kivapp://localhost/assets/x", "data:text/html,<p>x</p>"}) {
    // The address is copied into a string because the view owns the returned pointer and may
    // replace it when its address changes.
    const std::string antes = webkit_web_view_get_uri(vista());
    js(vista(), std::string("location.href = \"") + destino + "\"; return true;");
    ASSERT_TRUE(esperar([&] { return !g_navegaciones.empty() && g_navegaciones.back() == destino; })) << destino;
    // The decision was made inside that emission: the view stays where it was and still answers.
    EXPECT_EQ(webkit_web_view_get_uri(vista()), antes);
    EXPECT_FALSE(webkit_web_view_is_loading(vista()));
    EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("plataforma");)"), "\"linux\"");
  }
  // The hook covers the signal on all web views, so it is taken off before later tests navigate.
  g_signal_remove_emission_hook(senal, gancho);
  // Nor does a page script get a window of its own.
  EXPECT_EQ(js(vista(), R"(return window.open("https://example.com/nueva") === null;)"), "true");
}

TEST(Politica, CallsFromAnyOtherPageAreRefused) {
  // Posts to the message handler directly instead of through window.kiv.invoke, so the test sees
  // the whole answer envelope. The invoke call further down rejects with the error text alone.
  const char* llamar = R"(
    try {
      const sobre = JSON.parse(await window.webkit.messageHandlers.kiv.postMessage(
          JSON.stringify({nombre: "plataforma", args: {}})));
      return sobre;
    } catch (e) { return "no bridge: " + e; })";
  // The app page itself, in a view that is not window "main".
  WebKitWebView* otra = shell::crear_vista(
      webkit_web_view_get_context(vista()), "otra",
      [](puente::Llamada&) {
        // The refusal has to come before dispatch; reaching this function at all fails the test.
        ADD_FAILURE() << "a call of another window reached the dispatcher";
        return false;
      },
      {}, nullptr);
  // A new widget has a floating reference and this one is put in no container, so the test takes
  // ownership here and gives it back with the destroy and unref at the end.
  g_object_ref_sink(otra);
  webkit_web_view_load_uri(otra, std::string(shell::kPaginaApp).c_str());
  esperar_pagina(otra);
  EXPECT_EQ(nlohmann::json::parse(js(otra, llamar)),
            nlohmann::json::parse(R"({"ok":false,"error":"la llamada no viene de la página de la aplicación"})"));
  EXPECT_EQ(
      js(otra, R"(try { await window.kiv.invoke("shell:app.version"); return "resolved"; } catch (e) { return e; })"),
      "\"la llamada no viene de la página de la aplicación\"");

  // No view of the shell ever shows an outside page, not even one the program hands it.
  webkit_web_view_load_html(otra, "<p>fuera</p>", "https://example.com/");
  EXPECT_EQ(js(otra, "return location.href;"), "\"kivapp://localhost/index.html\"");
  gtk_widget_destroy(GTK_WIDGET(otra));
  g_object_unref(otra);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
