#pragma once
// The application handle: the state that every command, callback and the shell share for the
// life of the process, the blocking pool and the events.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comandos/documentos_de_pagina.hpp"
#include "comandos/hay_cambios.hpp"
#include "comandos/imprimir_nativo.hpp"
#include "comandos/pendientes.hpp"
#include "convertir/conversion.hpp"
#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "puente/llamada.hpp"
#include "tareas/pool.hpp"

namespace kiv_pdf::main {

// The per-user product folder: "Kiv PDF" in the user's configuration folder.
std::filesystem::path carpeta_producto();

struct Aplicacion {
  kiv_pdf_core::engine::Engine motor;
  comandos::HayCambios hay_cambios;
  // The one-conversion slot, kept for the life of the process.
  std::shared_ptr<convertir::Conversion> conversion = std::make_shared<convertir::Conversion>();
  comandos::Pendientes pendientes;
  comandos::DocumentosDePagina documentos_de_pagina;
  // The signature library, in the folder "firmas" of the product folder.
  firmas::Biblioteca firmas;
  // The product folder, where the conversions keep LibreOffice's private profile.
  std::filesystem::path producto;
  // RutaAjustes: the signing-settings file.
  std::filesystem::path ruta_ajustes;
  tareas::Pool pool;
  puente::Eventos& eventos;
  // The platform's print dialog, set by the window's program; without one `imprimir` is "NoDisponible".
  comandos::DialogoImpresion dialogo_impresion;

  Aplicacion(std::vector<std::string> pendientes, std::filesystem::path producto, puente::Eventos& eventos);
};

}  // namespace kiv_pdf::main
