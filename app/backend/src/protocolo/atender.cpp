#include "protocolo/atender.hpp"

#include <expected>
#include <memory>

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::protocolo {

namespace {

// A router that throws (out of memory) still answers, so the page's picture does not wait forever.
protocolo::Respuesta responder_guardado(estado::Aplicacion& app, const protocolo::Direccion& direccion) {
  auto respuesta = kiv_pdf_core::con_guarda(
      "fallo inesperado al responder", [&]() -> std::expected<protocolo::Respuesta, kiv_pdf_core::EngineError> {
        std::optional<std::string_view> consulta;
        if (direccion.consulta) consulta = *direccion.consulta;
        // The page hears of it as it hears that a file opened only repaired: it says once that it may be incomplete.
        const auto al_danar = [&app](kiv_pdf_core::types::DocumentId id) {
          app.eventos.emitir("documento-danado", kiv_pdf_core::json::a_texto(id));
        };
        return protocolo::responder(app.motor, app.firmas, app.vistas_edicion, direccion.ruta, consulta, al_danar);
      });
  if (!respuesta) return protocolo::texto(500, respuesta.error().mensaje());
  return std::move(*respuesta);
}

}  // namespace

void atender_protocolo(estado::Aplicacion& app, protocolo::Direccion direccion, Entrega entregar) {
  auto propia = std::make_shared<Entrega>(std::move(entregar));
  app.pool.lanzar(
      [&app, direccion = std::move(direccion), propia]() mutable { (*propia)(responder_guardado(app, direccion)); },
      [propia] { (*propia)(protocolo::texto(500, "no se pudo crear un hilo")); });
}

}  // namespace kiv_pdf::protocolo
