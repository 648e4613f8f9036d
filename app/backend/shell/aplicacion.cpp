/*
 * Names the process, connects GTK to the display and wraps its main loop; iniciar must succeed
 * before ejecutar, and salir ends the loop while it runs.
 */
#include "shell/aplicacion.hpp"

#include <gtk/gtk.h>

#include "configuracion/configuracion.hpp"

namespace kiv_pdf::shell {

std::expected<void, std::string> iniciar(int& argc, char**& argv) {
  g_set_prgname(std::string(configuracion::kIdentificador).c_str());
  g_set_application_name(std::string(configuracion::kNombre).c_str());
  if (!gtk_init_check(&argc, &argv)) return std::unexpected("no se puede abrir la pantalla");
  return {};
}

void ejecutar() { gtk_main(); }

void salir() { gtk_main_quit(); }

}  // namespace kiv_pdf::shell
