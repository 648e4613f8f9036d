#pragma once
// The window tests' world: one window "main" on the real page, the real dispatcher, and helpers
// that run the event loop until something has happened.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "main/estado.hpp"
#include "shell/ventana.hpp"

namespace kiv_pdf::pruebas {

struct Entorno {
  main::Aplicacion* app;
  shell::VentanaPrincipal principal;
  std::string artefactos;
};

Entorno& entorno();

// The dispatcher of the tests: the real one, and "prueba_avance", which answers from the pool after
// an event and three progress records, or rejects with an error object when asked to fail.
bool despacho_de_prueba(main::Aplicacion& app, puente::Llamada& llamada);

// Runs the event loop until `listo` holds; false when it still does not after a generous bound,
// which only a hung test reaches.
bool esperar(const std::function<bool()>& listo);

// Runs `cuerpo` as an async function in the view's page and gives its result as JSON text, or
// "error: …" when it threw.
std::string js(WebKitWebView* vista, const std::string& cuerpo);

// Waits until the view shows the app page and its module script has run.
void esperar_pagina(WebKitWebView* vista);

// A one-page PDF of `ancho` x `alto` points without a cross-reference table, which MuPDF rebuilds.
void escribir_pdf(const std::string& ruta, int ancho, int alto);

}  // namespace kiv_pdf::pruebas
