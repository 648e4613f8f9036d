/*
 * Locates the product folder and builds the shared state from it.
 */
#include "estado/estado.hpp"

#include <glib.h>

#include "configuracion/configuracion.hpp"
#include "kiv_pdf_firma/cms/red.hpp"

namespace kiv_pdf::estado {

std::filesystem::path carpeta_producto() {
  return std::filesystem::path(g_get_user_config_dir()) / configuracion::kNombre;
}

// In the initialisers `producto` is the parameter, not the member; it is copied rather than moved
// because ruta_ajustes still reads it afterwards.
Aplicacion::Aplicacion(std::vector<std::string> pendientes, std::filesystem::path producto, puente::Eventos& eventos)
    : pendientes(std::move(pendientes)),
      firmas(producto / "firmas"),
      producto(producto),
      ruta_ajustes(producto / "ajustes-firma.json"),
      eventos(eventos) {
  // libcurl's global set-up, before any signing thread makes a request.
  kiv_pdf_firma::cms::red::iniciar();
}

}  // namespace kiv_pdf::estado
