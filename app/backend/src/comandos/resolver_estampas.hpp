#pragma once
// The first step of `firmar`: the stamps name saved signatures by their library id; the engine
// takes each distinct picture once and stamps that point into that list.

#include <cstdint>
#include <expected>
#include <vector>

#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/types/estampas.hpp"

namespace kiv_pdf::comandos {

struct EstampasResueltas {
  // Each distinct id's picture once, in order of first use.
  std::vector<std::vector<std::uint8_t>> imagenes;
  // One per stamp, in the stamps' order.
  std::vector<kiv_pdf_core::types::EstampaResuelta> estampas;
};

// Ids are compared byte for byte. The first picture that cannot be read ends the step with its
// error (NotFound). Takes no lock: pictures are read by their files alone.
std::expected<EstampasResueltas, kiv_pdf_core::EngineError> resolver_estampas(
    const firmas::Biblioteca& biblioteca, const std::vector<kiv_pdf_core::types::EstampaUi>& estampas);

}  // namespace kiv_pdf::comandos
