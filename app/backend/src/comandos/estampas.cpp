/*
 * Resolves the signature ids of a set of stamps to pictures. The first failed read abandons the
 * whole result.
 */
#include "comandos/estampas.hpp"

#include <algorithm>
#include <string>

namespace kiv_pdf::comandos {

std::expected<EstampasResueltas, kiv_pdf_core::EngineError> resolver_estampas(
    const firmas::Biblioteca& biblioteca, const std::vector<kiv_pdf_core::types::EstampaUi>& estampas) {
  EstampasResueltas resueltas;
  std::vector<std::string> vistos;
  for (const auto& estampa : estampas) {
    auto visto = std::ranges::find(vistos, estampa.firma);
    // A new id takes the next place in `vistos` and `imagenes`, which grow together: ids A, B, A
    // read two pictures and give indices 0, 1, 0.
    if (visto == vistos.end()) {
      auto png = biblioteca.imagen(estampa.firma);
      if (!png) return std::unexpected(std::move(png.error()));
      resueltas.imagenes.push_back(std::move(*png));
      vistos.push_back(estampa.firma);
      // push_back may reallocate and invalidate `visto`, so it is taken again.
      visto = std::prev(vistos.end());
    }
    const auto indice = static_cast<std::uint64_t>(visto - vistos.begin());
    resueltas.estampas.push_back(
        {.rect = estampa.rect, .imagen = indice, .pagina = estampa.pagina, .rotacion = estampa.rotacion});
  }
  return resueltas;
}

}  // namespace kiv_pdf::comandos
