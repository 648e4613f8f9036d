// The program's entry and its start-up, in order: the single-instance guard (a later launch hands
// over and ends here), the managed state, the dispatcher, the schemes, window "main", the exit
// requests, the hand-overs of later launches, the event loop.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comandos/rutas_pdf.hpp"
#include "main/configuracion.hpp"
#include "main/despachar_comando.hpp"
#include "main/estado.hpp"
#include "main/instancia_unica.hpp"
#include "shell/aplicacion.hpp"
#include "shell/programa.hpp"
#include "shell/salida.hpp"
#include "shell/ventana.hpp"
#include "shell/vista.hpp"

namespace kiv_pdf::main {

namespace {

[[noreturn]] void fatal(const std::string& mensaje) {
  std::fprintf(stderr, "%s\n", mensaje.c_str());
  std::exit(101);
}

// Empty when it cannot be read.
std::string directorio_de_trabajo() {
  std::vector<char> bufer(4096);
  while (::getcwd(bufer.data(), bufer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    bufer.resize(bufer.size() * 2);
  }
  return bufer.data();
}

// The launcher's startup notification, which lets the running window come forward for this launch.
std::string id_de_inicio() {
  for (const char* variable : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
    if (const char* valor = std::getenv(variable)) return valor;
  }
  return {};
}

GtkWindow* g_ventana = nullptr;

}  // namespace

int main(int argc, char** argv) {
  char** argumentos = argv;
  const std::vector<std::string> lista(argv, argv + argc);
  const std::string directorio = directorio_de_trabajo();

  // Without a folder fit for the guard the program runs on its own.
  InstanciaUnica* instancia = nullptr;
  if (const auto carpeta = carpeta_instancia()) {
    instancia = new InstanciaUnica(*carpeta, configuracion::kIdentificador);
    if (instancia->papel() == InstanciaUnica::Papel::Segunda) {
      // Whether or not the first one took it, this launch ends here, before any window.
      instancia->entregar({lista, directorio, id_de_inicio()});
      return 0;
    }
  }

  if (auto listo = shell::iniciar(argc, argv); !listo) fatal("no se pudo iniciar Kiv PDF: " + listo.error());

  // Lives as long as the process: pool threads and the engine may answer until its very end.
  static auto* app =
      new Aplicacion(comandos::rutas_pdf_de_argumentos(lista, directorio), carpeta_producto(), shell::eventos());

  bool reiniciar = false;
  const auto principal = shell::crear_ventana_principal(
      [](puente::Llamada& llamada) { return despachar_comando(*app, llamada); },
      [&reiniciar] {
        // The program's own exit: the guard does not hold it.
        reiniciar = true;
        shell::salir();
      },
      [] { return shell::retener_cierre(*app); });
  g_ventana = principal.ventana;
  g_signal_connect(principal.ventana, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { g_ventana = nullptr; }),
                   nullptr);
  shell::registrar_kivpdf(*app);
  shell::conectar_atajo_salida(principal.ventana, [] { shell::pedir_salida(*app); });
  shell::conectar_senales_salida([] { shell::pedir_salida(*app); });
  if (instancia != nullptr && instancia->papel() == InstanciaUnica::Papel::Primera)
    shell::servir_otras_instancias(*app, *instancia, [] { return g_ventana; });

  shell::ejecutar();
  if (reiniciar) {
    execv("/proc/self/exe", argumentos);
    fatal("no se pudo reiniciar Kiv PDF");
  }
  return 0;
}

}  // namespace kiv_pdf::main

int main(int argc, char** argv) { return kiv_pdf::main::main(argc, argv); }
