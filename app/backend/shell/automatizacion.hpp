#pragma once
// Test runs only: with KIV_PDF_AUTOMATIZACION=1 in the environment, WebKit's WebDriver
// (WebKitWebDriver, which starts the program with WEBKIT_INSPECTOR_SERVER set) may drive window
// "main". Without that setting nothing here has any effect.

#include <webkit2/webkit2.h>

namespace kiv_pdf::shell::automatizacion {

bool permitida();

// Allows automation on the context, when permitted.
void preparar(WebKitWebContext* contexto);

// The view that the driver's sessions are given as their browsing context.
void entregar(WebKitWebView* principal);

}  // namespace kiv_pdf::shell::automatizacion
