/*
 * Answers the interface's small questions about paths and pending files, and records its state of
 * changes.
 */
#include "comandos/generales.hpp"

#include <sys/stat.h>

#include <filesystem>

namespace kiv_pdf::comandos {

bool existe(const std::string& ruta) {
  struct stat datos;
  // c_str() would end at an embedded NUL and stat would then answer for a shorter path, so such
  // names are refused first.
  return !ruta.empty() && ruta.find('\0') == std::string::npos && ::stat(ruta.c_str(), &datos) == 0;
}

void marcar_cambios(estado::HayCambios& estado, bool hay) {
  estado.hay.store(hay);
  // Either value of `hay` also clears `salida_pedida`.
  estado.salida_pedida.store(false);
}

std::vector<std::string> archivos_pendientes(estado::Pendientes& pendientes) { return pendientes.tomar(); }

std::vector<std::string> archivos_existentes(const std::string& carpeta, const std::vector<std::string>& nombres) {
  std::vector<std::string> existentes;
  for (const std::string& nombre : nombres) {
    if (existe((std::filesystem::path(carpeta) / nombre).string())) existentes.push_back(nombre);
  }
  return existentes;
}

}  // namespace kiv_pdf::comandos
