/*
 * Lets a WebDriver session drive an existing view when the environment permits it. preparar hooks
 * the context, al_empezar then sets up each session that starts, and al_pedir_vista hands out the
 * view that entregar stored in g_principal.
 */
#include "shell/automatizacion.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "configuracion/configuracion.hpp"

namespace kiv_pdf::shell::automatizacion {

namespace {

WebKitWebView* g_principal = nullptr;

// Gives the stored view and creates none; before entregar has run that is null.
WebKitWebView* al_pedir_vista(WebKitAutomationSession*, gpointer) { return g_principal; }

void al_empezar(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(configuracion::kNombre).c_str());
  webkit_automation_session_set_application_info(sesion, info);
  webkit_application_info_unref(info);
  g_signal_connect(sesion, "create-web-view", G_CALLBACK(al_pedir_vista), nullptr);
}

}  // namespace

bool permitida() {
  // Read once per process: later changes to the variable have no effect.
  static const bool si = [] {
    const char* valor = std::getenv("KIV_PDF_AUTOMATIZACION");
    return valor != nullptr && std::string_view(valor) == "1";
  }();
  return si;
}

void preparar(WebKitWebContext* contexto) {
  if (!permitida()) return;
  webkit_web_context_set_automation_allowed(contexto, TRUE);
  g_signal_connect(contexto, "automation-started", G_CALLBACK(al_empezar), nullptr);
}

void entregar(WebKitWebView* principal) {
  if (permitida()) g_principal = principal;
}

}  // namespace kiv_pdf::shell::automatizacion
