#pragma once
// The text table of an error family: one row per case, in the order of the case enumeration, with
// the name the page knows the case by, its fixed Spanish message ("{}" where the data goes; none
// for a family the page words itself) and the kind of data it carries.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kiv_pdf_core {

template <class Dato>
struct FormaError {
  const char* nombre;
  const char* mensaje;
  Dato dato;
};

template <class Dato, std::size_t N>
using TablaErrores = std::array<FormaError<Dato>, N>;

// The row of `caso`; a table that lacks it is a programming error (std::out_of_range).
template <class Dato, std::size_t N, class Caso>
const FormaError<Dato>& forma_de(const TablaErrores<Dato, N>& tabla, Caso caso) {
  return tabla.at(static_cast<std::size_t>(caso));
}

// Whether the table has one row per case, the last case being `ultimo`.
template <class Dato, std::size_t N, class Caso>
constexpr bool tabla_completa(const TablaErrores<Dato, N>&, Caso ultimo) {
  return static_cast<std::size_t>(ultimo) + 1 == N;
}

// `plantilla` with its first "{}" replaced by `valor`.
std::string rellenar(std::string_view plantilla, std::string_view valor);

}  // namespace kiv_pdf_core
