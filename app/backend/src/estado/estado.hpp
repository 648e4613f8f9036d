#pragma once
// The application handle: the state that every command, callback and the shell share for the
// life of the process, the blocking pool and the events.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estado/conversion.hpp"
#include "estado/dialogo_impresion.hpp"
#include "estado/documentos_de_pagina.hpp"
#include "estado/hay_cambios.hpp"
#include "estado/pendientes.hpp"
#include "estado/vistas_edicion.hpp"
#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "puente/llamada.hpp"
#include "tareas/pool.hpp"

namespace kiv_pdf::estado {

// The per-user product folder: "Kiv PDF" in the user's configuration folder.
std::filesystem::path carpeta_producto();

struct Aplicacion {
  kiv_pdf_core::engine::Engine motor;
  HayCambios hay_cambios;
  // The one-conversion slot, kept for the life of the process.
  std::shared_ptr<Conversion> conversion = std::make_shared<Conversion>();
  Pendientes pendientes;
  DocumentosDePagina documentos_de_pagina;
  // The editing screen's latest pictures of each document, read through the kivpdf scheme.
  VistasEdicion vistas_edicion;
  // The signature library, in the folder "firmas" of the product folder.
  firmas::Biblioteca firmas;
  // The product folder, where the conversions keep LibreOffice's private profile.
  std::filesystem::path producto;
  // RutaAjustes: the signing-settings file.
  std::filesystem::path ruta_ajustes;
  tareas::Pool pool;
  puente::Eventos& eventos;
  // The platform's print dialog, set by the window's program; without one `imprimir` is "NoDisponible".
  estado::DialogoImpresion dialogo_impresion;

  Aplicacion(std::vector<std::string> pendientes, std::filesystem::path producto, puente::Eventos& eventos);
};

}  // namespace kiv_pdf::estado
