#pragma once
// The shell's facilities that the page calls as `shell:…`: dialogs, the opener, process restart,
// the application's name and version, the window and path helpers. Only these names exist.

#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "puente/llamada.hpp"

namespace kiv_pdf::shell {

struct Facilidades {
  GtkWindow* ventana = nullptr;    // parent of the dialogs, destroyed on request
  WebKitWebView* vista = nullptr;  // the window's view, which prints
  // Restarts the program; given the page's note of its tabs (empty for none) to hand to the new one.
  std::function<void(std::string nota)> reiniciar;
};

// True for a name of the allow-list.
bool facilidad_admitida(std::string_view nombre);

// Answers one `shell:` call; a name outside the allow-list, or a view without facilities, is refused.
void atender_facilidad(Facilidades* facilidades, const std::string& nombre, const nlohmann::json& args,
                       puente::Respuesta respuesta);

}  // namespace kiv_pdf::shell
