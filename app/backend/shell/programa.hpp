#pragma once
// The program's own parts wired into the shell: the kivpdf scheme, the exit requests that the exit
// guard decides on, and the hand-overs of later launches.

#include <gtk/gtk.h>

#include <functional>

#include "main/estado.hpp"
#include "main/instancia_unica.hpp"

namespace kiv_pdf::shell {

// Once, before the page can ask for a picture.
void registrar_kivpdf(main::Aplicacion& app);

// Asks the exit guard; a request that proceeds ends the event loop.
void pedir_salida(main::Aplicacion& app);
// The window's close button asks the exit guard first: true keeps the window.
bool retener_cierre(main::Aplicacion& app);

// Hand-overs of later launches reach `main::otra_instancia` on the main thread; `ventana` gives
// window "main", or null once it is gone.
bool servir_otras_instancias(main::Aplicacion& app, main::InstanciaUnica& instancia,
                             std::function<GtkWindow*()> ventana);

}  // namespace kiv_pdf::shell
