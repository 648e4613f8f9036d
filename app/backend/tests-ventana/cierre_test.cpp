#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "comandos/documentos.hpp"
#include "comandos/generales.hpp"
#include "comandos/salida.hpp"
#include "shell/politica.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

// A window "main" of its own, so that closing it leaves the others to the other tests.
struct Otra {
  shell::VentanaPrincipal principal;
  bool destruida = false;

  Otra() {
    principal = shell::crear_ventana_principal(
        [](puente::Llamada& l) { return despacho_de_prueba(*entorno().app, l); },
        [](std::uint64_t pagina) { comandos::cerrar_documentos_de_pagina(*entorno().app, pagina); }, [](std::string) {},
        [] { return comandos::al_pedir_salida(*entorno().app, std::nullopt); });
    g_signal_connect(principal.ventana, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer d) { *static_cast<bool*>(d) = true; }), &destruida);
    esperar_pagina(principal.vista);
  }
  // Inside the loop, which the window's end quits.
  ~Otra() {
    if (destruida) return;
    g_idle_add_once(
        +[](gpointer v) { gtk_widget_destroy(GTK_WIDGET(v)); }, principal.ventana);
    esperar([this] { return destruida; });
  }
};

// Once the page listens (an empty drop does nothing), its first report of the flag has gone out.
void esperar_oyentes(WebKitWebView* vista) {
  ASSERT_EQ(js(vista, R"(
    while (window.kiv.__evento("kiv:soltar", {paths: []}) === 0) await new Promise(r => setTimeout(r, 10));
    return true;)"),
            "true");
}

// The interface listens to the close request that the guard lets through: with no unsaved work it
// clears the back end's flag and then destroys the window itself. A flag left set shows that the shell did not close it
// on its own.
TEST(Cierre, ThePageThatListensDecidesAndDestroysTheWindow) {
  Otra otra;
  // The flag is the program's, not the window's: the first report of every page, the tests' main
  // window included, must be in before this page sets it.
  esperar_oyentes(entorno().principal.vista);
  esperar_oyentes(otra.principal.vista);
  ASSERT_EQ(js(otra.principal.vista, R"(return await window.kiv.invoke("marcar_cambios", {hay: true});)"), "null");
  ASSERT_TRUE(entorno().app->hay_cambios.hay.load());
  // Asked already: the guard lets the request through to the page.
  entorno().app->hay_cambios.salida_pedida.store(true);
  gtk_window_close(otra.principal.ventana);
  ASSERT_TRUE(esperar([&] { return otra.destruida; }));
  EXPECT_FALSE(entorno().app->hay_cambios.hay.load());
}

std::size_t pedidas() {
  std::size_t n = 0;
  for (const auto& [evento, datos] : entorno().eventos->vistos()) n += evento == "pedir-salir" ? 1 : 0;
  return n;
}

// The pages do not hear "pedir-salir": they stand for a page that asks the user and has not answered.

struct SinRespuesta {
  SinRespuesta() { entorno().eventos->retener("pedir-salir", true); }
  ~SinRespuesta() {
    entorno().eventos->retener("pedir-salir", false);
    comandos::marcar_cambios(entorno().app->hay_cambios, false);
  }
};

TEST(Salida, UnsavedWorkHoldsTheExitBackOnceUntilThePageAnswers) {
  Otra otra;
  esperar_oyentes(otra.principal.vista);
  SinRespuesta sin_respuesta;
  const std::size_t antes = pedidas();
  ASSERT_EQ(js(otra.principal.vista, R"(return await window.kiv.invoke("marcar_cambios", {hay: true});)"), "null");

  gtk_window_close(otra.principal.ventana);
  ASSERT_TRUE(esperar([&] { return pedidas() == antes + 1; }));
  EXPECT_FALSE(otra.destruida);
  EXPECT_TRUE(entorno().app->hay_cambios.salida_pedida.load());

  // The user kept working: the next request, here Ctrl+Q, is held back again.
  ASSERT_EQ(js(otra.principal.vista, R"(return await window.kiv.invoke("marcar_cambios", {hay: true});)"), "null");
  shell::pedir_salida(otra.principal.ventana);
  EXPECT_EQ(pedidas(), antes + 2);
  EXPECT_FALSE(otra.destruida);

  // A second request before any answer goes through.
  shell::pedir_salida(otra.principal.ventana);
  EXPECT_TRUE(otra.destruida);
  EXPECT_EQ(pedidas(), antes + 2);
}

TEST(Salida, AfterTheAnswerTheNextRequestCloses) {
  Otra otra;
  esperar_oyentes(otra.principal.vista);
  SinRespuesta sin_respuesta;
  ASSERT_EQ(js(otra.principal.vista, R"(return await window.kiv.invoke("marcar_cambios", {hay: true});)"), "null");
  gtk_window_close(otra.principal.ventana);
  ASSERT_TRUE(esperar([&] { return entorno().app->hay_cambios.salida_pedida.load(); }));
  // The user let the work go; the close button now reaches the page, which closes.
  ASSERT_EQ(js(otra.principal.vista, R"(return await window.kiv.invoke("marcar_cambios", {hay: false});)"), "null");
  gtk_window_close(otra.principal.ventana);
  EXPECT_TRUE(esperar([&] { return otra.destruida; }));
}

TEST(Cierre, APageThatDoesNotListenLetsTheWindowClose) {
  Otra otra;
  gtk_window_close(otra.principal.ventana);
  EXPECT_TRUE(esperar([&] { return otra.destruida; }));
}

TEST(Cierre, TheWindowKeepsItsMinimumAndHasNoMaximum) {
  Otra otra;
  int ancho = 0, alto = 0;
  gtk_window_resize(otra.principal.ventana, 400, 300);
  ASSERT_TRUE(esperar([&] {
    gtk_window_get_size(otra.principal.ventana, &ancho, &alto);
    return ancho != 1280;
  }));
  EXPECT_EQ(ancho, 720);
  EXPECT_EQ(alto, 480);
  gtk_window_resize(otra.principal.ventana, 2400, 1500);
  ASSERT_TRUE(esperar([&] {
    gtk_window_get_size(otra.principal.ventana, &ancho, &alto);
    return ancho != 720;
  }));
  EXPECT_EQ(ancho, 2400);
  EXPECT_EQ(alto, 1500);
}

// The program itself, as ./kiv run starts it: its window appears at its size under its title.
TEST(Programa, OpensItsWindow) {
  const std::string casa = "/tmp/kiv-programa-" + std::to_string(::getpid());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      setenv(variable, (casa + "/" + variable).c_str(), 1);
    }
    // A guard of its own: this test program may be the running instance by now.
    const std::string runtime = casa + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    execl(KIV_PDF, KIV_PDF, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string geometria;
  const bool visto = esperar([&] {
    FILE* lista = ::popen("xwininfo -root -tree 2>/dev/null", "r");
    char linea[1024];
    while (std::fgets(linea, sizeof linea, lista) != nullptr) {
      const std::string texto = linea;
      // The test's own windows share the title; the program's is the one that is not ours.
      if (texto.find("\"Kiv PDF\"") != std::string::npos && texto.find("1280x860") != std::string::npos) {
        geometria = texto;
      }
    }
    ::pclose(lista);
    int estado = 0;
    return !geometria.empty() || ::waitpid(pid, &estado, WNOHANG) == pid;
  });
  ::kill(pid, SIGTERM);
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  EXPECT_TRUE(visto);
  EXPECT_NE(geometria.find("1280x860"), std::string::npos) << geometria;
}

}  // namespace
}  // namespace kiv_pdf::pruebas

namespace kiv_pdf::pruebas {
namespace {

// The web processes this test program started, through its web context.
std::vector<pid_t> procesos_web() {
  std::vector<pid_t> hijos;
  for (const auto& entrada : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entrada.path() / "stat");
    std::string pid, nombre, estado;
    pid_t padre = 0;
    if (stat >> pid >> nombre >> estado >> padre && padre == ::getpid() && nombre == "(WebKitWebProces)") {
      hijos.push_back(std::stoi(pid));
    }
  }
  return hijos;
}

// The page that comes back starts with no tabs, so what the dead one had open is closed for it; a
// document that no page opened is left as it is.
TEST(Cierre, ADeadWebProcessBringsThePageBackAndClosesItsDocuments) {
  const std::filesystem::path ruta = entorno().artefactos + "/muerte-" + std::to_string(::getpid()) + ".pdf";
  std::ofstream(ruta) << kPdf;
  Otra otra;
  const std::string abrir = R"(return (await window.kiv.invoke("abrir_documento", { ruta: )" +
                            nlohmann::json(ruta.string()).dump() + R"( })).id;)";
  const std::string abierto = js(otra.principal.vista, abrir);
  ASSERT_TRUE(entorno().app->motor.info_documento(std::stoull(abierto)).has_value()) << abierto;
  ASSERT_EQ(js(otra.principal.vista, "window.marca = 1; return window.marca;"), "1");
  const auto ajeno = entorno().app->motor.abrir_documento(ruta);
  ASSERT_TRUE(ajeno.has_value());

  const auto procesos = procesos_web();
  ASSERT_FALSE(procesos.empty());
  for (pid_t pid : procesos) ::kill(pid, SIGKILL);
  // A fresh page, with the bridge working again.
  ASSERT_TRUE(esperar([&] { return js(otra.principal.vista, "return window.marca === undefined;") == "true"; }));
  esperar_pagina(otra.principal.vista);
  EXPECT_EQ(js(otra.principal.vista, R"(return await window.kiv.invoke("plataforma");)"), "\"linux\"");
  ASSERT_TRUE(esperar([&] { return !entorno().app->motor.info_documento(std::stoull(abierto)).has_value(); }));
  EXPECT_TRUE(entorno().app->motor.info_documento(ajeno->id).has_value());
  entorno().app->motor.cerrar_documento(ajeno->id);
  esperar_pagina(entorno().principal.vista);
  std::filesystem::remove(ruta);
}

}  // namespace
}  // namespace kiv_pdf::pruebas

namespace kiv_pdf::pruebas {
namespace {

// A PDF of `n` pages of 200 by 100 points, each page its own object; MuPDF rebuilds the cross-reference table.
std::string pdf_de_paginas(int n) {
  std::string hijos, paginas;
  for (int i = 0; i < n; ++i) {
    hijos += std::to_string(3 + i) + " 0 R ";
    paginas += std::to_string(3 + i) + " 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100]>> endobj\n";
  }
  return "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [" + hijos +
         "] /Count " + std::to_string(n) + ">> endobj\n" + paginas + "trailer <</Root 1 0 R>>\n%%EOF\n";
}

// The tabs' titles in order, the active one marked with "*", as the page shows them.
constexpr char kPestanas[] = R"js(return [...document.querySelectorAll(".pestanas [role=tab]:not(.pestana-inicio)")]
  .map((t) => (t.getAttribute("aria-selected") === "true" ? "*" : "") + t.title).join("|");)js";

// Clicks the ribbon tab of that name, then waits a frame.
std::string cinta(const std::string& nombre) {
  return "[...document.querySelectorAll('.cinta-pestana')].find((t) => t.textContent === " +
         nlohmann::json(nombre).dump() + ").click(); await new Promise((r) => requestAnimationFrame(r)); return true;";
}

// Both tabs come back with their files, at their pages, the active one active, and the message names the
// tab whose unsaved arrangement went with the process.
TEST(Cierre, ADeadWebProcessBringsTheTabsBackAtTheirPagesAndSaysWhatWasLost) {
  const std::string base = entorno().artefactos + "/recuperar-" + std::to_string(::getpid());
  const std::string a = base + "-a.pdf", b = base + "-b.pdf";
  std::ofstream(a) << pdf_de_paginas(1);
  std::ofstream(b) << pdf_de_paginas(4);
  Otra otra;
  WebKitWebView* vista = otra.principal.vista;
  esperar_oyentes(vista);
  ASSERT_EQ(js(vista, "return window.kiv.__evento(\"kiv:soltar\", { paths: [" + nlohmann::json(a).dump() + "] });"),
            "1");
  ASSERT_TRUE(esperar([&] { return js(vista, "return document.querySelectorAll('.visor .pagina').length;") == "1"; }));
  // a's page turned in the organiser, and back to reading: an arrangement not saved.
  ASSERT_EQ(js(vista, cinta("Organizar")), "true");
  ASSERT_TRUE(esperar([&] { return js(vista, "return document.querySelectorAll('.org-celda').length;") == "1"; }));
  ASSERT_EQ(js(vista, R"(const grid = document.querySelector(".organizador");
    grid.focus();
    for (const key of ["Home", " ", "r"]) {
      grid.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      await new Promise((r) => requestAnimationFrame(r));
    }
    return true;)"),
            "true");
  ASSERT_EQ(js(vista, cinta("Inicio")), "true");
  ASSERT_EQ(js(vista, "return window.kiv.__evento(\"kiv:soltar\", { paths: [" + nlohmann::json(b).dump() + "] });"),
            "1");
  ASSERT_TRUE(esperar([&] { return js(vista, "return document.querySelectorAll('.visor .pagina').length;") == "4"; }));
  // Page 3 of b, typed into the page box.
  ASSERT_EQ(js(vista, R"(const campo = document.querySelector(".campo-pagina");
    campo.value = "3";
    campo.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    while (sessionStorage.getItem("kiv-pdf.sesion")?.includes('"pagina":2') !== true) await new Promise(r => setTimeout(r, 20));
    return true;)"),
            "true");
  const std::string tabs = nlohmann::json(a + "|*" + b).dump();
  ASSERT_EQ(js(vista, kPestanas), tabs);

  for (pid_t pid : procesos_web()) ::kill(pid, SIGKILL);
  ASSERT_TRUE(esperar([&] {
    return js(vista, kPestanas) == tabs &&
           js(vista, "return document.querySelector('.campo-pagina')?.value;") == "\"3\"";
  })) << js(vista, kPestanas);
  const std::string aviso = js(vista, "return document.querySelector('.aviso')?.textContent ?? '';");
  EXPECT_NE(aviso.find("terminó de forma inesperada"), std::string::npos) << aviso;
  EXPECT_NE(
      aviso.find("Se perdieron los cambios sin guardar de: " + std::filesystem::path(a).filename().string() + "."),
      std::string::npos)
      << aviso;
  // The documents the dead page had open were closed; the page that came back opened its own.
  EXPECT_EQ(js(vista, "return document.querySelectorAll('.visor .pagina').length;"), "4");
  std::filesystem::remove(a);
  std::filesystem::remove(b);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
