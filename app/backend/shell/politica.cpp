/*
 * Sorts an address into load, hand to the opener or refuse, from its text and a few flags; the app
 * page is tested before the opener's prefixes.
 */
#include "shell/politica.hpp"

namespace kiv_pdf::shell {

bool es_pagina_app(std::string_view uri) {
  if (!uri.starts_with(kPaginaApp)) return false;
  const std::string_view resto = uri.substr(kPaginaApp.size());
  return resto.empty() || resto.front() == '?' || resto.front() == '#';
}

bool abridor_admite(std::string_view url) {
  for (std::string_view prefijo : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.starts_with(prefijo)) return true;
  }
  return false;
}

Destino decidir(const Navegacion& n) {
  // A reload or new window skips this step, so even the app page is refused then.
  if (!n.ventana_nueva && !n.recarga_o_historial) {
    // The page's own empty frames (srcdoc, about:blank) never leave the page.
    if (es_pagina_app(n.uri) || n.uri == "about:blank" || n.uri == "about:srcdoc") return Destino::Permitir;
  }
  if (n.del_usuario && abridor_admite(n.uri)) return Destino::Abridor;
  return Destino::Negar;
}

}  // namespace kiv_pdf::shell
