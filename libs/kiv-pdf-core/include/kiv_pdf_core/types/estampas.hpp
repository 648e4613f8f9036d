#pragma once
// What `firmar` puts on pages: saved signature pictures and texts such as a date.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <string>

namespace kiv_pdf_core::types {

struct EstampaUi {
  std::uint32_t pagina = 0;
  RectPt rect;        // the picture's box before rotation
  std::string firma;  // `FirmaGuardada` id of the picture
  float rotacion = 0;
};

constexpr auto tabla_json(std::type_identity<EstampaUi>) {
  return json::registro("EstampaUi", json::campo("pagina", &EstampaUi::pagina), json::campo("rect", &EstampaUi::rect),
                        json::campo("firma", &EstampaUi::firma), json::con_defecto("rotacion", &EstampaUi::rotacion));
}

// A stamp as the engine draws it: `imagen` indexes the request's list of pictures.
struct EstampaPdf {
  RectPt rect;  // the picture's box before rotation
  std::uint64_t imagen = 0;
  std::uint32_t pagina = 0;
  float rotacion = 0;  // degrees, clockwise on the screen, about the box's centre

  friend bool operator==(const EstampaPdf&, const EstampaPdf&) = default;
};

struct TextoFecha {
  std::uint32_t pagina = 0;
  float x = 0;  // start of the baseline
  float y = 0;
  float tamano = 0;
  std::string texto;
};

constexpr auto tabla_json(std::type_identity<TextoFecha>) {
  return json::registro("TextoFecha", json::campo("pagina", &TextoFecha::pagina), json::campo("x", &TextoFecha::x),
                        json::campo("y", &TextoFecha::y), json::campo("tamano", &TextoFecha::tamano),
                        json::campo("texto", &TextoFecha::texto));
}

}  // namespace kiv_pdf_core::types
