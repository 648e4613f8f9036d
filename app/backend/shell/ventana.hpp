#pragma once
// Window "main": its size and title, its web view on the app page, its close request and the
// files dropped on it.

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

// Creates and shows window "main", its view loading the app page. `reiniciar` serves the page's
// restart request; the window's end ends the event loop. `retener_cierre`, when given, is asked
// first on each close request and keeps the window open when it answers true.
VentanaPrincipal crear_ventana_principal(Despacho despacho, std::function<void()> reiniciar,
                                        std::function<bool()> retener_cierre = {});

}  // namespace kiv_pdf::shell
