#pragma once
// The document commands: open, describe, unlock, search, outline, close, copy and print. Each
// takes its read argument record, makes its one engine request on the frame and answers.

#include <cstdint>

#include "comandos/argumentos.hpp"
#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

void abrir_documento(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosRuta args);
// Rejects with the writer's text "path contains invalid UTF-8 characters" when the document's path
// is not UTF-8.
void info_documento(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosId args);
void desbloquear(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosDesbloquear args);
void buscar_texto(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosBuscar args);
void indice(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosId args);
void cerrar_documento(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosId args);
void guardar_copia(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosIdDestino args);
// Rejects with "Documento" when the bytes are not obtained, else with the print step's text.
void imprimir(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosImprimir args);

// Closes, on the pool, the documents that a page which is gone had open.
void cerrar_documentos_de_pagina(main::Aplicacion& app, std::uint64_t pagina);

}  // namespace kiv_pdf::comandos
