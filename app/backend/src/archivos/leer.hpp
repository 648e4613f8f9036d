#pragma once
// Reading a whole file that the user or the program named.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace kiv_pdf::archivos {

// The whole content of a regular file (links followed), or the system's error number. Anything
// else at the path (a folder, a device, a pipe) is refused with EINVAL without being read, so a
// read never waits on a writer that does not come.
std::expected<std::vector<std::uint8_t>, int> leer_entero(const std::filesystem::path& ruta);

}  // namespace kiv_pdf::archivos
