#include "main/otra_instancia.hpp"

#include "comandos/rutas_pdf.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::main {

void otra_instancia(Aplicacion& app, const Entrega& entrega, const std::function<void(const std::string&)>& al_frente) {
  const std::vector<std::string> rutas = comandos::rutas_pdf_de_argumentos(entrega.argumentos, entrega.directorio);
  if (!rutas.empty()) {
    // The queue's lock is not held while the event goes out: the page answers it by taking the queue.
    app.pendientes.agregar(rutas);
    app.eventos.emitir("abrir-archivos", kiv_pdf_core::json::a_texto(rutas));
  }
  al_frente(entrega.inicio);
}

}  // namespace kiv_pdf::main
