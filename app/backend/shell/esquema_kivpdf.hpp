#pragma once
// The kivpdf scheme on WebKit: requests of the app page's view go to the program's handler, which
// answers later from any thread; the answer is finished on the main thread.

#include <webkit2/webkit2.h>

#include <functional>

#include "protocolo/direccion.hpp"
#include "protocolo/responder.hpp"

namespace kiv_pdf::shell {

using Entrega = std::move_only_function<void(protocolo::Respuesta)>;
using AtencionKivpdf = std::function<void(protocolo::Direccion, Entrega)>;

// Set before the first window: the handler of every request.
void atender_kivpdf_con(AtencionKivpdf atencion);

// Registers the scheme on `contexto` as secure and CORS-enabled.
void registrar_esquema_kivpdf(WebKitWebContext* contexto);

}  // namespace kiv_pdf::shell
