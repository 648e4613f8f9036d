#pragma once
// The style of a written text: its font family, face, size, colour, alignment and line spacing.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <optional>

namespace kiv_pdf_core::editar {

enum class Familia : std::uint8_t { Original, Helvetica, Times, Courier, NotoSans, NotoSerif };

constexpr auto casos_json(std::type_identity<Familia>) {
  return std::array<std::string_view, 6>{"original", "helvetica", "times", "courier", "notosans", "notoserif"};
}

enum class Alineacion : std::uint8_t { Izquierda, Centro, Derecha, Justificada };

constexpr auto casos_json(std::type_identity<Alineacion>) {
  return std::array<std::string_view, 4>{"izquierda", "centro", "derecha", "justificada"};
}

struct EstiloTexto {
  Familia familia = Familia::Original;
  bool negrita = false;
  bool cursiva = false;
  float tamano = 0;  // points
  types::Color color{};
  Alineacion alineacion = Alineacion::Izquierda;
  // Baseline to baseline, in points; none leaves it to the edit.
  std::optional<float> interlineado;
};

constexpr auto tabla_json(std::type_identity<EstiloTexto>) {
  using E = EstiloTexto;
  return json::registro("EstiloTexto", json::campo("familia", &E::familia), json::con_defecto("negrita", &E::negrita),
                        json::con_defecto("cursiva", &E::cursiva), json::campo("tamano", &E::tamano),
                        json::campo("color", &E::color), json::campo("alineacion", &E::alineacion),
                        json::con_defecto("interlineado", &E::interlineado));
}

}  // namespace kiv_pdf_core::editar
