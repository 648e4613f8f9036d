#pragma once
// The back end's general services for the interface, answered inside the dispatcher's call.

#include <string>
#include <string_view>
#include <vector>

#include "estado/hay_cambios.hpp"
#include "estado/pendientes.hpp"

namespace kiv_pdf::comandos {

inline constexpr std::string_view kPlataforma = "linux";

// True when the path's metadata can be read (links followed); false for any failure.
bool existe(const std::string& ruta);

void marcar_cambios(estado::HayCambios& estado, bool hay);

std::vector<std::string> archivos_pendientes(estado::Pendientes& pendientes);

// The names, as given and in the given order, that exist once joined to `carpeta`; a name that
// is an absolute path stands for itself.
std::vector<std::string> archivos_existentes(const std::string& carpeta, const std::vector<std::string>& nombres);

}  // namespace kiv_pdf::comandos
