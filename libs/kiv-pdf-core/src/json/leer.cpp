#include "kiv_pdf_core/json/leer.hpp"

#include <limits>

namespace kiv_pdf_core::json {

namespace {

// Nearest float, as IEEE rounding gives it: magnitudes from halfway between the largest float
// and 2^128 upwards become infinities (the cast alone is undefined there).
float a_f32(double valor) {
  constexpr double kLimite = 0x1.ffffffp127;
  constexpr float kInfinito = std::numeric_limits<float>::infinity();
  if (valor >= kLimite) return kInfinito;
  if (valor <= -kLimite) return -kInfinito;
  return static_cast<float>(valor);
}

}  // namespace

Leido<bool> leer_bool(const Valor& valor) {
  if (!valor.is_boolean()) return std::unexpected(tipo_invalido(valor, "a boolean"));
  return valor.get<bool>();
}

Leido<float> leer_f32(const Valor& valor) {
  if (valor.is_number_unsigned()) return static_cast<float>(valor.get<std::uint64_t>());
  if (valor.is_number_integer()) return static_cast<float>(valor.get<std::int64_t>());
  if (valor.is_number_float()) return a_f32(valor.get<double>());
  return std::unexpected(tipo_invalido(valor, "f32"));
}

Leido<std::string> leer_texto(const Valor& valor) {
  if (!valor.is_string()) return std::unexpected(tipo_invalido(valor, "a string"));
  return valor.get<std::string>();
}

Leido<Secreto> leer_secreto(const Valor& valor) {
  if (!valor.is_string()) return std::unexpected(tipo_invalido(valor, "a string").sin_cita());
  return Secreto(valor.get_ref<const std::string&>());
}

Leido<std::filesystem::path> leer_ruta(const Valor& valor) {
  if (!valor.is_string()) return std::unexpected(tipo_invalido(valor, "a string"));
  const auto& texto = valor.get_ref<const std::string&>();
  // The system would end the path at the NUL and name another file.
  if (texto.find('\0') != std::string::npos) return std::unexpected(valor_invalido(valor, "a path without NUL"));
  return std::filesystem::path(texto);
}

}  // namespace kiv_pdf_core::json
