#pragma once
// The editing screen's pictures of pages with their pending edits, kept until the page reads them
// through the kivpdf scheme like every other page image. Each document keeps only its latest few:
// a picture that newer ones pushed out answers as gone, and a closed document's go with it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "kiv_pdf_core/types/documento.hpp"

namespace kiv_pdf::estado {

class VistasEdicion {
public:
  using DocumentId = kiv_pdf_core::types::DocumentId;

  // Pictures kept per document: the one shown, the one arriving and one the page may still read.
  static constexpr std::size_t kPorDocumento = 3;

  // Keeps `png` as the newest picture of `id`; the number that names it, never given before.
  std::uint64_t guardar(DocumentId id, std::vector<std::uint8_t> png);
  // The picture `numero` of `id` while it is kept.
  std::optional<std::vector<std::uint8_t>> leer(DocumentId id, std::uint64_t numero) const;
  // The document was closed: its pictures go.
  void olvidar(DocumentId id);

private:
  mutable std::mutex cerrojo_;
  std::uint64_t ultimo_ = 0;
  std::map<DocumentId, std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>>> vistas_;
};

}  // namespace kiv_pdf::estado
