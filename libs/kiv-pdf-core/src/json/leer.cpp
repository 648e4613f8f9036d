#include "kiv_pdf_core/json/leer.hpp"
#include "kiv_pdf_core/json/nombre_archivo.hpp"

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

std::expected<NombreArchivo, Fallo> leer_json(std::type_identity<NombreArchivo>, const Valor& valor) {
  if (!valor.is_string()) return std::unexpected(tipo_invalido(valor, "a string"));
  const auto& texto = valor.get_ref<const std::string&>();
  // A "/" or a ".." would put the file in another folder, a NUL would end the name early.
  const bool plano = !texto.empty() && texto != "." && texto != ".." &&
                     texto.find_first_of(std::string_view("/\0", 2)) == std::string::npos &&
                     texto.size() <= NombreArchivo::kMaxBytes;
  if (!plano)
    return std::unexpected(
        valor_invalido(valor, "a file name of 1 to 200 bytes, not \".\" or \"..\", without \"/\" or NUL"));
  return NombreArchivo{texto};
}

}  // namespace kiv_pdf_core::json
