#pragma once
// The first step of `firmar`: stamps that name saved signatures become stamps that name a picture
// in a list, each distinct signature read once, in order of first use.

#include <cstdint>
#include <expected>
#include <vector>

#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/types/estampas.hpp"

namespace kiv_pdf::comandos {

// A stamp as the engine takes it: `imagen` indexes the picture list.
struct Estampa {
  std::uint32_t pagina = 0;
  kiv_pdf_core::types::RectPt rect;
  float rotacion = 0;
  std::uint64_t imagen = 0;
};

struct EstampasResueltas {
  std::vector<std::vector<std::uint8_t>> imagenes;
  std::vector<Estampa> estampas;  // same order as the stamps given
};

// The first id whose picture cannot be read ends the step with its NotFound.
std::expected<EstampasResueltas, kiv_pdf_core::EngineError> resolver_estampas(
    const firmas::Biblioteca& biblioteca, const std::vector<kiv_pdf_core::types::EstampaUi>& estampas);

}  // namespace kiv_pdf::comandos
