#pragma once
// Bringing window "main" forward when a second launch hands its files over.

#include <gtk/gtk.h>

#include <string>

namespace kiv_pdf::shell {

// Restores the window when it is minimised, shows it and gives it the focus on top. `inicio` is
// the later launch's startup notification id: with it the window manager lets the window come
// forward, as that launch was the user's latest action.
void traer_al_frente(GtkWindow* ventana, const std::string& inicio);

}  // namespace kiv_pdf::shell
