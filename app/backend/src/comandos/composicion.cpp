#include "comandos/composicion.hpp"

#include <algorithm>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comandos/partes.hpp"
#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::componer::Reemplazo;
using kiv_pdf_core::engine::Engine;

// A page is turned by quarter turns only: any other angle would be written as a quarter turn
// the caller did not ask for.
std::optional<std::string> giro_no_valido(std::string_view comando, std::string_view clave,
                                          const std::vector<kiv_pdf_core::types::PaginaRef>& paginas) {
  for (const auto& ref : paginas)
    if (ref.rotacion % 90 != 0)
      return kiv_pdf_core::comandos::rechazo(comando, clave,
                                             "rotacion " + std::to_string(ref.rotacion) + " is not a multiple of 90");
  return std::nullopt;
}

}  // namespace

void componer(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosComponer args) {
  if (auto rechazo = giro_no_valido(llamada.nombre, "paginas", args.paginas))
    return llamada.respuesta.rechazar(*rechazo);
  marco::responder(llamada.respuesta, marco::en_segundo_plano(llamada.nombre, app.motor, [&](const Engine& m) {
                     return m.componer(std::move(args.paginas), std::move(args.destino));
                   }));
}

void separar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosSeparar args) {
  for (const auto& grupo : args.grupos)
    if (auto rechazo = giro_no_valido(llamada.nombre, "grupos", grupo)) return llamada.respuesta.rechazar(*rechazo);
  auto partes = marco::en_segundo_plano(
      llamada.nombre, app.motor,
      [&](const Engine& m) -> std::expected<kiv_pdf_core::comandos::ResultadoSeparar, EngineError> {
        std::vector<kiv_pdf_core::types::DocumentId> ids;
        for (const auto& grupo : args.grupos)
          for (const auto& ref : grupo)
            if (std::find(ids.begin(), ids.end(), ref.doc) == ids.end()) ids.push_back(ref.doc);
        kiv_pdf_core::comandos::ResultadoSeparar resultado;
        // The sources are opened once for every part. Each part takes a name found free, never one
        // a file took meanwhile. The parts go into one lot, put in place after the last: one wait
        // for the disk for all of them. A close of a source (the end of the driver's input closes
        // them all) ends the split: the parts made so far are dropped with the lot.
        kiv_pdf_core::doc::Lote lote;
        std::vector<std::shared_ptr<kiv_pdf_core::engine::Vigilancia>> vigiladas;
        for (const auto id : ids)
          if (auto v = m.vigilancia(id, kiv_pdf_core::engine::Plazo::Ninguno)) vigiladas.push_back(std::move(*v));
        // Asked between parts as they go into place too: putting thousands of them takes a while.
        const kiv_pdf_core::doc::Lote::Parada cerrada = [&vigiladas]() -> std::optional<EngineError> {
          for (const auto& v : vigiladas)
            if (auto otra = kiv_pdf_core::engine::respuesta_del_corte(v->motivo(), true)) return otra;
          return std::nullopt;
        };
        m.componer_varias(
            std::move(ids),
            [&](const Engine::Componedor& componer) {
              const EscritorGrupo escribir = [&componer](const Grupo& grupo, const std::filesystem::path& ruta) {
                return componer(grupo, ruta, Reemplazo::SoloLibre);
              };
              resultado = escribir_partes(escribir, args.grupos, args.carpeta.string(), args.base.texto,
                                          [&] { return lote.confirmar_en_orden(cerrada); });
            },
            &lote);
        return resultado;
      });
  marco::responder(llamada.respuesta, partes);
}

}  // namespace kiv_pdf::comandos
