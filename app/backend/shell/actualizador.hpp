#pragma once
// The shell's updater: asks the feed for a newer version, downloads its package, verifies it and
// installs it for the current user (src/actualizar). Checks and downloads run on a thread of their
// own; offers are kept on the main thread by handle.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "puente/llamada.hpp"

namespace kiv_pdf::shell::actualizador {

// {version, date?, body?, handle} of a newer version, or null; refused with the reason the check failed.
void buscar(std::uint64_t limite_ms, puente::Respuesta respuesta);

// Downloads, verifies and installs the offer; progress goes to the page as "kiv:actualizador" events
// ({"evento": "Started", "contentLength": n}, {"evento": "Progress", "chunkLength": n}, {"evento": "Finished"}).
void instalar(std::uint64_t handle, puente::Respuesta respuesta);

void cerrar(std::uint64_t handle, puente::Respuesta respuesta);

// The program that an install of this run put in place: the restart starts it instead.
std::optional<std::filesystem::path> programa_instalado();

}  // namespace kiv_pdf::shell::actualizador
