#pragma once
// The work of `separar`: one new PDF per group of pages, side by side in one folder, named
// "{base}-parte-{k}.pdf" with k zero-padded to the digits of the number of groups.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kiv_pdf_core/comandos/resultados.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

namespace kiv_pdf::comandos {

using Grupo = std::vector<kiv_pdf_core::types::PaginaRef>;

// Writes one group's pages, in order, as a whole new file at the path (the engine's composition).
using Componer =
    std::function<std::expected<void, kiv_pdf_core::EngineError>(const Grupo& grupo, const std::filesystem::path& ruta)>;

// Never fails as a whole: the first group that cannot be written ends the run, and its error comes
// back beside the paths of the groups written before it, which stay on disk. A taken name is
// never replaced: the next free one of "{stem} (2).pdf", "{stem} (3).pdf", ... is used, and the
// name is held with an exclusive creation before the group is written into it.
kiv_pdf_core::comandos::ResultadoSeparar escribir_partes(const Componer& componer, const std::vector<Grupo>& grupos,
                                                        const std::string& carpeta, const std::string& base);

}  // namespace kiv_pdf::comandos
