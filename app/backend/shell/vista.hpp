#pragma once
// The web views of the shell: each with its own content manager, the bridge's page script and
// message handler, and the navigation lock.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "puente/llamada.hpp"

namespace kiv_pdf::shell {

// Hands a command call of the page to the program; false when the name is no command.
using Despacho = std::function<bool(puente::Llamada&)>;

// Told, on the main thread, of a page that is gone (another page replaced it, after its web
// process died for instance), by the number its calls carried as `puente::Llamada::pagina`.
using PaginaPerdida = std::function<void(std::uint64_t pagina)>;

// Serves a `shell:` call of the page (the shell's facilities, which stand above the views).
using Facilidad = std::function<void(const std::string& nombre, const nlohmann::json& args, puente::Respuesta)>;

// A view for the window labelled `etiqueta`. `facilidad` serves the page's `shell:` calls; a view
// without one refuses them.
WebKitWebView* crear_vista(WebKitWebContext* contexto, std::string etiqueta, Despacho despacho,
                           PaginaPerdida pagina_perdida, Facilidad facilidad);

// True for a view made by crear_vista and not yet destroyed.
bool es_vista_propia(WebKitWebView* vista);

// Sends an event to every page of the shell: `datos_json` is compact JSON text. Safe from any thread.
void emitir_evento(std::string_view evento, std::string datos_json);

// The events of the back end, delivered by emitir_evento.
puente::Eventos& eventos();

}  // namespace kiv_pdf::shell
