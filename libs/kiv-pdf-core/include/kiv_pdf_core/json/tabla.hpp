#pragma once
// Record tables. A record names its fields once, in declaration order, with a function found by
// argument-dependent lookup in the record's namespace:
//
//   constexpr auto tabla_json(std::type_identity<RectPt>) {
//     return json::registro("RectPt", json::campo("x0", &RectPt::x0), ...);
//   }
//
// and is read (json/leer.hpp) and written (json/escribir.hpp) from it. A plain enumeration lists
// its case names with `casos_json(std::type_identity<E>)`, in case order: its enumerators count
// from 0 in that order. Types with a form of
// their own provide `leer_json(std::type_identity<T>, const Valor&)` and/or
// `escribir_json(std::string&, const T&)`.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv_pdf_core::json {

template <class R, class M>
struct Campo {
  using Tipo = M;
  std::string_view nombre;
  M R::*miembro;
  // An absent key, or an array form that stops before the field, keeps the record's default.
  bool con_defecto;
};

template <class R, class M>
constexpr Campo<R, M> campo(std::string_view nombre, M R::*miembro) {
  return {nombre, miembro, false};
}

template <class R, class M>
constexpr Campo<R, M> con_defecto(std::string_view nombre, M R::*miembro) {
  return {nombre, miembro, true};
}

template <class... C>
struct Tabla {
  static constexpr std::size_t kCampos = sizeof...(C);
  std::string_view nombre;  // "RectPt", or "Marca::Linea" for a case of a tagged enumeration
  bool es_caso;
  std::tuple<C...> campos;

  // What the reader's messages say was expected.
  std::string esperado() const { return (es_caso ? "struct variant " : "struct ") + std::string(nombre); }
  std::string esperado_con_largo() const {
    return esperado() + " with " + std::to_string(kCampos) + (kCampos == 1 ? " element" : " elements");
  }
};

template <class... C>
constexpr Tabla<C...> registro(std::string_view nombre, C... campos) {
  return {nombre, false, {campos...}};
}

// The fields of one case of a tag-among-fields enumeration.
template <class... C>
constexpr Tabla<C...> caso(std::string_view nombre, C... campos) {
  return {nombre, true, {campos...}};
}

// The cases of a tag-among-fields enumeration: its name and the tags in case order.
template <std::size_t N>
struct Etiquetas {
  std::string_view nombre;
  std::array<std::string_view, N> casos;
};

template <class T>
concept ConTabla = requires {
  tabla_json(std::type_identity<T>{});
};

template <class T>
concept Enumerado = std::is_enum_v<T> && requires {
  casos_json(std::type_identity<T>{});
};

namespace detalle {

template <class T>
inline constexpr bool es_opcional = false;
template <class T>
inline constexpr bool es_opcional<std::optional<T>> = true;

template <class T>
inline constexpr bool es_lista = false;
template <class T, class A>
inline constexpr bool es_lista<std::vector<T, A>> = true;

template <class T>
inline constexpr bool es_fijo = false;
template <class T, std::size_t N>
inline constexpr bool es_fijo<std::array<T, N>> = true;

}  // namespace detalle

// Calls f(index, element) for each element of a tuple, in order.
template <class Tupla, class F>
constexpr void por_cada(const Tupla& tupla, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}, std::get<I>(tupla)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tupla>>{});
}

}  // namespace kiv_pdf_core::json
