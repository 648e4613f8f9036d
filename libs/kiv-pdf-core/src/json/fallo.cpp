/*
 * Words the failures met when a JSON value does not fit what is being read, and lets the quoted
 * input be cut out again. describir splits a value into its kind and its quotation, and
 * sobre_valor joins them with what was expected, noting in cita and largo_cita where the quotation
 * lies. sin_cita erases that stretch, so a message can be given without the value itself. Both
 * numbers count bytes of mensaje, and text added after the quotation does not disturb them.
 */
#include "kiv_pdf_core/json/fallo.hpp"

#include "json/numero.hpp"
#include "kiv_pdf_core/json/texto.hpp"

#include <cmath>

namespace kiv_pdf_core::json {

namespace {

// How a message names a JSON value: its kind, and for a scalar the value itself as given.
struct Descripcion {
  std::string clase;
  // Begins with its own space, so that erasing it leaves no gap before the comma; empty for null
  // and for anything that is not a scalar.
  std::string cita;
};

std::string entre_acentos(std::string texto) { return " `" + std::move(texto) + "`"; }

std::string decimal(double valor) {
  // JSON has no way to write NaN or the infinities, so they are named here before the number
  // writer is reached.
  if (std::isnan(valor)) return "NaN";
  if (std::isinf(valor)) return valor < 0 ? "-inf" : "inf";
  std::string out;
  escribir_decimal(out, valor);
  return out;
}

Descripcion describir(const Valor& valor) {
  switch (valor.type()) {
    case Valor::value_t::null:
      return {"null", ""};
    case Valor::value_t::boolean:
      return {"boolean", entre_acentos(valor.get<bool>() ? "true" : "false")};
    case Valor::value_t::number_unsigned:
      return {"integer", entre_acentos(std::to_string(valor.get<std::uint64_t>()))};
    case Valor::value_t::number_integer:
      return {"integer", entre_acentos(std::to_string(valor.get<std::int64_t>()))};
    case Valor::value_t::number_float:
      return {"floating point", entre_acentos(decimal(valor.get<double>()))};
    case Valor::value_t::string: {
      std::string cita = " ";
      escribir_texto(cita, valor.get_ref<const std::string&>());
      return {"string", std::move(cita)};
    }
    case Valor::value_t::array:
      return {"sequence", ""};
    case Valor::value_t::object:
      return {"map", ""};
    case Valor::value_t::binary:
      return {"byte array", ""};
    case Valor::value_t::discarded:
      break;
  }
  return {"discarded value", ""};
}

Fallo sobre_valor(std::string_view prefijo, const Valor& valor, std::string_view esperado) {
  Descripcion d = describir(valor);
  Fallo f;
  f.mensaje = std::string(prefijo) + d.clase;
  // Taken before the quotation is added: for the number 5, "invalid type: integer" puts cita at 21
  // and " `5`" makes largo_cita 4.
  f.cita = f.mensaje.size();
  f.largo_cita = d.cita.size();
  f.mensaje += d.cita;
  f.mensaje += ", expected ";
  f.mensaje += esperado;
  return f;
}

// Two cases read "expected `a` or `b`", three read "expected one of `a`, `b`, `c`".
std::string lista_de_casos(std::span<const std::string_view> casos) {
  const auto citado = [](std::string_view c) { return "`" + std::string(c) + "`"; };
  if (casos.empty()) return "there are no variants";
  if (casos.size() == 1) return "expected " + citado(casos[0]);
  if (casos.size() == 2) return "expected " + citado(casos[0]) + " or " + citado(casos[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < casos.size(); ++i) {
    if (i > 0) out += ", ";
    out += citado(casos[i]);
  }
  return out;
}

}  // namespace

Fallo Fallo::sin_cita() const {
  Fallo f{mensaje, 0, 0};
  // cita must lie within mensaje or erase throws; a length of 0 removes nothing.
  f.mensaje.erase(cita, largo_cita);
  return f;
}

Fallo tipo_invalido(const Valor& valor, std::string_view esperado) {
  return sobre_valor("invalid type: ", valor, esperado);
}

Fallo valor_invalido(const Valor& valor, std::string_view esperado) {
  return sobre_valor("invalid value: ", valor, esperado);
}

Fallo longitud_invalida(std::size_t largo, std::string_view esperado) {
  return {"invalid length " + std::to_string(largo) + ", expected " + std::string(esperado)};
}

Fallo falta_campo(std::string_view campo) { return {"missing field `" + std::string(campo) + "`"}; }

Fallo campo_duplicado(std::string_view campo) { return {"duplicate field `" + std::string(campo) + "`"}; }

Fallo variante_desconocida(std::string_view nombre, std::span<const std::string_view> casos) {
  Fallo f;
  f.mensaje = "unknown variant";
  // Only the name that was given counts as the quotation; the list of known cases stays after
  // sin_cita.
  f.cita = f.mensaje.size();
  f.mensaje += " `" + std::string(nombre) + "`";
  f.largo_cita = f.mensaje.size() - f.cita;
  f.mensaje += ", " + lista_de_casos(casos);
  return f;
}

}  // namespace kiv_pdf_core::json
