#pragma once
// The visible part of a digital signature as the interface asks for it (argument `apariencia`,
// optional as a whole: null or absent signs without one).

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_firma {

struct AparienciaUi {
  std::uint32_t pagina = 0;
  kiv_pdf_core::types::RectPt rect;
  // `FirmaGuardada` id of the picture drawn in the rectangle; none draws no picture.
  std::optional<std::string> firma;
  std::vector<std::string> lineas;  // top to bottom
};

constexpr auto tabla_json(std::type_identity<AparienciaUi>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("AparienciaUi", json::campo("pagina", &AparienciaUi::pagina),
                        json::campo("rect", &AparienciaUi::rect), json::campo("firma", &AparienciaUi::firma),
                        json::con_defecto("lineas", &AparienciaUi::lineas));
}

}  // namespace kiv_pdf_firma
