/*
 * Keeps each document's pictures in a queue, oldest first, under one mutex. The numbers come from
 * one counter shared by all documents, starting at 1.
 */
#include "estado/vistas_edicion.hpp"

namespace kiv_pdf::estado {

std::uint64_t VistasEdicion::guardar(DocumentId id, std::vector<std::uint8_t> png) {
  const std::lock_guard bloqueo(cerrojo_);
  auto& suyas = vistas_[id];
  suyas.emplace_back(++ultimo_, std::move(png));
  while (suyas.size() > kPorDocumento) suyas.pop_front();
  return ultimo_;
}

std::optional<std::vector<std::uint8_t>> VistasEdicion::leer(DocumentId id, std::uint64_t numero) const {
  const std::lock_guard bloqueo(cerrojo_);
  const auto suyas = vistas_.find(id);
  if (suyas == vistas_.end()) return std::nullopt;
  // The picture is copied out before the lock is released, so a later guardar or olvidar cannot
  // affect the caller's bytes.
  for (const auto& [n, png] : suyas->second)
    if (n == numero) return png;
  return std::nullopt;
}

void VistasEdicion::olvidar(DocumentId id) {
  const std::lock_guard bloqueo(cerrojo_);
  vistas_.erase(id);
}

}  // namespace kiv_pdf::estado
