#pragma once
// The document commands: open, describe, unlock, search, outline, close, copy and print. Each
// reads its arguments in order, makes its one engine request on the frame and answers.

#include <cstdint>

#include "main/estado.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::comandos {

void abrir_documento(main::Aplicacion& app, puente::Llamada& llamada);
void info_documento(main::Aplicacion& app, puente::Llamada& llamada);
void desbloquear(main::Aplicacion& app, puente::Llamada& llamada);
void buscar_texto(main::Aplicacion& app, puente::Llamada& llamada);
void indice(main::Aplicacion& app, puente::Llamada& llamada);
void cerrar_documento(main::Aplicacion& app, puente::Llamada& llamada);
void guardar_copia(main::Aplicacion& app, puente::Llamada& llamada);
// Rejects with "Documento" when the bytes are not obtained, else with the print step's text.
void imprimir(main::Aplicacion& app, puente::Llamada& llamada);

// Closes, on the pool, the documents that a page which is gone had open.
void cerrar_documentos_de_pagina(main::Aplicacion& app, std::uint64_t pagina);

}  // namespace kiv_pdf::comandos
