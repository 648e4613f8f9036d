#pragma once
// The window tests' world: one window "main" on the real page, the real dispatcher, and helpers
// that run the event loop until something has happened.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "estado/estado.hpp"
#include "shell/ventana.hpp"

namespace kiv_pdf::pruebas {

// The events of the tests' application go to the pages as the program's do; each is noted, and
// those named in `retenidos` go no further, standing for a page that has not answered yet.
class EventosDePrueba final : public puente::Eventos {
public:
  void emitir(std::string_view evento, std::string datos) override;
  std::vector<std::pair<std::string, std::string>> vistos();
  void retener(const std::string& evento, bool si);

private:
  std::mutex cerrojo_;
  std::vector<std::pair<std::string, std::string>> vistos_;
  std::set<std::string> retenidos_;
};

struct Entorno {
  EventosDePrueba* eventos;
  estado::Aplicacion* app;
  shell::VentanaPrincipal principal;
  std::string artefactos;
};

Entorno& entorno();

// The dispatcher of the tests: the real one; "prueba_avance", which answers from the pool after an
// event and three progress records, or rejects with an error object when asked to fail; and
// "prueba_retener", which waits for the test.
bool despacho_de_prueba(estado::Aplicacion& app, puente::Llamada& llamada);

// Runs the event loop until `listo` holds; false when it still does not after a generous bound,
// which only a hung test reaches.
bool esperar(const std::function<bool()>& listo, int segundos = 60);

// Runs `cuerpo` as an async function in the view's page and gives its result as JSON text, or
// "error: …" when it threw.
std::string js(WebKitWebView* vista, const std::string& cuerpo, int segundos = 60);

// The calls of "prueba_retener" that wait, answered only by soltar_retenidas, each with `valor_json`.
std::size_t retenidas();
void soltar_retenidas(const std::string& valor_json);

// The notes of the tabs that the page's restart requests handed to the shell, in order.
std::vector<std::string>& reinicios();

// A PDF of one page of 200 by 100 points; MuPDF rebuilds the missing cross-reference table.
inline constexpr char kPdf[] =
    "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
    "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 100]>> endobj\n"
    "trailer <</Root 1 0 R>>\n%%EOF\n";

// Waits until the view shows the app page and its module script has run.
void esperar_pagina(WebKitWebView* vista);

// Loads the app page again as a page with nothing noted in the view: the tabs of the page before go,
// as after a restart of the program.
void pagina_nueva(WebKitWebView* vista);

}  // namespace kiv_pdf::pruebas
