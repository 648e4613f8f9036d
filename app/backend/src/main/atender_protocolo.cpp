#include "main/atender_protocolo.hpp"

#include <exception>

#include "kiv_pdf_core/error.hpp"

namespace kiv_pdf::main {

namespace {

// A router that throws (out of memory) still answers, so the page's picture does not wait forever.
protocolo::Respuesta responder_guardado(Aplicacion& app, const protocolo::Direccion& direccion) {
  try {
    std::optional<std::string_view> consulta;
    if (direccion.consulta) consulta = *direccion.consulta;
    return protocolo::responder(app.motor, app.firmas, direccion.ruta, consulta);
  } catch (const std::exception& e) {
    return protocolo::texto(500, kiv_pdf_core::EngineError(kiv_pdf_core::EngineError::Caso::Internal, e.what()).mensaje());
  }
}

}  // namespace

void atender_protocolo(Aplicacion& app, protocolo::Direccion direccion, Entrega entregar) {
  app.pool.lanzar([&app, direccion = std::move(direccion), entregar = std::move(entregar)]() mutable {
    entregar(responder_guardado(app, direccion));
  });
}

}  // namespace kiv_pdf::main
