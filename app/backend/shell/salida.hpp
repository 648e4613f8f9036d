#pragma once
// The user's requests to end the program besides the window's close button: Ctrl+Q in the window,
// and the signals SIGTERM (the session ends, or a stop is asked), SIGINT and SIGHUP (its terminal
// went away). None carries an exit code; the exit guard decides on each.

#include <gtk/gtk.h>

#include <functional>

namespace kiv_pdf::shell {

// `pedir` runs on the main thread for each Ctrl+Q in the window.
void conectar_atajo_salida(GtkWindow* ventana, std::function<void()> pedir);

// `pedir` runs on the main thread for each of the signals, from now on in this process.
void conectar_senales_salida(std::function<void()> pedir);

}  // namespace kiv_pdf::shell
