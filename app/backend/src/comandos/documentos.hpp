#pragma once
// The document commands: open, describe, unlock, search, outline, close, copy and print. Each
// takes its read argument record, makes its one engine request on the frame and answers.

#include <cstdint>

#include "estado/estado.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

void abrir_documento(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosRuta args);
// Rejects with the writer's text "path contains invalid UTF-8 characters" when the document's path
// is not UTF-8.
void info_documento(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosId args);
void desbloquear(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosDesbloquear args);
void buscar_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosBuscar args);
void indice(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosId args);
void cerrar_documento(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosId args);
void guardar_copia(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosIdDestino args);
// Rejects with "Documento" when the bytes are not obtained, else with the print step's text.
void imprimir(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosImprimir args);

// Closes, on the pool, the documents that a page which is gone had open.
void cerrar_documentos_de_pagina(estado::Aplicacion& app, std::uint64_t pagina);

}  // namespace kiv_pdf::comandos
