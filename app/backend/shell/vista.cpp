#include "shell/vista.hpp"

#include "kiv_pdf_core/json/analizar.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "shell/abridor.hpp"
#include "shell/automatizacion.hpp"
#include "shell/cola_principal.hpp"
#include "shell/politica.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern const char kScriptPagina[];

namespace kiv_pdf::shell {

namespace {

using json = nlohmann::json;

// The bridge of one view. Lives as long as the process: workers may still answer after the view
// has gone, and they find `vista` null then.
struct PuenteVista {
  std::string etiqueta;
  WebKitWebView* vista = nullptr;
  // The page shown now, numbered across all views from 1 (0 before the first), so progress meant
  // for a page never reaches the next and a page that is gone can be named.
  std::uint64_t pagina = 0;
  Despacho despacho;
  PaginaPerdida pagina_perdida;
  Facilidad facilidad;
};

// Main thread only.
std::vector<PuenteVista*>& puentes() {
  static auto* lista = new std::vector<PuenteVista*>;
  return *lista;
}

std::string_view uri_de(WebKitWebView* vista) {
  const char* uri = webkit_web_view_get_uri(vista);
  return uri != nullptr ? uri : "";
}

void evaluar(WebKitWebView* vista, const std::string& script) {
  webkit_web_view_evaluate_javascript(vista, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Runs `script` in the page that made a call, on the main thread; dropped once that page is gone.
void al_llamante(PuenteVista* p, std::uint64_t pagina, std::string script) {
  en_principal([p, pagina, script = std::move(script)] {
    if (p->vista == nullptr || p->pagina != pagina) return;
    evaluar(p->vista, script);
  });
}

// A refusal decided inside the message's own signal: answered in the message's reply, in the context
// WebKit gave the message and still holds. Nothing of the JavaScript engine is kept past the signal.
void rechazar_ahora(WebKitScriptMessageReply* reply, JSCValue* mensaje, const std::string& error) {
  const std::string texto = puente::sobre({false, kiv_pdf_core::json::texto_de(json(error))});
  JSCValue* valor = jsc_value_new_string(jsc_value_get_context(mensaje), texto.c_str());
  webkit_script_message_reply_return_value(reply, valor);
  g_object_unref(valor);
}

// An accepted call is answered as the page's `window.kiv.__respuesta(id, envelope text)`, the road of
// progress records, never through the message's reply: WebKit drops the context of a message's values
// once it has been idle for a while, and a reply value made in it later, or a reference to it released
// later, ends the process inside the JavaScript engine. The reply itself goes at once, empty.
puente::Respuesta respuesta_para(PuenteVista* p, std::uint64_t id) {
  return puente::Respuesta([p, pagina = p->pagina, id](puente::Desenlace desenlace) {
    const std::string texto = kiv_pdf_core::json::texto_de(json(puente::sobre(desenlace)));
    al_llamante(p, pagina, "window.kiv.__respuesta(" + std::to_string(id) + "," + texto + ")");
  });
}

puente::FuenteCanales canales_de(PuenteVista* p) {
  return [p, pagina = p->pagina](const json& nombre) -> std::expected<puente::Canal, std::string> {
    const auto campo = nombre.is_object() ? nombre.find("__kivCanal") : nombre.end();
    if (!nombre.is_object() || campo == nombre.end() || !campo->is_number_unsigned()) {
      return std::unexpected("expected a progress channel of the page");
    }
    const auto id = campo->get<std::uint64_t>();
    return puente::Canal([p, pagina, id](std::string registro) {
      al_llamante(p, pagina, "window.kiv.__avance(" + std::to_string(id) + "," + registro + ")");
    });
  };
}

// The message text {"nombre":…,"args":…} as a value tree, or why it is none; the text itself is
// wiped at once.
std::expected<json, std::string> leer_mensaje(JSCValue* valor) {
  if (!jsc_value_is_string(valor)) return std::unexpected("mensaje no válido");
  char* texto = jsc_value_to_string(valor);
  std::string copia(texto);
  explicit_bzero(texto, strlen(texto));
  g_free(texto);
  auto mensaje = kiv_pdf_core::json::analizar(copia);
  kiv_pdf_core::borrar(copia);
  if (!mensaje) return std::unexpected("mensaje no válido: " + mensaje.error().mensaje);
  return std::move(*mensaje);
}

// The call's number that the page script gave it, or none.
std::optional<std::uint64_t> numero_de(const json& mensaje) {
  const auto id = mensaje.find("id");
  if (id == mensaje.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply, gpointer datos) {
  auto* p = static_cast<PuenteVista*>(datos);
  // Only the app page of window "main" reaches the back end.
  if (p->vista == nullptr || p->etiqueta != "main" || !es_pagina_app(uri_de(p->vista))) {
    rechazar_ahora(reply, valor, "la llamada no viene de la página de la aplicación");
    return TRUE;
  }
  auto leido = leer_mensaje(valor);
  if (!leido) {
    rechazar_ahora(reply, valor, leido.error());
    return TRUE;
  }
  json& mensaje = *leido;
  const auto nombre = mensaje.is_object() ? mensaje.find("nombre") : mensaje.end();
  const auto id = mensaje.is_object() ? numero_de(mensaje) : std::nullopt;
  if (!mensaje.is_object() || nombre == mensaje.end() || !nombre->is_string() || !id) {
    kiv_pdf_core::json::borrar_textos(mensaje);
    rechazar_ahora(reply, valor, "mensaje no válido");
    return TRUE;
  }
  puente::Respuesta respuesta = respuesta_para(p, *id);
  std::string comando = nombre->get<std::string>();
  json args = mensaje.contains("args") ? std::move(mensaje["args"]) : json::object();
  if (comando.starts_with("shell:")) {
    if (p->facilidad) p->facilidad(comando, args, std::move(respuesta));
    else respuesta.rechazar(comando + " not allowed");
    kiv_pdf_core::json::borrar_textos(args);
    return TRUE;
  }
  puente::Llamada llamada(comando, std::move(args), p->etiqueta, std::move(respuesta), canales_de(p));
  llamada.pagina = p->pagina;
  if (!p->despacho(llamada)) llamada.respuesta.rechazar(puente::texto_no_encontrado(comando));
  return TRUE;
}

bool es_accion_fuera_de_pagina(WebKitContextMenuAction accion) {
  static constexpr std::array acciones{
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP,
      WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
      WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
      WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
  };
  return std::ranges::find(acciones, accion) != acciones.end();
}

// Reload, back and the items that open or save elsewhere would take the window off its page.
gboolean al_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    if (es_accion_fuera_de_pagina(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Separators left at either end or next to each other.
  bool previo_separador = true;
  items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    const bool separador = webkit_context_menu_item_is_separator(item);
    if (separador && (previo_separador || i->next == nullptr)) {
      webkit_context_menu_remove(menu, item);
    } else {
      previo_separador = separador;
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show would become a download.
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  WebKitNavigationAction* accion =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
  const WebKitNavigationType clase = webkit_navigation_action_get_navigation_type(accion);
  const Navegacion navegacion{
      .uri = uri != nullptr ? uri : "",
      .ventana_nueva = tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
      .del_usuario = webkit_navigation_action_is_user_gesture(accion) || clase == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
      .recarga_o_historial = clase == WEBKIT_NAVIGATION_TYPE_RELOAD || clase == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD,
  };
  switch (decidir(navegacion)) {
    case Destino::Permitir:
      webkit_policy_decision_use(decision);
      break;
    case Destino::Abridor:
      abrir_direccion(navegacion.uri, nullptr);
      webkit_policy_decision_ignore(decision);
      break;
    case Destino::Negar:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

void al_cargar(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
  if (evento != WEBKIT_LOAD_COMMITTED) return;
  static std::uint64_t ultima = 0;
  auto* p = static_cast<PuenteVista*>(datos);
  const std::uint64_t anterior = std::exchange(p->pagina, ++ultima);
  if (anterior != 0 && p->pagina_perdida) p->pagina_perdida(anterior);
}

// A dead web process leaves a blank view: the page starts again, and the one that died is
// reported gone when the new one replaces it. The new page finds the dead one's note of its tabs in the
// view's session storage, which outlives the process, and opens them again.
void al_terminar_proceso(WebKitWebView* vista, WebKitWebProcessTerminationReason razon, gpointer) {
  if (razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  webkit_web_view_load_uri(vista, std::string(kPaginaApp).c_str());
}

void al_destruir(GtkWidget*, gpointer datos) { static_cast<PuenteVista*>(datos)->vista = nullptr; }

WebKitUserContentManager* contenido_con_puente(PuenteVista* p) {
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  const std::string origen = std::string(kOrigenApp) + "/*";
  const char* const admitidos[] = {origen.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kScriptPagina, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, admitidos, nullptr);
  webkit_user_content_manager_add_script(contenido, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, "kiv", nullptr);
  g_signal_connect(contenido, "script-message-with-reply-received::kiv", G_CALLBACK(al_mensaje), p);
  return contenido;
}

WebKitSettings* ajustes_de_vista() {
  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(ajustes, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
  return ajustes;
}

class EventosShell final : public puente::Eventos {
public:
  void emitir(std::string_view evento, std::string datos_json) override {
    emitir_evento(evento, std::move(datos_json));
  }
};

}  // namespace

WebKitWebView* crear_vista(WebKitWebContext* contexto, std::string etiqueta, Despacho despacho,
                           PaginaPerdida pagina_perdida, Facilidad facilidad) {
  auto* p = new PuenteVista{std::move(etiqueta), nullptr, 0, std::move(despacho), std::move(pagina_perdida),
                            std::move(facilidad)};
  WebKitUserContentManager* contenido = contenido_con_puente(p);
  WebKitSettings* ajustes = ajustes_de_vista();
  auto* vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager",
                                             contenido, "settings", ajustes, "is-controlled-by-automation",
                                             automatizacion::permitida(), nullptr));
  g_object_unref(contenido);
  g_object_unref(ajustes);
  p->vista = vista;
  g_signal_connect(vista, "decide-policy", G_CALLBACK(al_decidir), p);
  g_signal_connect(vista, "context-menu", G_CALLBACK(al_menu), p);
  g_signal_connect(vista, "load-changed", G_CALLBACK(al_cargar), p);
  g_signal_connect(vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso), p);
  g_signal_connect(vista, "destroy", G_CALLBACK(al_destruir), p);
  puentes().push_back(p);
  return vista;
}

bool es_vista_propia(WebKitWebView* vista) {
  return std::ranges::any_of(puentes(), [vista](const PuenteVista* p) { return p->vista == vista; });
}

void emitir_evento(std::string_view evento, std::string datos_json) {
  en_principal([evento = json(std::string(evento)).dump(), datos = std::move(datos_json)] {
    const std::string script = "window.kiv&&window.kiv.__evento(" + evento + "," + datos + ")";
    for (PuenteVista* p : puentes()) {
      if (p->vista != nullptr && es_pagina_app(uri_de(p->vista))) evaluar(p->vista, script);
    }
  });
}

puente::Eventos& eventos() {
  static auto* e = new EventosShell;
  return *e;
}

}  // namespace kiv_pdf::shell
