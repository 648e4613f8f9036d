#pragma once
// The outline of a composition: read from the source's outline dictionaries, written into the
// output through MuPDF's outline iterator.

#include "kiv_pdf_core/componer/componer.hpp"

namespace kiv_pdf_core::componer::detalle {

// The document's outline, its links as MuPDF's outline gives them, at most as deep as the outline
// command lists (`doc::kProfundidadIndice`); what cannot be read counts as no outline.
std::vector<ElementoIndice> cargar_indice(fz_document* doc);

// The outline of source `id` kept in `compartido`, loaded there from `origen` on first use; null
// without `compartido` (the copy then loads its own).
const std::vector<ElementoIndice>* indice_de(Compartido* compartido, types::DocumentId id,
                                             const doc::Documento& origen);

// Writes `elementos` as the outline of `doc`, which must have none. A destination's point goes
// back into PDF space through its page's inverse transform (MuPDF's link writer does that).
Resultado<void> escribir_indice(pdf_document* doc, const std::vector<ElementoIndice>& elementos);

}  // namespace kiv_pdf_core::componer::detalle
