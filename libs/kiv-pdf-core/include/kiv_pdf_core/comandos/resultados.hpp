#pragma once
// The result of `separar`: the parts written, and the error of the part that failed.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/tabla.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::comandos {

struct ResultadoSeparar {
  std::vector<std::string> rutas;  // in group order
  // Written in table order ("tipo", "detalle"), not as a rejection is.
  std::optional<EngineError> error;
};

constexpr auto tabla_json(std::type_identity<ResultadoSeparar>) {
  return json::registro("ResultadoSeparar", json::campo("rutas", &ResultadoSeparar::rutas),
                        json::campo("error", &ResultadoSeparar::error));
}

}  // namespace kiv_pdf_core::comandos
