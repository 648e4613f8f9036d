#pragma once
// One edit set applied to a fresh copy of an open document and written to a file: the checks and
// the save policy, each edited page rewritten once (covers, erasure, old text removed, new text
// written), then the marks. The open document itself never changes.

#include "doc/copia.hpp"
#include "editar/bloques.hpp"
#include "editar/escribir_texto.hpp"
#include "editar/tramos.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

using Documentos = std::unordered_map<types::DocumentId, doc::Documento>;

// Substitute font objects added to the document, shared by every page of one edit.
using CacheFuentes = std::map<ClaveFuente, mupdf::Objeto>;

std::expected<InformeEdicion, EngineError> aplicar_ediciones(Documentos& documentos, types::DocumentId id,
                                                             const Ediciones& ediciones,
                                                             const std::filesystem::path& destino,
                                                             mupdf::Corte* corte = nullptr);

// The two halves of `aplicar_ediciones` before its save, which the editing screen's preview of a
// page shares with it. First the checks of the set and of the document, and the copy the set is
// applied to, refused as a signed, certified or protected document refuses the set.
std::expected<doc::Copia, EngineError> copia_para(Documentos& documentos, types::DocumentId id,
                                                  const Ediciones& ediciones);
// Then every page the set names rewritten once, and the marks added; nothing is written.
std::expected<InformeEdicion, EngineError> aplicar_en_copia(doc::Copia& copia, const Ediciones& ediciones,
                                                            mupdf::Corte* corte = nullptr);

// Whether a rectangle read back still names the block the interface edited: 0.5 point each way.
bool mismo_rect(const types::RectPt& leido, const types::RectPt& editado);

std::expected<void, EngineError> aplicar_en_pagina(pdf_document* doc, std::uint32_t pagina,
                                                   const std::vector<const Tapa*>& tapas,
                                                   const std::vector<const CambioBloque*>& cambios,
                                                   const std::vector<const TextoNuevo*>& textos, CacheFuentes& cache,
                                                   InformeEdicion& informe);

}  // namespace kiv_pdf_core::editar::aplicar
