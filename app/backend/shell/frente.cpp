/*
 * Un-minimises and shows a window before presenting it, handing over a startup id if given.
 */
#include "shell/frente.hpp"

namespace kiv_pdf::shell {

void traer_al_frente(GtkWindow* ventana, const std::string& inicio) {
  gtk_window_deiconify(ventana);
  gtk_widget_show(GTK_WIDGET(ventana));
  if (!inicio.empty()) gtk_window_set_startup_id(ventana, inicio.c_str());
  gtk_window_present(ventana);
}

}  // namespace kiv_pdf::shell
