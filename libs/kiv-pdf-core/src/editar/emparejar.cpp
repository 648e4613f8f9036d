/*
 * Splits text into words and ties each new word to the old word it comes from. Each result holds
 * an index into the old words and a flag that is true only for words kept by the common
 * subsequence. Kept words are settled first, then the gaps between them are filled.
 */
#include "editar/tramos.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kiv_pdf_core::editar::aplicar {

std::vector<std::string> palabras_de(std::string_view texto) {
  std::vector<std::string> palabras;
  std::string actual;
  for (char32_t c : utf8::escalares(texto)) {
    if (utf8::es_blanco(c)) {
      if (!actual.empty()) palabras.push_back(std::move(actual));
      actual.clear();
    } else {
      utf8::agregar(actual, c);
    }
  }
  if (!actual.empty()) palabras.push_back(std::move(actual));
  return palabras;
}

std::vector<Origen> emparejar_palabras(std::span<const std::string> viejo, std::span<const std::string> nuevo) {
  const std::size_t n = viejo.size(), m = nuevo.size();
  std::vector<Origen> salida(m);
  if (m == 0) return salida;
  // Longest common subsequence of the words; a block of thousands of words is matched by place.
  std::vector<std::pair<std::size_t, std::size_t>> pares;
  if (n > 0 && n * m <= 4'000'000) {
    std::vector<std::uint32_t> tabla((n + 1) * (m + 1), 0);
    // Cell (i, j) is the longest match between the old words from i on and the new ones from j on,
    // hence the backward fill and the extra zero row and column.
    const auto en = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return tabla[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        en(i, j) = viejo[i] == nuevo[j] ? en(i + 1, j + 1) + 1 : std::max(en(i + 1, j), en(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
      if (viejo[i] == nuevo[j]) pares.emplace_back(i++, j++);
      else if (en(i + 1, j) >= en(i, j + 1)) ++i;
      else ++j;
    }
  }
  for (const auto& [i, j] : pares) salida[j] = {i, true};
  // The gaps between kept words: a changed word takes the old word at its place in the gap.
  std::size_t vi = 0, nj = 0;
  std::optional<std::size_t> anterior;
  // This end mark closes the last gap. It must come after the kept words are stored, since
  // salida[m] does not exist.
  pares.emplace_back(n, m);
  for (const auto& [i, j] : pares) {
    for (std::size_t k = nj; k < j; ++k) {
      // With old "a b c" and new "a x y c", both x and y take b: the index stops at the gap's last
      // old word.
      if (i > vi) salida[k] = {std::min(vi + (k - nj), i - 1), false};
      else if (anterior) salida[k] = {*anterior, false};
      else if (i < n) salida[k] = {i, false};
    }
    if (i < n) anterior = i;
    vi = i + 1, nj = j + 1;
  }
  return salida;
}

}  // namespace kiv_pdf_core::editar::aplicar
