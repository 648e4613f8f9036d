// A restart of the program for another language brings back every tab at its page. The restart
// itself is the test's: the shell hands the page's note to the next process as the program does, and
// the view loads the page anew, with nothing of the page before in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/reinicio.hpp"
#include "tests-ventana/entorno.hpp"

namespace kiv_pdf::pruebas {
namespace {

namespace fs = std::filesystem;

WebKitWebView* vista() { return entorno().principal.vista; }

// Letter pages, each taller than the view, so the page a tab shows is the page it jumped to.
std::string pdf_de(int paginas) {
  std::string kids, objetos;
  for (int i = 0; i < paginas; ++i) {
    const std::string n = std::to_string(3 + i);
    kids += n + " 0 R ";
    objetos += n + " 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]>> endobj\n";
  }
  return "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [" + kids +
         "] /Count " + std::to_string(paginas) + ">> endobj\n" + objetos + "trailer <</Root 1 0 R>>\n%%EOF\n";
}

// The page's helpers: its document tabs, and a jump of the tab of `ruta` to page `n` (from 1) as the
// page box does it.
constexpr char kAyudas[] = R"(
    const espera = () => new Promise(r => setTimeout(r, 10));
    const pestanas = () => [...document.querySelectorAll('.pestanas [role=tab]:not(.pestana-inicio)')];
    const activa = () => pestanas().find((p) => p.getAttribute("aria-selected") === "true");
    const campo = () => document.querySelector(".campo-pagina");
    async function mostrar(ruta) {
      while (activa()?.title !== ruta) {
        pestanas().find((p) => p.title === ruta)?.click();
        await espera();
      }
      while (!campo()) await espera();
      return campo().value;
    }
    async function irA(ruta, n) {
      await mostrar(ruta);
      campo().value = String(n);
      campo().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      while (campo().value !== String(n)) await espera();
    }
)";

TEST(Reinicio, ALanguageRestartOpensEveryTabAgainAtItsPage) {
  esperar_pagina(vista());
  char plantilla[] = "/tmp/kiv-reinicio-XXXXXX";
  const fs::path carpeta = mkdtemp(plantilla);
  const std::string a = (carpeta / "largo.pdf").string();
  const std::string b = (carpeta / "corto.pdf").string();
  std::ofstream(a, std::ios::binary) << pdf_de(6);
  std::ofstream(b, std::ios::binary) << pdf_de(3);
  const std::string idioma = js(vista(), R"(return localStorage.getItem("kiv-pdf.idioma");)");
  reinicios().clear();

  // Two tabs, the first at page 5, the second at page 2 and active; then Idioma › the other language ›
  // "Reiniciar ahora".
  ASSERT_EQ(js(vista(), "const [a, b] = " + nlohmann::json::array({a, b}).dump() + ";" + kAyudas + R"(
    while (window.kiv.__evento("kiv:soltar", { paths: [a, b] }) === 0) await espera();
    while (pestanas().length < 2) await espera();
    await irA(a, 5);
    await irA(b, 2);
    const otro = document.documentElement.lang === "en" ? "idiomaEs" : "idiomaEn";
    window.kiv.__evento("kiv:menu", { id: otro });
    let reiniciar;
    while (!(reiniciar = document.querySelector(".dialogo .botones .principal"))) await espera();
    reiniciar.click();
    return true;)"),
            "true");
  ASSERT_TRUE(esperar([] { return !reinicios().empty(); }));

  ASSERT_TRUE(shell::reinicio::dejar_nota(reinicios().front()));
  shell::reinicio::recoger_nota();
  pagina_nueva(vista());
  const nlohmann::json vuelta = nlohmann::json::parse(js(vista(), std::string(kAyudas) + R"(
    while (pestanas().length < 2 || !activa() || !campo()) await espera();
    const orden = pestanas().map((p) => p.title);
    const activaAlVolver = activa().title;
    const paginaActiva = campo().value;
    return { orden, activaAlVolver, paginaActiva, paginaDelOtro: await mostrar(orden[0]) };)"));
  EXPECT_EQ(vuelta,
            (nlohmann::json{{"orden", {a, b}}, {"activaAlVolver", b}, {"paginaActiva", "2"}, {"paginaDelOtro", "5"}}));
  // A note is handed to one page only.
  EXPECT_EQ(js(vista(), R"(return await window.kiv.invoke("shell:proceso.pestanas");)"), "null");

  // The language of the tests that follow, and no tabs.
  ASSERT_EQ(js(vista(), "const antes = " + idioma + R"(;
    if (antes === null) localStorage.removeItem("kiv-pdf.idioma"); else localStorage.setItem("kiv-pdf.idioma", antes);
    return true;)"),
            "true");
  pagina_nueva(vista());
  fs::remove_all(carpeta);
}

}  // namespace
}  // namespace kiv_pdf::pruebas
