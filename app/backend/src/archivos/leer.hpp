#pragma once
// Reading a whole file the back end itself opens (library list and pictures, pictures to import).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace kiv_pdf::archivos {

// The file's bytes, or the errno of the open or read that failed (a folder fails with EISDIR).
std::expected<std::vector<std::uint8_t>, int> leer_entero(const std::filesystem::path& ruta);

}  // namespace kiv_pdf::archivos
