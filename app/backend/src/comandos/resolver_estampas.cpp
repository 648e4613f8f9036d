/*
 * Turns stamps that name a signature by id into stamps that index a list of distinct pictures;
 * `vistos` and `imagenes` grow together, so one position serves both.
 */
#include "comandos/resolver_estampas.hpp"

#include <algorithm>
#include <string>

namespace kiv_pdf::comandos {

std::expected<EstampasResueltas, kiv_pdf_core::EngineError> resolver_estampas(
    const firmas::Biblioteca& biblioteca, const std::vector<kiv_pdf_core::types::EstampaUi>& estampas) {
  EstampasResueltas resueltas;
  std::vector<std::string> vistos;
  resueltas.estampas.reserve(estampas.size());
  for (const auto& estampa : estampas) {
    auto visto = std::ranges::find(vistos, estampa.firma);
    if (visto == vistos.end()) {
      auto imagen = biblioteca.imagen(estampa.firma);
      if (!imagen) return std::unexpected(std::move(imagen.error()));
      resueltas.imagenes.push_back(std::move(*imagen));
      vistos.push_back(estampa.firma);
      // `push_back` may have moved the storage, so the iterator is taken anew. Ids A, B, A give
      // indices 0, 1, 0.
      visto = vistos.end() - 1;
    }
    resueltas.estampas.push_back(
        {estampa.pagina, estampa.rect, estampa.rotacion, static_cast<std::uint64_t>(visto - vistos.begin())});
  }
  return resueltas;
}

}  // namespace kiv_pdf::comandos
