#pragma once
// The outline of an open document.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstddef>
#include <expected>
#include <vector>

namespace kiv_pdf_core::doc {

// Outline items nested deeper than this are left out (their parents stay): the result is written
// and dropped level by level, and no real outline comes near it.
inline constexpr std::size_t kProfundidadIndice = 128;

// The top-level items with their children; an item leading to no page of this document (no
// link, an external or a broken one) has no page. The outline's dictionaries are walked without
// recursion; an item met a second time (a cycle or a shared branch) is not listed again.
std::expected<std::vector<types::EntradaIndice>, EngineError> indice(Documento& documento);

}  // namespace kiv_pdf_core::doc
