/*
 * Passes kivpdf requests to a handler set by the program and finishes them on the main thread.
 * atender splits the address, refuses what does not come from the app page, and otherwise gives
 * the handler a closure for the answer, which en_principal carries to terminar. Until
 * atender_kivpdf_con has set a handler, requests are answered as prohibited.
 */
#include "shell/esquema_kivpdf.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/cola_principal.hpp"
#include "shell/politica.hpp"
#include "shell/vista.hpp"

namespace kiv_pdf::shell {

namespace {

constexpr char kEsquema[] = "kivpdf";

AtencionKivpdf& atencion() {
  // Not destroyed at exit, so the handler stays usable until the process ends.
  static auto* a = new AtencionKivpdf;
  return *a;
}

void terminar(WebKitURISchemeRequest* peticion, const protocolo::Respuesta& r) {
  const gsize largo = r.cuerpo.size();
  // Copies the body, because r goes away with its job while WebKit may still be reading the
  // stream.
  GBytes* bytes = g_bytes_new(r.cuerpo.data(), largo);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* respuesta = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
  webkit_uri_scheme_response_set_status(respuesta, r.estado, soup_status_get_phrase(r.estado));
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [nombre, valor] : r.cabeceras) {
    // The type is set on the response and also kept as a header, since the headers given replace
    // the response's own.
    if (nombre == "Content-Type") webkit_uri_scheme_response_set_content_type(respuesta, valor.c_str());
    soup_message_headers_append(cabeceras, nombre.c_str(), valor.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
  g_object_unref(respuesta);
  g_object_unref(flujo);
  g_bytes_unref(bytes);
}

// Only the app page of one of this shell's views is answered.
bool de_la_pagina_app(WebKitURISchemeRequest* peticion) {
  WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(peticion);
  if (vista == nullptr || !es_vista_propia(vista)) return false;
  // The address of the page that asks, not the requested one; null before a page is loaded, which
  // reads as empty and is refused.
  const char* pagina = webkit_web_view_get_uri(vista);
  const std::string_view uri = pagina != nullptr ? pagina : "";
  return uri.starts_with(kOrigenApp) && uri.substr(kOrigenApp.size()).starts_with('/');
}

void atender(WebKitURISchemeRequest* peticion, gpointer) {
  auto direccion = protocolo::partir_direccion(webkit_uri_scheme_request_get_uri(peticion));
  if (!de_la_pagina_app(peticion) || !direccion || !atencion()) {
    terminar(peticion, protocolo::prohibida());
    return;
  }
  // Keeps the request alive until its answer. The handler must call the closure exactly once: that
  // job finishes the request and gives the reference back.
  g_object_ref(peticion);
  atencion()(std::move(*direccion), [peticion](protocolo::Respuesta r) {
    en_principal([peticion, r = std::move(r)] {
      terminar(peticion, r);
      g_object_unref(peticion);
    });
  });
}

}  // namespace

void atender_kivpdf_con(AtencionKivpdf a) { atencion() = std::move(a); }

void registrar_esquema_kivpdf(WebKitWebContext* contexto) {
  webkit_web_context_register_uri_scheme(contexto, kEsquema, atender, nullptr, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, kEsquema);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, kEsquema);
}

}  // namespace kiv_pdf::shell
