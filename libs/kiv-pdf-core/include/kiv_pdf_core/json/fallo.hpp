#pragma once
// What a JSON reader reports when a value does not have the expected form.

#include "kiv_pdf_core/json/valor.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kiv_pdf_core::json {

struct Fallo {
  std::string mensaje;
  // The stretch of `mensaje` that quotes the input (a number, a text, a case name); empty when none.
  std::size_t cita = 0;
  std::size_t largo_cita = 0;

  // The same failure with its quote left out: what a reader of secrets may show.
  Fallo sin_cita() const;
};

// "invalid type: string \"1\", expected u64"
Fallo tipo_invalido(const Valor& valor, std::string_view esperado);
// "invalid value: integer `-1`, expected u64"
Fallo valor_invalido(const Valor& valor, std::string_view esperado);
// "invalid length 3, expected struct RectPt with 4 elements"
Fallo longitud_invalida(std::size_t largo, std::string_view esperado);
// "missing field `y1`"
Fallo falta_campo(std::string_view campo);
// "duplicate field `id`"
Fallo campo_duplicado(std::string_view campo);
// "unknown variant `PNG`, expected `png` or `jpg`"
Fallo variante_desconocida(std::string_view nombre, std::span<const std::string_view> casos);

}  // namespace kiv_pdf_core::json
