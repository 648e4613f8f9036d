#pragma once
// Installing an update package for the current user: a ".tar.gz" whose signature and version have
// verified is unpacked into its own version folder, and the user's program link is pointed at the
// new program at once. Nothing of the package runs during the install.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "actualizar/minisign.hpp"

namespace kiv_pdf::actualizar {

// A version that may name a folder: letters, digits, ".", "+", "-" and "_", not starting with ".".
bool version_admitida(std::string_view version);

// Unpacks regular files and folders into `destino`, which must not exist. An entry with an absolute
// name, a ".." component, a link, a device or a pipe refuses the archive, and whatever was written
// is removed again.
std::expected<void, std::string> desempaquetar(std::span<const std::uint8_t> tar_gz,
                                               const std::filesystem::path& destino);

struct Instalacion {
  std::filesystem::path versiones;  // "<user data>/Kiv PDF/versiones"
  std::filesystem::path enlace;     // "~/.local/bin/kiv-pdf"
};

// Verifies first; then unpacks into `versiones/<version>` and points `enlace` at its "bin/kiv-pdf"
// by an atomic rename of a new link. Gives the program's path.
std::expected<std::filesystem::path, std::string> instalar(std::span<const std::uint8_t> paquete,
                                                           std::string_view firma, const ClavePublica& clave,
                                                           std::string_view version, const Instalacion& donde);

}  // namespace kiv_pdf::actualizar
