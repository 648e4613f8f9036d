#include "comandos/composicion.hpp"

#include <expected>
#include <utility>

#include "comandos/partes.hpp"
#include "comandos/segundo_plano.hpp"
#include "comandos/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::componer::Reemplazo;
using kiv_pdf_core::engine::Engine;

}  // namespace

void componer(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosComponer args) {
  responder(llamada.respuesta, en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
              return m.componer(std::move(args.paginas), std::move(args.destino));
            }));
}

void separar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosSeparar args) {
  auto partes = en_segundo_plano(
      llamada.nombre, app.motor, [&](const Engine& m) -> std::expected<kiv_pdf_core::comandos::ResultadoSeparar, EngineError> {
        // Each part replaces only the empty file that reserved its name, never a file that
        // appeared there meanwhile.
        const EscritorGrupo escribir = [&m](const Grupo& grupo, const std::filesystem::path& ruta) {
          return m.componer(grupo, ruta, Reemplazo::SoloReservaVacia);
        };
        return escribir_partes(escribir, args.grupos, args.carpeta.string(), args.base.texto);
      });
  responder(llamada.respuesta, partes);
}

}  // namespace kiv_pdf::comandos
