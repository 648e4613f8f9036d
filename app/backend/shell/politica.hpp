#pragma once
// What the window lets its page do: which page it shows, where it may navigate, what the opener
// opens. Plain decisions, free of GTK, so they are tested on their own.

#include <string_view>

namespace kiv_pdf::shell {

// The scheme that serves the interface's embedded files, and the page itself.
inline constexpr std::string_view kEsquemaApp = "kivapp";
inline constexpr std::string_view kOrigenApp = "kivapp://localhost";
inline constexpr std::string_view kPaginaApp = "kivapp://localhost/index.html";

// True for the app page, with or without a query or fragment.
bool es_pagina_app(std::string_view uri);

// True for the addresses the opener hands to the system: mailto:, tel:, http:// and https://.
bool abridor_admite(std::string_view url);

enum class Destino {
  Permitir,  // the web view loads it
  Abridor,   // the system's handler opens it; the web view stays
  Negar,
};

struct Navegacion {
  std::string_view uri;
  bool ventana_nueva = false;  // the page asked for a new window (target _blank, window.open)
  bool del_usuario = false;    // a click or key press of the user started it
  bool recarga_o_historial = false;
};

// The window never leaves its page: only a load of the app page is allowed; links that the user
// follows to the web, mail or phone go to the opener; everything else is refused.
Destino decidir(const Navegacion& navegacion);

}  // namespace kiv_pdf::shell
