#pragma once
// One kivpdf request of the program: the router over the program's engine and signature library.

#include "main/estado.hpp"
#include "protocolo/direccion.hpp"
#include "protocolo/respuesta.hpp"

namespace kiv_pdf::protocolo {

// The answer to the whole address; one of another origin is refused with 403. Blocks on the
// engine for page images and previews: a thread of the blocking pool runs it.
Respuesta tarea_peticion(const main::Aplicacion& app, std::string_view uri);

}  // namespace kiv_pdf::protocolo
