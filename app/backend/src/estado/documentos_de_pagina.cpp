/*
 * Maps each open document to its page and remembers the pages that are gone. Both sit under one
 * mutex, so a document noted while its page is being lost is either returned by perder or refused
 * by anotar.
 */
#include "estado/documentos_de_pagina.hpp"

namespace kiv_pdf::estado {

bool DocumentosDePagina::anotar(std::uint64_t pagina, DocumentId id) {
  std::lock_guard lock(cerrojo_);
  if (perdidas_.contains(pagina)) return false;
  abiertos_[id] = pagina;
  return true;
}

void DocumentosDePagina::quitar(DocumentId id) {
  std::lock_guard lock(cerrojo_);
  abiertos_.erase(id);
}

std::vector<DocumentosDePagina::DocumentId> DocumentosDePagina::perder(std::uint64_t pagina) {
  std::lock_guard lock(cerrojo_);
  perdidas_.insert(pagina);
  std::vector<DocumentId> suyos;
  for (auto i = abiertos_.begin(); i != abiertos_.end();) {
    if (i->second == pagina) {
      suyos.push_back(i->first);
      i = abiertos_.erase(i);
    } else {
      ++i;
    }
  }
  return suyos;
}

}  // namespace kiv_pdf::estado
