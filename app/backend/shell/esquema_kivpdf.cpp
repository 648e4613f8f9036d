#include "shell/esquema_kivpdf.hpp"

#include <libsoup/soup.h>

#include <string>

#include "shell/cola_principal.hpp"
#include "shell/politica.hpp"
#include "shell/vista.hpp"

namespace kiv_pdf::shell {

namespace {

struct Esquema {
  tareas::Pool& pool;
  ResponderKivpdf responder;
};

// On the main thread, where WebKit's objects live.
void terminar(WebKitURISchemeRequest* peticion, const protocolo::Respuesta& r) {
  const gsize largo = r.cuerpo.size();
  GBytes* bytes = g_bytes_new(r.cuerpo.data(), largo);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* respuesta = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
  webkit_uri_scheme_response_set_status(respuesta, r.estado, soup_status_get_phrase(r.estado));
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [clave, valor] : r.cabeceras) {
    if (clave == "Content-Type") webkit_uri_scheme_response_set_content_type(respuesta, valor.c_str());
    soup_message_headers_append(cabeceras, clave.c_str(), valor.c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
  g_object_unref(respuesta);
  g_object_unref(flujo);
  g_bytes_unref(bytes);
}

bool de_la_pagina_app(WebKitURISchemeRequest* peticion) {
  WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(peticion);
  if (vista == nullptr || !es_vista_propia(vista)) return false;
  const char* pagina = webkit_web_view_get_uri(vista);
  return pagina != nullptr && es_pagina_app(pagina);
}

void atender(WebKitURISchemeRequest* peticion, gpointer datos) {
  if (!de_la_pagina_app(peticion)) {
    terminar(peticion, protocolo::texto(403, "solo para la página de Kiv PDF"));
    return;
  }
  auto* esquema = static_cast<Esquema*>(datos);
  // The whole address, fragment included and nothing decoded: the router splits it itself.
  std::string uri = webkit_uri_scheme_request_get_uri(peticion);
  g_object_ref(peticion);
  esquema->pool.lanzar([esquema, peticion, uri = std::move(uri)] {
    protocolo::Respuesta respuesta = esquema->responder(uri);
    en_principal([peticion, respuesta = std::move(respuesta)] {
      terminar(peticion, respuesta);
      g_object_unref(peticion);
    });
  });
}

}  // namespace

void registrar_esquema_kivpdf(WebKitWebContext* contexto, tareas::Pool& pool, ResponderKivpdf responder) {
  // Lives as long as the context, which is the process's.
  auto* esquema = new Esquema{pool, std::move(responder)};
  webkit_web_context_register_uri_scheme(contexto, "kivpdf", atender, esquema, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto), "kivpdf");
}

}  // namespace kiv_pdf::shell
