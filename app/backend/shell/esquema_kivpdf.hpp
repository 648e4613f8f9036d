#pragma once
// The kivpdf scheme in the web views: page images, saved signatures and picture previews for the
// app page, answered from the blocking pool and finished on the main thread.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "protocolo/respuesta.hpp"
#include "tareas/pool.hpp"

namespace kiv_pdf::shell {

// Gives the answer to a whole kivpdf address; it may block, so it runs on the pool.
using ResponderKivpdf = std::function<protocolo::Respuesta(std::string_view uri)>;

// Registers the scheme on `contexto` as secure, like the app scheme that loads the page. Only
// requests of the app page in a view of this shell are answered by `responder`; any other gets 403.
void registrar_esquema_kivpdf(WebKitWebContext* contexto, tareas::Pool& pool, ResponderKivpdf responder);

}  // namespace kiv_pdf::shell
