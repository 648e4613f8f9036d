// Calls that outlive the JavaScript context WebKit made for their message. WebKitGTK reads each
// message into a context of its own and drops that context after ten idle seconds; a call answered
// after that, with eight documents open in tabs, their signatures verified and a 615-page manual
// converted to text meanwhile, still reaches the page, and the window lives on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

namespace fs = std::filesystem;

WebKitWebView* vista() { return entorno().principal.vista; }

constexpr char kManual[] = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";

// Notes when WebKit has let go of the context that held the value of a script run now: the value is
// dropped at once, and nothing of the test keeps the context.
struct ContextoSoltado {
  bool visto = false;
  bool soltado = false;
};

void observar_contexto(GObject* objeto, GAsyncResult* resultado, gpointer datos) {
  auto* c = static_cast<ContextoSoltado*>(datos);
  JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(objeto), resultado, nullptr);
  ASSERT_NE(valor, nullptr);
  g_object_weak_ref(
      G_OBJECT(jsc_value_get_context(valor)),
      +[](gpointer d, GObject*) { static_cast<ContextoSoltado*>(d)->soltado = true; }, c);
  g_object_unref(valor);
  c->visto = true;
}

fs::path carpeta_nueva() {
  char plantilla[] = "/tmp/kiv-contexto-XXXXXX";
  return fs::path(mkdtemp(plantilla));
}

TEST(Puente, CallsAnsweredAfterWebKitDroppedTheirMessagesContextReachThePageAndTheWindowLives) {
  if (!fs::exists(kManual)) GTEST_SKIP() << kManual << " is not installed";
  esperar_pagina(vista());
  const fs::path carpeta = carpeta_nueva();
  nlohmann::json rutas = nlohmann::json::array();
  for (int i = 1; i <= 7; ++i) {
    const fs::path ruta = carpeta / ("doc-" + std::to_string(i) + ".pdf");
    std::ofstream(ruta, std::ios::binary) << kPdf;
    rutas.push_back(ruta.string());
  }
  rutas.push_back(kManual);
  const std::string texto = (carpeta / "memman.txt").string();

  // Eight tabs, as a drop opens them; then what the signature panel asks of each, and the manual to
  // text with its progress, and a call that waits for the test.
  ASSERT_EQ(js(vista(),
               R"(
    const rutas = )" +
                   rutas.dump() + R"(;
    while (window.kiv.__evento("kiv:soltar", { paths: rutas }) === 0) await new Promise(r => setTimeout(r, 10));
    const pestanas = () => document.querySelectorAll('.pestanas [role=tab]:not(.pestana-inicio)').length;
    while (pestanas() < 8) await new Promise(r => setTimeout(r, 10));
    const ids = [];
    for (const ruta of rutas) ids.push((await window.kiv.invoke("abrir_documento", { ruta })).id);
    for (const id of ids) await window.kiv.invoke("verificar_firmas", { id });
    window.__prueba = { avances: 0 };
    window.__prueba.conversion = window.kiv.invoke("convertir_a_texto", { id: ids[7], destino: )" +
                   nlohmann::json(texto).dump() + R"(,
      avance: window.kiv.canal(() => window.__prueba.avances++) });
    window.__prueba.retenida = window.kiv.invoke("prueba_retener");
    return pestanas();)",
               600),
            "8");
  ASSERT_TRUE(esperar([] { return retenidas() == 1; }));

  // From now on nothing reads a value from the page until WebKit has dropped the context it made last.
  ContextoSoltado contexto;
  webkit_web_view_evaluate_javascript(vista(), "1", -1, nullptr, nullptr, nullptr, observar_contexto, &contexto);
  ASSERT_TRUE(esperar([&] { return contexto.visto; }));
  ASSERT_TRUE(esperar([&] { return contexto.soltado; }, 180))
      << "the shell still holds the context WebKit made for a message";

  soltar_retenidas(R"({"soltada":true})");
  const nlohmann::json resultado = nlohmann::json::parse(js(vista(), R"(
    const retenida = await window.__prueba.retenida;
    const escritos = await window.__prueba.conversion;
    return { retenida, escrito: escritos > 0, avances: window.__prueba.avances > 0,
             plataforma: await window.kiv.invoke("plataforma"),
             pestanas: document.querySelectorAll('.pestanas [role=tab]:not(.pestana-inicio)').length };)",
                                                            600));
  ASSERT_TRUE(fs::exists(texto));
  EXPECT_EQ(resultado, (nlohmann::json{{"retenida", {{"soltada", true}}},
                                       {"escrito", true},
                                       {"avances", true},
                                       {"plataforma", "linux"},
                                       {"pestanas", 8}}));
  std::ifstream leido(texto);
  const std::string contenido((std::istreambuf_iterator<char>(leido)), std::istreambuf_iterator<char>());
  EXPECT_NE(contenido.find("memoir"), std::string::npos);
  pagina_nueva(vista());
  fs::remove_all(carpeta);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
