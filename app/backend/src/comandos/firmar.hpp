#pragma once
// The visible-signing commands of an open document: `firmar` draws saved signature pictures and
// date texts onto a copy of it and writes the copy; `lugares_firma` proposes where to sign.

#include "estado/estado.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

// The pictures are read from the library before the engine is asked, without its lock; a stamp
// whose picture cannot be read rejects the call with NotFound and nothing is written.
void firmar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosFirmar args);
void lugares_firma(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosLugaresFirma args);

}  // namespace kiv_pdf::comandos
