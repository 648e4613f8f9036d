#pragma once
// The kivpdf handler: hands each request to the blocking pool and returns at once; the answer is
// delivered from the pool thread, exactly once.

#include <functional>

#include "estado/estado.hpp"
#include "protocolo/direccion.hpp"
#include "protocolo/responder.hpp"

namespace kiv_pdf::protocolo {

using Entrega = std::move_only_function<void(protocolo::Respuesta)>;

void atender_protocolo(estado::Aplicacion& app, protocolo::Direccion direccion, Entrega entregar);

}  // namespace kiv_pdf::protocolo
