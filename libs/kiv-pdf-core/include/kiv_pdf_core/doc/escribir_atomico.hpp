#pragma once
// The one way the program puts a file on disk: readers of the target see the old file or the
// whole new one, never a part.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "kiv_pdf_core/error.hpp"

namespace kiv_pdf_core::doc {

// Writes `bytes` to ".{name}.kiv-pdf-{pid}.tmp" beside the target, forces it to disk and renames
// it over the target. A symbolic link as target is kept and the file it points to is replaced.
// Any failure is `Escritura` with the system's text, and leaves the target as it was.
// Safe from any thread; writes of one target within the process take turns.
std::expected<void, EngineError> escribir_atomico(const std::filesystem::path& destino,
                                                  std::span<const std::uint8_t> bytes);

}  // namespace kiv_pdf_core::doc
