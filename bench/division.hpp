#pragma once
// A split as the split command makes it, for the timing programs: one composition a part through
// one composer, into one lot put in place after the last.

#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "comun.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv_pdf_core::bench {

inline void dividir(const engine::Engine& motor, types::DocumentId id,
                    const std::vector<std::vector<types::PaginaRef>>& partes, const std::filesystem::path& carpeta) {
  doc::Lote lote;
  motor.componer_varias(
      {id},
      [&](const engine::Engine::Componedor& escribir) {
        for (std::size_t i = 0; i < partes.size(); ++i)
          if (auto r = escribir(partes[i], carpeta / ("parte-" + std::to_string(i) + ".pdf"),
                                componer::Reemplazo::Cualquiera);
              !r)
            fallar(r.error().mensaje());
      },
      &lote);
  if (auto puestos = lote.confirmar_en_orden(); puestos.error) fallar(puestos.error->mensaje());
}

// Pages 0 to `total` - 1 of `id` in parts of `por_parte` pages.
inline std::vector<std::vector<types::PaginaRef>> en_partes(types::DocumentId id, std::uint32_t total,
                                                            std::uint32_t por_parte) {
  std::vector<std::vector<types::PaginaRef>> partes;
  for (std::uint32_t p = 0; p < total; ++p) {
    if (p % por_parte == 0) partes.emplace_back();
    partes.back().push_back({id, p, 0});
  }
  return partes;
}

}  // namespace kiv_pdf_core::bench
