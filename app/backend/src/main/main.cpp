// The program's entry and its start-up, in order: the managed state, the dispatcher, the schemes,
// window "main", the set-up, the event loop.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/atender_protocolo.hpp"
#include "main/despachar_comando.hpp"
#include "main/estado.hpp"
#include "shell/aplicacion.hpp"
#include "shell/esquema_kivpdf.hpp"
#include "shell/vista.hpp"
#include "shell/ventana.hpp"

namespace kiv_pdf::main {

namespace {

[[noreturn]] void fatal(const std::string& mensaje) {
  std::fprintf(stderr, "%s\n", mensaje.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  char** argumentos = argv;
  if (auto listo = shell::iniciar(argc, argv); !listo) fatal("no se pudo iniciar Kiv PDF: " + listo.error());

  // Lives as long as the process: pool threads and the engine may answer until its very end.
  static auto* app = new Aplicacion({}, carpeta_producto(), shell::eventos());

  shell::atender_kivpdf_con([](protocolo::Direccion direccion, shell::Entrega entregar) {
    atender_protocolo(*app, std::move(direccion), std::move(entregar));
  });
  bool reiniciar = false;
  shell::crear_ventana_principal([](puente::Llamada& llamada) { return despachar_comando(*app, llamada); },
                                 [&reiniciar] {
                                   reiniciar = true;
                                   shell::salir();
                                 });
  shell::ejecutar();
  if (reiniciar) {
    execv("/proc/self/exe", argumentos);
    fatal("no se pudo reiniciar Kiv PDF");
  }
  return 0;
}

}  // namespace kiv_pdf::main

int main(int argc, char** argv) { return kiv_pdf::main::main(argc, argv); }
