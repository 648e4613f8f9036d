/*
 * Answers requests of the app scheme from the embedded files. registrar_esquema_app binds atender
 * to the context; atender checks the asking view and the address, reads the file through
 * activos::leer, and responder sends status, headers and bytes back within the same call. Refusals
 * and missing files take the same path with an empty body, so they carry the policy header too.
 */
#include "shell/esquema_app.hpp"

#include "activos/activos.hpp"
#include "configuracion/configuracion.hpp"
#include "shell/politica.hpp"
#include "shell/vista.hpp"

#include <libsoup/soup.h>

#include <string>

namespace kiv_pdf::shell {

namespace {

void responder(WebKitURISchemeRequest* peticion, int estado, const char* razon, std::string cuerpo,
               std::string_view tipo) {
  const gsize largo = cuerpo.size();
  // The stream may be read after this call, so it gets a copy of the body; an empty body gives
  // null with length 0, which GBytes accepts.
  GBytes* bytes = g_bytes_new_take(g_memdup2(cuerpo.data(), largo), largo);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* respuesta = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
  webkit_uri_scheme_response_set_status(respuesta, static_cast<guint>(estado), razon);
  // tipo is a view that need not end in NUL, which the C calls require.
  const std::string tipo_texto(tipo);
  webkit_uri_scheme_response_set_content_type(respuesta, tipo_texto.c_str());
  // Headers given replace the response's own, the content type included.
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Content-Type", tipo_texto.c_str());
  soup_message_headers_append(cabeceras, "Content-Security-Policy", std::string(configuracion::kPolitica).c_str());
  soup_message_headers_append(cabeceras, "X-Content-Type-Options", "nosniff");
  // Takes ownership of cabeceras, which is why it is not released with the other objects below.
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
  g_object_unref(respuesta);
  g_object_unref(flujo);
  g_bytes_unref(bytes);
}

void atender(WebKitURISchemeRequest* peticion, gpointer) {
  WebKitWebView* vista = webkit_uri_scheme_request_get_web_view(peticion);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(peticion);
  // The origin is kivapp://localhost; any other host is another origin and gets nothing.
  const bool origen_app = uri.starts_with(kOrigenApp) && uri.substr(kOrigenApp.size()).starts_with('/');
  if (vista == nullptr || !es_vista_propia(vista) || !origen_app) {
    responder(peticion, 403, "Forbidden", {}, "text/plain");
    return;
  }
  const char* ruta = webkit_uri_scheme_request_get_path(peticion);
  auto bytes = activos::leer(ruta != nullptr ? ruta : "");
  if (!bytes) {
    responder(peticion, 404, "Not Found", {}, "text/plain");
    return;
  }
  responder(peticion, 200, "OK", std::move(*bytes), activos::tipo_contenido(ruta));
}

}  // namespace

void registrar_esquema_app(WebKitWebContext* contexto) {
  const std::string esquema(kEsquemaApp);
  webkit_web_context_register_uri_scheme(contexto, esquema.c_str(), atender, nullptr, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, esquema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, esquema.c_str());
}

}  // namespace kiv_pdf::shell
