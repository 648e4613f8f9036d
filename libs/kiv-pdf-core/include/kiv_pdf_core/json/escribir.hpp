#pragma once
// The compact writer: results go straight to JSON text, without a value tree. Records write every
// field in table order (an optional without value as null, never left out), lists as arrays,
// plain enumerations as their case name.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/json/texto.hpp"

#include <string>
#include <string_view>

namespace kiv_pdf_core::json {

template <class T>
void escribir(std::string& out, const T& valor);

namespace detalle {

template <class T, class Tab>
void escribir_campos(std::string& out, const T& registro, const Tab& tabla) {
  out += '{';
  por_cada(tabla.campos, [&](auto i, const auto& c) {
    if (i > 0) out += ',';
    escribir_texto(out, c.nombre);
    out += ':';
    escribir(out, registro.*c.miembro);
  });
  out += '}';
}

template <class L>
void escribir_elementos(std::string& out, const L& lista) {
  out += '[';
  bool primero = true;
  for (const auto& elemento : lista) {
    if (!primero) out += ',';
    primero = false;
    escribir(out, elemento);
  }
  out += ']';
}

}  // namespace detalle

template <class T>
void escribir(std::string& out, const T& valor) {
  if constexpr (std::is_same_v<T, bool>) {
    out += valor ? "true" : "false";
  } else if constexpr (std::is_same_v<T, float>) {
    escribir_f32(out, valor);
  } else if constexpr (std::is_same_v<T, std::string>) {
    escribir_texto(out, valor);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    escribir_natural(out, valor);
  } else if constexpr (std::is_integral_v<T>) {
    escribir_entero(out, valor);
  } else if constexpr (detalle::es_opcional<T>) {
    if (valor) escribir(out, *valor);
    else out += "null";
  } else if constexpr (detalle::es_lista<T> || detalle::es_fijo<T>) {
    detalle::escribir_elementos(out, valor);
  } else if constexpr (ConTabla<T>) {
    detalle::escribir_campos(out, valor, tabla_json(std::type_identity<T>{}));
  } else if constexpr (Enumerado<T>) {
    escribir_texto(out, casos_json(std::type_identity<T>{})[static_cast<std::size_t>(valor)]);
  } else {
    escribir_json(out, valor);
  }
}

// A whole result in a fresh buffer.
template <class T>
std::string a_texto(const T& valor) {
  std::string out;
  out.reserve(128);
  escribir(out, valor);
  return out;
}

// A tag-and-content object: {"<clave>":"<caso>"}, or {"<clave>":"<caso>","detalle":<dato>} for a
// case that carries data.
template <class... D>
void escribir_etiquetado(std::string& out, std::string_view clave, std::string_view caso, const D&... dato) {
  static_assert(sizeof...(D) <= 1);
  out += '{';
  escribir_texto(out, clave);
  out += ':';
  escribir_texto(out, caso);
  ((out += ",\"detalle\":", escribir(out, dato)), ...);
  out += '}';
}

}  // namespace kiv_pdf_core::json
