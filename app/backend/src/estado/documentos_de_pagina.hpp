#pragma once
// The documents each page has open. A page that is gone (its web process died, or another page
// replaced it) cannot close its documents any more, so the program closes them for it.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "kiv_pdf_core/types/documento.hpp"

namespace kiv_pdf::estado {

class DocumentosDePagina {
public:
  using DocumentId = kiv_pdf_core::types::DocumentId;

  // Notes that `pagina` opened `id`. False when that page is already gone: nobody will close the
  // document, so the caller does.
  bool anotar(std::uint64_t pagina, DocumentId id);
  // The document was closed.
  void quitar(DocumentId id);
  // The documents of a page that is gone, in order, forgotten here; later notes for it are refused.
  std::vector<DocumentId> perder(std::uint64_t pagina);

private:
  std::mutex cerrojo_;
  std::map<DocumentId, std::uint64_t> abiertos_;
  std::set<std::uint64_t> perdidas_;
};

}  // namespace kiv_pdf::estado
