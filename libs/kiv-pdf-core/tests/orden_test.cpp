/*
 * Checks the ordering helpers for places found on a page: a total order over floats, in-place
 * sorts by position and by kind, and the reduction of integers to an ascending set. The tests
 * bring their own place type, so the helpers must work on any type with suitable members. Sorted
 * places are compared through their ids, which makes both the order and the handling of ties
 * visible.
 */
#include "lugares/orden.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace kiv_pdf_core::lugares::orden {
namespace {

// Texto is declared before Linea, yet por_tipo is expected to put lines ahead of texts, so the
// rank of a kind is not its enumerator value.
enum class Tipo { Campo, Texto, Linea };

struct Lugar {
  struct {
    float x0, y0, x1, y1;
  } rect;
  Tipo tipo;
  int id;
};

std::vector<int> ids(const std::vector<Lugar>& lugares) {
  std::vector<int> salida;
  for (const auto& l : lugares) salida.push_back(l.id);
  return salida;
}

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The sign counts even for zeros and NaNs: negative NaN, negative infinity, finite values with -0
// just below +0, positive infinity, positive NaN. Built-in comparison would call the zeros equal
// and leave NaNs unordered.
TEST(Orden, TotalOrderOfFloats) {
  struct Caso {
    float a, b;
    std::strong_ordering esperado;
  };
  const Caso casos[] = {
      {-0.0f, 0.0f, std::strong_ordering::less},
      {0.0f, -0.0f, std::strong_ordering::greater},
      {kInf, kNan, std::strong_ordering::less},
      {-kNan, -kInf, std::strong_ordering::less},
      {kNan, kNan, std::strong_ordering::equal},
      {-1.5f, 1.0f, std::strong_ordering::less},
      {-2.0f, -1.0f, std::strong_ordering::less},
      {3.0f, 3.0f, std::strong_ordering::equal},
      {std::numeric_limits<float>::denorm_min(), 0.0f, std::strong_ordering::greater},
  };
  for (const auto& c : casos) EXPECT_EQ(total(c.a, c.b), c.esperado) << c.a << " vs " << c.b;
}

TEST(Orden, AscendingFloatsPlaceNansAtTheirEnds) {
  std::vector<float> v{kNan, 1.0f, 0.0f, -0.0f, -kNan, -kInf, 2.5f};
  ascendente(v);
  const std::vector<float> esperado{-kNan, -kInf, -0.0f, 0.0f, 1.0f, 2.5f, kNan};
  ASSERT_EQ(v.size(), esperado.size());
  // Compared bit by bit, because NaN differs from itself under == and -0 equals +0, so a plain
  // comparison would fail on the NaNs and miss swapped zeros.
  for (std::size_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v[i]), std::bit_cast<std::uint32_t>(esperado[i])) << i;
}

TEST(Orden, PlacesTopToBottomThenLeftToRightKeepingTies) {
  std::vector<Lugar> lugares{
      {{50, 100, 60, 110}, Tipo::Texto, 1},   {{20, 100, 30, 110}, Tipo::Texto, 2},  {{10, 90, 30, 95}, Tipo::Texto, 3},
      {{20, 100, 99, 120}, Tipo::Linea, 4},  // same position as 2: stays after it
      {{-0.0f, 100, 1, 101}, Tipo::Linea, 5}, {{0.0f, 100, 1, 101}, Tipo::Linea, 6},
  };
  por_posicion(lugares);
  // Place 3 has the smallest y0, 90. The rest share y0 100 and follow by x0: -0, 0, 20, 20, 50.
  EXPECT_EQ(ids(lugares), (std::vector<int>{3, 5, 6, 2, 4, 1}));
}

TEST(Orden, PlacesByKindKeepPositionOrderWithinEachKind) {
  std::vector<Lugar> lugares{
      {{0, 0, 1, 1}, Tipo::Texto, 1}, {{0, 1, 1, 2}, Tipo::Linea, 2}, {{0, 2, 1, 3}, Tipo::Campo, 3},
      {{0, 3, 1, 4}, Tipo::Texto, 4}, {{0, 4, 1, 5}, Tipo::Campo, 5}, {{0, 5, 1, 6}, Tipo::Linea, 6},
  };
  // por_tipo reorders pointers and leaves the vector they point into as it was; that vector must
  // not reallocate while they are in use.
  std::vector<const Lugar*> refs;
  for (const auto& l : lugares) refs.push_back(&l);
  por_tipo(refs);
  std::vector<int> orden;
  for (const auto* l : refs) orden.push_back(l->id);
  EXPECT_EQ(orden, (std::vector<int>{3, 5, 2, 6, 1, 4}));
}

TEST(Orden, IntegerSetsAreAscendingWithoutRepeats) {
  EXPECT_EQ(conjunto(std::vector<std::int32_t>{3, -1, 3, 0, -1, -7}), (std::vector<std::int32_t>{-7, -1, 0, 3}));
  EXPECT_EQ(conjunto(std::vector<std::uint32_t>{5, 2, 5, 4294967295u}),
            (std::vector<std::uint32_t>{2, 5, 4294967295u}));
  EXPECT_TRUE(conjunto(std::vector<std::uint32_t>{}).empty());
}

}  // namespace
}  // namespace kiv_pdf_core::lugares::orden
