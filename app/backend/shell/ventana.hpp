#pragma once
// Window "main": its size and title, its web view on the app page, its close and exit requests
// and the files dropped on it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/vista.hpp"

namespace kiv_pdf::shell {

// The web context of every view: persistent per-user data (the page's local storage survives a
// restart) and the app scheme.
WebKitWebContext* contexto_web();

struct VentanaPrincipal {
  GtkWindow* ventana;
  WebKitWebView* vista;
};

// Creates and shows window "main", its view loading the app page. `pagina_perdida` hears of each
// page of the view that is gone. `reiniciar` serves the page's restart request, given the page's
// note of its tabs for the process it starts (empty for none); the window's end ends the event loop.
// `retener_salida` is the exit guard, asked on each exit request of the user (close button, Ctrl+Q,
// pedir_salida): true holds the exit back.
VentanaPrincipal crear_ventana_principal(Despacho despacho, PaginaPerdida pagina_perdida,
                                         std::function<void(std::string nota)> reiniciar,
                                         std::function<bool()> retener_salida);

// An exit request without a code (Ctrl+Q, a termination signal, the end of the session): unless
// the guard holds it back, the window goes and the loop with it.
void pedir_salida(GtkWindow* ventana);

// Restores the window if minimised, shows it and gives it the focus.
void traer_al_frente(GtkWindow* ventana);

}  // namespace kiv_pdf::shell
