#pragma once
// The work of `separar`: one new PDF per group of pages, named "{base}-parte-{k}.pdf" in a folder,
// with " (m)" before ".pdf" when the name is taken.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kiv_pdf_core/comandos/resultados.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

namespace kiv_pdf::comandos {

using Grupo = std::vector<kiv_pdf_core::types::PaginaRef>;
// Writes one group as a whole PDF at a path (the engine's composition).
using EscritorGrupo =
    std::function<std::expected<void, kiv_pdf_core::EngineError>(const Grupo&, const std::filesystem::path&)>;

// Puts the parts written so far in place, in order: how many went, and what stopped the rest.
using ConfirmadorPartes = std::function<kiv_pdf_core::doc::Lote::Puestos()>;

// Never fails as a whole: the first failing group stops the run and its error is in the result;
// the parts written before it stay. Each name is reserved by creating it exclusively before the
// group is written, so a file that appears meanwhile is never replaced. With `confirmar`, the
// writer only gets each part ready and `confirmar` puts them in place once, after the last group
// written; a part it cannot put fails as its group, and the parts after it are not put either.
// Then no name is reserved by a file in the folder, where a killed run would leave it empty: each
// is the first free one, and the writer must never replace a file found there when its part goes
// into place (`Reemplazo::SoloLibre`).
kiv_pdf_core::comandos::ResultadoSeparar escribir_partes(const EscritorGrupo& escribir,
                                                         const std::vector<Grupo>& grupos, const std::string& carpeta,
                                                         const std::string& base,
                                                         const ConfirmadorPartes& confirmar = {});

}  // namespace kiv_pdf::comandos
