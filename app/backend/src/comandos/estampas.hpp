#pragma once
// The first step of `firmar`: stamps that name saved signatures become stamps that name a picture
// in a list, each distinct signature read once, in order of first use.

#include <cstdint>
#include <expected>
#include <vector>

#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/types/estampas.hpp"

namespace kiv_pdf::comandos {

struct EstampasResueltas {
  std::vector<std::vector<std::uint8_t>> imagenes;
  std::vector<kiv_pdf_core::types::EstampaPdf> estampas;  // same order as the stamps given; `imagen` indexes `imagenes`
};

// The first id whose picture cannot be read ends the step with its NotFound.
std::expected<EstampasResueltas, kiv_pdf_core::EngineError> resolver_estampas(
    const firmas::Biblioteca& biblioteca, const std::vector<kiv_pdf_core::types::EstampaUi>& estampas);

}  // namespace kiv_pdf::comandos
