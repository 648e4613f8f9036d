#pragma once
// Readers of JSON value trees into typed values, with messages in the usual words of JSON readers
// ("invalid type: string \"1\", expected u64", "missing field `y1`").
//
// - unsigned and signed integers: only integer literals within the type's range (3.0 fails);
// - 32-bit floats: any number, to the nearest float, beyond the float range to an infinity;
// - records (json/tabla.hpp): from an object, its members in ascending byte order of their keys,
//   unknown keys skipped, then the first missing required field in field order; or from an array
//   of the fields in order, where trailing fields with a default may be left off;
// - optional values: null (or, as a record field, an absent key) gives none;
// - plain enumerations: the case name, or an object with that single key holding null;
// - fixed-length arrays (points, quads, colours): exactly that many elements.
// The first fault ends the reading and nothing partial is returned.

#include "kiv_pdf_core/json/fallo.hpp"
#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/secreto.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_pdf_core::json {

template <class T>
using Leido = std::expected<T, Fallo>;

template <class T>
Leido<T> leer(const Valor& valor);

Leido<bool> leer_bool(const Valor& valor);
Leido<float> leer_f32(const Valor& valor);
Leido<std::string> leer_texto(const Valor& valor);
// A text kept in a wiping buffer; its failure never quotes the input.
Leido<Secreto> leer_secreto(const Valor& valor);
// A file-system path, from a JSON string without NUL (the system would cut the path there).
Leido<std::filesystem::path> leer_ruta(const Valor& valor);

namespace detalle {

template <class T>
constexpr std::string_view nombre_entero() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else static_assert(sizeof(T) == 0, "integer type without a JSON reader");
}

template <class T>
Leido<T> leer_entero(const Valor& valor) {
  if (valor.is_number_unsigned()) {
    if (const auto u = valor.get<std::uint64_t>(); std::in_range<T>(u)) return static_cast<T>(u);
  } else if (valor.is_number_integer()) {
    if (const auto i = valor.get<std::int64_t>(); std::in_range<T>(i)) return static_cast<T>(i);
  } else {
    return std::unexpected(tipo_invalido(valor, nombre_entero<T>()));
  }
  return std::unexpected(valor_invalido(valor, nombre_entero<T>()));
}

template <class L>
Leido<L> leer_lista(const Valor& valor) {
  if (!valor.is_array()) return std::unexpected(tipo_invalido(valor, "a sequence"));
  L lista;
  lista.reserve(valor.size());
  for (const Valor& elemento : valor) {
    auto leido = leer<typename L::value_type>(elemento);
    if (!leido) return std::unexpected(std::move(leido.error()));
    lista.push_back(std::move(*leido));
  }
  return lista;
}

template <class A>
Leido<A> leer_fijo(const Valor& valor) {
  constexpr std::size_t kLargo = std::tuple_size_v<A>;
  const std::string esperado = "an array of length " + std::to_string(kLargo);
  if (!valor.is_array()) return std::unexpected(tipo_invalido(valor, esperado));
  A fijo{};
  for (std::size_t i = 0; i < kLargo; ++i) {
    if (i >= valor.size()) return std::unexpected(longitud_invalida(i, esperado));
    auto leido = leer<typename A::value_type>(valor[i]);
    if (!leido) return std::unexpected(std::move(leido.error()));
    fijo[i] = std::move(*leido);
  }
  if (valor.size() > kLargo) return std::unexpected(longitud_invalida(valor.size(), esperado));
  return fijo;
}

template <class C>
using TipoDe = typename std::remove_cvref_t<C>::Tipo;

template <class T, class Tab>
Leido<T> leer_miembros(const Valor& objeto, const Tab& tabla) {
  T registro{};
  std::array<bool, Tab::kCampos> visto{};
  // The tree keeps an object's members sorted by key, so they are examined in byte order.
  for (auto miembro = objeto.begin(); miembro != objeto.end(); ++miembro) {
    std::optional<Fallo> fallo;
    por_cada(tabla.campos, [&](auto i, const auto& c) {
      if (c.nombre != miembro.key()) return;
      visto[i] = true;
      auto leido = leer<TipoDe<decltype(c)>>(miembro.value());
      if (leido) registro.*c.miembro = std::move(*leido);
      else fallo = std::move(leido.error());
    });
    if (fallo) return std::unexpected(std::move(*fallo));
  }
  std::optional<Fallo> falta;
  por_cada(tabla.campos, [&](auto i, const auto& c) {
    const bool puede_faltar = c.con_defecto || es_opcional<TipoDe<decltype(c)>>;
    if (!falta && !visto[i] && !puede_faltar) falta = falta_campo(c.nombre);
  });
  if (falta) return std::unexpected(std::move(*falta));
  return registro;
}

template <class T, class Tab>
Leido<T> leer_elementos(std::span<const Valor> elementos, const Tab& tabla) {
  T registro{};
  std::optional<Fallo> fallo;
  por_cada(tabla.campos, [&](auto i, const auto& c) {
    if (fallo) return;
    if (i < elementos.size()) {
      auto leido = leer<TipoDe<decltype(c)>>(elementos[i]);
      if (leido) registro.*c.miembro = std::move(*leido);
      else fallo = std::move(leido.error());
    } else if (!c.con_defecto) {
      fallo = longitud_invalida(i, tabla.esperado_con_largo());
    }
  });
  if (fallo) return std::unexpected(std::move(*fallo));
  if (elementos.size() > Tab::kCampos)
    return std::unexpected(longitud_invalida(elementos.size(), tabla.esperado_con_largo()));
  return registro;
}

template <class T>
Leido<T> leer_registro(const Valor& valor) {
  constexpr auto tabla = tabla_json(std::type_identity<T>{});
  if (valor.is_object()) return leer_miembros<T>(valor, tabla);
  if (valor.is_array()) return leer_elementos<T>(valor.get_ref<const Valor::array_t&>(), tabla);
  return std::unexpected(tipo_invalido(valor, tabla.esperado()));
}

template <class E>
Leido<E> leer_enumeracion(const Valor& valor) {
  constexpr auto casos = casos_json(std::type_identity<E>{});
  const auto por_nombre = [&](const std::string& nombre) -> Leido<E> {
    for (std::size_t i = 0; i < casos.size(); ++i)
      if (casos[i] == nombre) return static_cast<E>(i);
    return std::unexpected(variante_desconocida(nombre, casos));
  };
  if (valor.is_string()) return por_nombre(valor.get_ref<const std::string&>());
  if (!valor.is_object()) return std::unexpected(tipo_invalido(valor, "string or map"));
  if (valor.size() != 1) return std::unexpected(valor_invalido(valor, "map with a single key"));
  const auto miembro = valor.begin();
  auto leido = por_nombre(miembro.key());
  if (leido && !miembro.value().is_null()) return std::unexpected(tipo_invalido(miembro.value(), "unit"));
  return leido;
}

template <class T, std::size_t I>
Leido<T> leer_alternativa(const Valor& valor, std::span<const Valor> resto) {
  using Variante = decltype(T::caso);
  using C = std::variant_alternative_t<I, Variante>;
  constexpr auto tabla = tabla_json(std::type_identity<C>{});
  auto leido = valor.is_object() ? leer_miembros<C>(valor, tabla) : leer_elementos<C>(resto, tabla);
  if (!leido) return std::unexpected(std::move(leido.error()));
  return T{Variante(std::in_place_index<I>, std::move(*leido))};
}

}  // namespace detalle

// Reads a tag-among-fields enumeration: an object whose "tipo" names the case beside the case's
// fields, or an array of the case's name and its fields in order. T holds the case in its member
// `caso`, a std::variant whose alternatives, in case order, are records with tables.
template <class T, std::size_t N>
Leido<T> leer_etiquetado(const Valor& valor, const Etiquetas<N>& etiquetas) {
  static_assert(std::variant_size_v<decltype(T::caso)> == N);
  const Valor* tipo = nullptr;
  std::span<const Valor> resto;
  if (valor.is_object()) {
    const auto miembro = valor.find("tipo");
    if (miembro == valor.end()) return std::unexpected(falta_campo("tipo"));
    tipo = &*miembro;
  } else if (valor.is_array()) {
    const auto& elementos = valor.get_ref<const Valor::array_t&>();
    if (elementos.empty()) return std::unexpected(falta_campo("tipo"));
    tipo = &elementos.front();
    resto = std::span(elementos).subspan(1);
  } else {
    return std::unexpected(tipo_invalido(valor, "internally tagged enum " + std::string(etiquetas.nombre)));
  }
  if (!tipo->is_string()) return std::unexpected(tipo_invalido(*tipo, "variant identifier"));
  const auto& nombre = tipo->get_ref<const std::string&>();
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Lector = Leido<T> (*)(const Valor&, std::span<const Valor>);
    constexpr std::array<Lector, N> lectores{&detalle::leer_alternativa<T, I>...};
    for (std::size_t k = 0; k < N; ++k)
      if (etiquetas.casos[k] == nombre) return lectores[k](valor, resto);
    return Leido<T>(std::unexpected(variante_desconocida(nombre, etiquetas.casos)));
  }
  (std::make_index_sequence<N>{});
}

template <class T>
Leido<T> leer(const Valor& valor) {
  if constexpr (std::is_same_v<T, bool>) {
    return leer_bool(valor);
  } else if constexpr (std::is_same_v<T, float>) {
    return leer_f32(valor);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return leer_texto(valor);
  } else if constexpr (std::is_same_v<T, Secreto>) {
    return leer_secreto(valor);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return leer_ruta(valor);
  } else if constexpr (std::is_integral_v<T>) {
    return detalle::leer_entero<T>(valor);
  } else if constexpr (detalle::es_opcional<T>) {
    if (valor.is_null()) return T{};
    auto leido = leer<typename T::value_type>(valor);
    if (!leido) return std::unexpected(std::move(leido.error()));
    return T(std::move(*leido));
  } else if constexpr (detalle::es_lista<T>) {
    return detalle::leer_lista<T>(valor);
  } else if constexpr (detalle::es_fijo<T>) {
    return detalle::leer_fijo<T>(valor);
  } else if constexpr (ConTabla<T>) {
    return detalle::leer_registro<T>(valor);
  } else if constexpr (Enumerado<T>) {
    return detalle::leer_enumeracion<T>(valor);
  } else {
    return leer_json(std::type_identity<T>{}, valor);
  }
}

// A byte list: an array of integers from 0 to 255.
inline Leido<std::vector<std::uint8_t>> leer_bytes(const Valor& valor) {
  return leer<std::vector<std::uint8_t>>(valor);
}

}  // namespace kiv_pdf_core::json
