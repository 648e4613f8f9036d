#pragma once
// The one way a whole file is read into memory, whoever named its path (the page, the library).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

namespace kiv_pdf_core {

// The file's bytes, or the errno of what failed. Only a regular file is read: a folder fails with
// EISDIR and any other kind (a pipe, a device, a socket) with EINVAL, before a byte is read, and
// opening never waits for a writer or takes a terminal. No more is read than the size the file had
// when it was opened, so a file that grows meanwhile gives its first bytes.
std::expected<std::vector<std::uint8_t>, int> leer_archivo_entero(const std::filesystem::path& ruta);

}  // namespace kiv_pdf_core
