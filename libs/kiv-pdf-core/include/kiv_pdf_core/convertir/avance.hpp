#pragma once
// One progress record of a conversion, sent over the command's progress channel.

#include "kiv_pdf_core/json/tabla.hpp"

#include <cstdint>

namespace kiv_pdf_core::convertir {

struct Avance {
  std::uint64_t hecho = 0;
  std::uint64_t total = 0;
};

constexpr auto tabla_json(std::type_identity<Avance>) {
  return json::registro("Avance", json::campo("hecho", &Avance::hecho), json::campo("total", &Avance::total));
}

}  // namespace kiv_pdf_core::convertir
