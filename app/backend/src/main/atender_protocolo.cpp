#include "main/atender_protocolo.hpp"

namespace kiv_pdf::main {

void atender_protocolo(Aplicacion& app, protocolo::Direccion direccion, Entrega entregar) {
  app.pool.lanzar([&app, direccion = std::move(direccion), entregar = std::move(entregar)]() mutable {
    std::optional<std::string_view> consulta;
    if (direccion.consulta) consulta = *direccion.consulta;
    entregar(protocolo::responder(app.motor, direccion.ruta, consulta));
  });
}

}  // namespace kiv_pdf::main
