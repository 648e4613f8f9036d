#pragma once
// The orders in which the core sorts its lists. Every sort is stable, and floats compare by the
// IEEE total order, so a NaN or a negative zero can never make a sort inconsistent.

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstdint>
#include <ranges>
#include <span>
#include <type_traits>
#include <vector>

namespace kiv_pdf_core::lugares::orden {

// IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::strong_ordering total(float a, float b);

// Any record with a rectangle `rect` (x0, y0, x1, y1), such as a signature place.
template <class T>
concept ConRect = requires(const T& t) {
  { t.rect.x0 } -> std::convertible_to<float>;
  { t.rect.y0 } -> std::convertible_to<float>;
};

// Top to bottom, then left to right: by the rectangle's y0, then its x0.
template <std::ranges::random_access_range R>
  requires ConRect<std::ranges::range_value_t<R>>
void por_posicion(R&& lugares) {
  using T = std::ranges::range_value_t<R>;
  std::ranges::stable_sort(lugares, [](const T& a, const T& b) {
    const auto y = total(a.rect.y0, b.rect.y0);
    return y != 0 ? y < 0 : total(a.rect.x0, b.rect.x0) < 0;
  });
}

// References to signature places, by kind: fields first, then lines, then places beside a label.
// The kind enumeration names its cases Campo, Linea and Texto.
template <std::ranges::random_access_range R>
void por_tipo(R&& lugares) {
  using T = std::remove_pointer_t<std::ranges::range_value_t<R>>;
  using Tipo = decltype(T::tipo);
  constexpr auto prioridad = [](Tipo tipo) {
    switch (tipo) {
      case Tipo::Campo:
        return 0;
      case Tipo::Linea:
        return 1;
      case Tipo::Texto:
        return 2;
    }
    return 3;
  };
  std::ranges::stable_sort(lugares, [&](T* a, T* b) { return prioridad(a->tipo) < prioridad(b->tipo); });
}

void ascendente(std::span<float> valores);

// Ascending, each value once.
template <std::integral N>
std::vector<N> conjunto(std::vector<N> valores) {
  std::ranges::sort(valores);
  const auto repetidos = std::ranges::unique(valores);
  valores.erase(repetidos.begin(), repetidos.end());
  return valores;
}

}  // namespace kiv_pdf_core::lugares::orden
