#include "comandos/otra_instancia.hpp"

#include "estado/rutas_pdf.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::comandos {

void otra_instancia(estado::Aplicacion& app, const std::vector<std::string>& argumentos, const std::string& carpeta) {
  const std::vector<std::string> rutas = estado::rutas_pdf_de_argumentos(argumentos, carpeta);
  if (rutas.empty()) return;
  // The queue's lock is let go before the event, so the interface's answer finds it free.
  app.pendientes.agregar(rutas);
  app.eventos.emitir("abrir-archivos", kiv_pdf_core::json::a_texto(rutas));
}

}  // namespace kiv_pdf::comandos
