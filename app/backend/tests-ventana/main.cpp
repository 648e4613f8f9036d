// The window tests run under Xvfb (./kiv), never under ctest: they need a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "comandos/despachar_comando.hpp"
#include "comandos/documentos.hpp"
#include "comandos/salida.hpp"
#include "protocolo/atender.hpp"
#include "shell/aplicacion.hpp"
#include "shell/esquema_kivpdf.hpp"
#include "shell/politica.hpp"
#include "shell/vista.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {

namespace {

// Null until main has created the window; entorno() dereferences it unchecked, so code that runs
// earlier must not call that.
Entorno* g_entorno = nullptr;

}  // namespace

namespace {

// Answers taken from "prueba_retener" calls and not yet given. The dispatcher adds them, the test
// counts and releases them, and each access to the list holds the lock.
struct Retenidas {
  std::mutex cerrojo;
  std::vector<puente::Respuesta> respuestas;
};

// Created on first use and never destroyed, so the lock stays valid through the end of the
// process.
Retenidas& retenidas_() {
  static auto* r = new Retenidas;
  return *r;
}

}  // namespace

std::size_t retenidas() {
  std::lock_guard lock(retenidas_().cerrojo);
  return retenidas_().respuestas.size();
}

void soltar_retenidas(const std::string& valor_json) {
  std::vector<puente::Respuesta> respuestas;
  {
    std::lock_guard lock(retenidas_().cerrojo);
    // The list is emptied under the lock but answered after it is released, so resolving cannot
    // block on this lock. A call held in the meantime waits for the next release.
    respuestas.swap(retenidas_().respuestas);
  }
  for (puente::Respuesta& r : respuestas) r.resolver(valor_json);
}

std::vector<std::string>& reinicios() {
  static auto* notas = new std::vector<std::string>;
  return *notas;
}

bool despacho_de_prueba(estado::Aplicacion& app, puente::Llamada& llamada) {
  if (llamada.nombre == "prueba_retener") {
    std::lock_guard lock(retenidas_().cerrojo);
    retenidas_().respuestas.push_back(std::move(llamada.respuesta));
    return true;
  }
  if (llamada.nombre != "prueba_avance") return comandos::despachar_comando(app, llamada);
  // The job outlives this function, so it takes the call over by move; `app` is only referenced
  // and must outlive the pool's work.
  app.pool.lanzar([&app, llamada = std::move(llamada)]() mutable {
    if (llamada.args.value("fallar", false)) {
      llamada.respuesta.rechazar(nlohmann::json{{"tipo", "PageOutOfRange"}, {"detalle", {{"page", 7}, {"count", 3}}}});
      return;
    }
    // A bad channel argument ends the call with a rejection, before any event or progress goes
    // out.
    auto canal = llamada.canales(llamada.args["avance"]);
    if (!canal) return llamada.respuesta.rechazar(canal.error());
    app.eventos.emitir("abrir-archivos", R"(["/tmp/a.pdf"])");
    for (std::uint64_t i = 1; i <= 3; ++i) canal->enviar({.hecho = i, .total = 3});
    llamada.respuesta.resolver(R"({"listo":true})");
  });
  return true;
}

namespace {

// Result slot of one script run, shared by js() and its completion callback.
struct Js {
  bool listo = false;
  std::string resultado;
};

// Finishing yields either a value or an error, and each is released here. A value with no JSON
// form, such as undefined, gives a null text and is reported as "undefined". `listo` is set last
// because js() takes the result once it sees it.
void al_terminar_js(GObject* vista, GAsyncResult* res, gpointer datos) {
  auto* r = static_cast<Js*>(datos);
  GError* error = nullptr;
  JSCValue* valor = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(vista), res, &error);
  if (valor == nullptr) {
    r->resultado = std::string("error: ") + error->message;
    g_error_free(error);
  } else {
    char* texto = jsc_value_to_json(valor, 0);
    r->resultado = texto != nullptr ? texto : "undefined";
    g_free(texto);
    g_object_unref(valor);
  }
  r->listo = true;
}

}  // namespace

Entorno& entorno() { return *g_entorno; }

void EventosDePrueba::emitir(std::string_view evento, std::string datos) {
  {
    std::lock_guard lock(cerrojo_);
    // Noted before the check, so withheld events show up in vistos() too; `datos` is copied
    // because it may still be moved on below.
    vistos_.emplace_back(evento, datos);
    if (retenidos_.contains(std::string(evento))) return;
  }
  shell::eventos().emitir(evento, std::move(datos));
}

// Returns a copy made under the lock, so a test can search it while other threads go on emitting.
std::vector<std::pair<std::string, std::string>> EventosDePrueba::vistos() {
  std::lock_guard lock(cerrojo_);
  return vistos_;
}

void EventosDePrueba::retener(const std::string& evento, bool si) {
  std::lock_guard lock(cerrojo_);
  if (si) retenidos_.insert(evento);
  else retenidos_.erase(evento);
}

// The loop runs as the application's does, so a window that ends and quits it only cuts one
// round short.
bool esperar(const std::function<bool()>& listo, int segundos) {
  const gint64 limite = g_get_monotonic_time() + gint64{segundos} * G_USEC_PER_SEC;
  // The condition is tested before the time limit, so one that came true during the last round
  // still counts.
  while (!listo()) {
    if (g_get_monotonic_time() > limite) return false;
    bool vencido = false;
    const guint fuente = g_timeout_add(
        5,
        +[](gpointer v) {
          *static_cast<bool*>(v) = true;
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        &vencido);
    gtk_main();
    // When something else quit the loop, the timer is still pending and points at this round's
    // `vencido`; it must go before that variable does.
    if (!vencido) g_source_remove(fuente);
  }
  return true;
}

std::string js(WebKitWebView* vista, const std::string& cuerpo, int segundos) {
  // Left behind when no answer comes: the call may still finish later.
  auto* r = new Js;
  webkit_web_view_call_async_javascript_function(vista, cuerpo.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 al_terminar_js, r);
  if (!esperar([r] { return r->listo; }, segundos)) return "error: no answer";
  std::string resultado = std::move(r->resultado);
  // Safe to free only here, after the callback has run; on the timeout path it may still write to
  // `r`.
  delete r;
  return resultado;
}

void esperar_pagina(WebKitWebView* vista) {
  ASSERT_TRUE(esperar([vista] {
    const char* uri = webkit_web_view_get_uri(vista);
    return uri != nullptr && shell::es_pagina_app(uri) && !webkit_web_view_is_loading(vista);
  }));
  // A finished load does not mean the interface is drawn, so the script polls until "raiz" has a
  // child.
  ASSERT_EQ(js(vista, R"(
    while (!document.getElementById("raiz")?.childElementCount) await new Promise(r => setTimeout(r, 10));
    return true;)"),
            "true");
}

void pagina_nueva(WebKitWebView* vista) {
  // Session storage survives a load in the same view, so it is cleared first. The mark lives on
  // the old window object: as long as it is seen, the old page is still answering.
  ASSERT_EQ(js(vista, "sessionStorage.clear(); window.__paginaVieja = true; return true;"), "true");
  webkit_web_view_load_uri(vista, std::string(shell::kPaginaApp).c_str());
  // A script cut off by the navigation gives an "error: …" text, which is not "true", so the
  // question is simply asked again.
  ASSERT_TRUE(esperar([vista] { return js(vista, "return window.__paginaVieja === undefined;") == "true"; }));
  esperar_pagina(vista);
}

}  // namespace kiv_pdf::pruebas

int main(int argc, char** argv) {
  using namespace kiv_pdf;
  ::testing::InitGoogleTest(&argc, argv);
  // Nothing of the user's: data, cache and settings go to a fresh folder.
  char plantilla[] = "/tmp/kiv-ventana-XXXXXX";
  const std::string casa = mkdtemp(plantilla);
  // Each folder is named after its variable, as in /tmp/kiv-ventana-XXXXXX/XDG_DATA_HOME. They are
  // set before the shell starts because GLib remembers these paths after first reading them.
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    setenv(variable, (casa + "/" + variable).c_str(), 1);
  }
  // The single-instance guard of the programs these tests start, and of the tests' own.
  const std::string runtime = casa + "/runtime";
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (auto listo = shell::iniciar(argc, argv); !listo) {
    std::fprintf(stderr, "window tests: %s\n", listo.error().c_str());
    return 1;
  }
  // Static, so the lambdas below can use `app` without capturing it; `eventos` comes first because
  // the application is built on it.
  static auto* eventos = new pruebas::EventosDePrueba;
  static auto* app = new estado::Aplicacion({}, estado::carpeta_producto(), *eventos);
  shell::atender_kivpdf_con([](protocolo::Direccion direccion, shell::Entrega entregar) {
    protocolo::atender_protocolo(*app, std::move(direccion), std::move(entregar));
  });
  const char* artefactos = std::getenv("KIV_ARTEFACTOS");
  // The global is assigned only after the window has been created, which is why these callbacks
  // use `app` and not entorno(). Without KIV_ARTEFACTOS, artefacts go to the fresh folder.
  pruebas::g_entorno = new pruebas::Entorno{
      eventos,
      app,
      shell::crear_ventana_principal([](puente::Llamada& l) { return pruebas::despacho_de_prueba(*app, l); },
                                     [](std::uint64_t pagina) { comandos::cerrar_documentos_de_pagina(*app, pagina); },
                                     [](std::string nota) { pruebas::reinicios().push_back(std::move(nota)); },
                                     [] { return comandos::al_pedir_salida(*app, std::nullopt); }),
      artefactos != nullptr ? artefactos : casa,
  };
  std::filesystem::create_directories(pruebas::g_entorno->artefactos);
  return RUN_ALL_TESTS();
}
