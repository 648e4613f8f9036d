/*
 * Binds the application object to callbacks of the shell. They hold it by reference, so it has to
 * outlive them.
 */
#include "shell/programa.hpp"

#include "main/al_evento.hpp"
#include "main/otra_instancia.hpp"
#include "protocolo/tarea_peticion.hpp"
#include "shell/aplicacion.hpp"
#include "shell/cola_principal.hpp"
#include "shell/esquema_kivpdf.hpp"
#include "shell/frente.hpp"
#include "shell/ventana.hpp"

namespace kiv_pdf::shell {

void registrar_kivpdf(main::Aplicacion& app) {
  registrar_esquema_kivpdf(contexto_web(), app.pool,
                           [&app](std::string_view uri) { return protocolo::tarea_peticion(app, uri); });
}

void pedir_salida(main::Aplicacion& app) {
  if (main::al_evento(app, {}) == main::Salida::Procede) salir();
}

bool retener_cierre(main::Aplicacion& app) { return main::al_evento(app, {}) == main::Salida::Retenida; }

bool servir_otras_instancias(main::Aplicacion& app, main::InstanciaUnica& instancia,
                             std::function<GtkWindow*()> ventana) {
  // The listener only queues the work, and the queued job touches GTK on the main thread. ventana
  // is copied into each job, as further launches need it again.
  return instancia.escuchar([&app, ventana = std::move(ventana)](main::Entrega entrega) {
    en_principal([&app, ventana, entrega = std::move(entrega)] {
      main::otra_instancia(app, entrega, [&ventana](const std::string& inicio) {
        // Asked when the job runs, since the window may have gone while it waited.
        if (GtkWindow* v = ventana()) traer_al_frente(v, inicio);
      });
    });
  });
}

}  // namespace kiv_pdf::shell
