#pragma once
// The app scheme: serves the interface's embedded files to the window's page, with its policy.

#include <webkit2/webkit2.h>

namespace kiv_pdf::shell {

// Registers the scheme on `contexto` as secure and CORS-enabled (module scripts load with
// `crossorigin`). Only views of this shell get answers.
void registrar_esquema_app(WebKitWebContext* contexto);

}  // namespace kiv_pdf::shell
