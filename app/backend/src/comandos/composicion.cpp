#include "comandos/composicion.hpp"

#include <algorithm>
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
        std::vector<kiv_pdf_core::types::DocumentId> ids;
        for (const auto& grupo : args.grupos)
          for (const auto& ref : grupo)
            if (std::find(ids.begin(), ids.end(), ref.doc) == ids.end()) ids.push_back(ref.doc);
        kiv_pdf_core::comandos::ResultadoSeparar resultado;
        // The sources are opened once for every part. Each part replaces only the empty file that
        // reserved its name, never a file that appeared there meanwhile. The parts go into one lot,
        // put in place after the last: one wait for the disk for all of them.
        kiv_pdf_core::doc::Lote lote;
        m.componer_varias(
            std::move(ids),
            [&](const Engine::Componedor& componer) {
              const EscritorGrupo escribir = [&componer](const Grupo& grupo, const std::filesystem::path& ruta) {
                return componer(grupo, ruta, Reemplazo::SoloReservaVacia);
              };
              resultado = escribir_partes(escribir, args.grupos, args.carpeta.string(), args.base.texto,
                                          [&lote] { return lote.confirmar_en_orden(); });
            },
            &lote);
        return resultado;
      });
  responder(llamada.respuesta, partes);
}

}  // namespace kiv_pdf::comandos
