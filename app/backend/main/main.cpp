// The program's entry and its start-up, in order: the allocator, the single-instance guard, the managed
// state, the dispatcher, the schemes, window "main", the exit requests, the set-up, the event loop.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <glib-unix.h>

#include "arranque/asignador.hpp"
#include "comandos/despachar_comando.hpp"
#include "comandos/documentos.hpp"
#include "comandos/otra_instancia.hpp"
#include "comandos/salida.hpp"
#include "estado/estado.hpp"
#include "marco/retencion.hpp"
#include "protocolo/atender.hpp"
#include "shell/actualizador.hpp"
#include "shell/aplicacion.hpp"
#include "shell/automatizacion.hpp"
#include "shell/esquema_kivpdf.hpp"
#include "shell/impresion.hpp"
#include "shell/instancia_unica.hpp"
#include "shell/reinicio.hpp"
#include "shell/ventana.hpp"
#include "shell/vista.hpp"

namespace kiv_pdf::main {

namespace {

[[noreturn]] void fatal(const std::string& mensaje) {
  std::fprintf(stderr, "%s\n", mensaje.c_str());
  std::exit(101);
}

// Window "main" while it exists; null once it is gone.
GtkWindow* g_ventana = nullptr;

gboolean al_senal(gpointer) {
  if (g_ventana != nullptr) {
    shell::pedir_salida(g_ventana);
  } else {
    shell::salir();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  arranque::ajustar_asignador();
  char** argumentos = argv;
  // A restart's note of the tabs, out of the environment before anything starts a child.
  shell::reinicio::recoger_nota();
  const std::vector<std::string> lista(argv, argv + argc);
  static estado::Aplicacion* app = nullptr;

  // A termination request, an interrupt and the hang-up at the end of a session are the user's
  // exit requests; from here on they wait for the loop instead of ending the process at once.
  for (int senal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(senal, al_senal, nullptr);

  // A later launch hands over and ends before it opens the display or any window.
  const shell::Papel papel = shell::reclamar_instancia(lista, [](shell::Traspaso traspaso) {
    comandos::otra_instancia(*app, traspaso.argumentos, traspaso.carpeta);
    if (g_ventana != nullptr) shell::traer_al_frente(g_ventana);
  });
  if (papel == shell::Papel::Segunda) return 0;

  if (auto listo = shell::iniciar(argc, argv); !listo) fatal("no se pudo iniciar Kiv PDF: " + listo.error());

  // Lives as long as the process: pool threads and the engine may answer until its very end.
  app = new estado::Aplicacion(estado::Pendientes::desde_argumentos(lista).tomar(), estado::carpeta_producto(),
                               shell::eventos());
  app->dialogo_impresion = shell::impresion::dialogo_documento([] { return g_ventana; });
  // A window driven by its tests may have an edited copy's write held in the back end.
  if (const char* carpeta = std::getenv("KIV_PDF_RETENER_EDITAR");
      carpeta != nullptr && shell::automatizacion::permitida())
    marco::retencion::fijar(carpeta);

  shell::atender_kivpdf_con([](protocolo::Direccion direccion, shell::Entrega entregar) {
    protocolo::atender_protocolo(*app, std::move(direccion), std::move(entregar));
  });
  bool reiniciar = false;
  bool con_nota = false;
  const shell::VentanaPrincipal principal = shell::crear_ventana_principal(
      [](puente::Llamada& llamada) { return comandos::despachar_comando(*app, llamada); },
      [](std::uint64_t pagina) { comandos::cerrar_documentos_de_pagina(*app, pagina); },
      // A restart is the program's own exit: never held back.
      [&reiniciar, &con_nota](std::string nota) {
        reiniciar = true;
        con_nota = shell::reinicio::dejar_nota(nota);
        shell::salir();
      },
      [] { return comandos::al_pedir_salida(*app, std::nullopt); });
  g_ventana = principal.ventana;
  g_object_add_weak_pointer(G_OBJECT(g_ventana), reinterpret_cast<gpointer*>(&g_ventana));

  shell::ejecutar();
  if (reiniciar) {
    // The page's note brings back every tab at its page, those of the command line among them (unless
    // closed); without a note the program takes its arguments again. After an update the new program
    // starts.
    char* solo_programa[] = {argumentos[0], nullptr};
    char** nuevos = con_nota ? solo_programa : argumentos;
    if (const auto nuevo = shell::actualizador::programa_instalado()) execv(nuevo->c_str(), nuevos);
    // The program's own file by its name: a process started from "/proc/self/exe" is named "exe", and
    // `pgrep kiv-pdf` would no longer find it. That link itself is left for a file gone meanwhile.
    std::error_code fallo;
    const std::filesystem::path propio = std::filesystem::read_symlink("/proc/self/exe", fallo);
    if (!fallo) execv(propio.c_str(), nuevos);
    execv("/proc/self/exe", nuevos);
    fatal("no se pudo reiniciar Kiv PDF");
  }
  return 0;
}

}  // namespace kiv_pdf::main

int main(int argc, char** argv) { return kiv_pdf::main::main(argc, argv); }
