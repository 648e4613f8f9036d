/*
 * Splits a block's letters into words and measures how the page had set them: which words share a
 * line, how wide each broken line was, and how much room lay between letters. palabras_viejas
 * comes first, since its words and their parallel line indices feed renglones_viejos, whose
 * numbering in turn feeds saltos_viejos, espaciados and colgante. The words hold pointers into the
 * letters of the CambioBloque, so that object must stay alive and unmoved while they are in use.
 */
#include "editar/palabras_viejas.hpp"

#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace kiv_pdf_core::editar::aplicar {

// Word w of the result matches textos[w] and lineas_de[w]. Both output vectors are appended to and
// not cleared, so they must arrive empty for the indices to agree.
std::vector<std::vector<Vieja>> palabras_viejas(const CambioBloque& c, std::vector<std::string>& textos,
                                                std::vector<std::size_t>& lineas_de) {
  std::vector<std::vector<Vieja>> palabras;
  const auto& lineas = c.letras;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const float base = c.bloque.bloque.lineas.at(i).base;
    std::vector<Vieja> actual;
    std::string texto;
    // Does nothing when no letter is pending, so runs of blanks, or blanks at the ends of a line,
    // make no empty words.
    const auto cerrar = [&] {
      if (actual.empty()) return;
      palabras.push_back(std::move(actual));
      textos.push_back(std::move(texto));
      lineas_de.push_back(i);
      actual.clear(), texto.clear();
    };
    for (const auto& l : lineas[i]) {
      if (utf8::es_blanco(l.c)) {
        cerrar();
        continue;
      }
      // A letter based at 695 on a line based at 700 gets a rise of 5; one below the line's
      // baseline gets a negative rise.
      actual.push_back({&l, base - l.base});
      utf8::agregar(texto, l.c);
    }
    // The end of a block line also ends the word, so no word spans two lines.
    cerrar();
  }
  return palabras;
}

std::vector<std::size_t> renglones_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                          const std::vector<std::size_t>& lineas_de, const CambioBloque& c) {
  std::vector<std::size_t> renglones(viejas.size(), 0);
  const auto& lineas = c.bloque.bloque.lineas;
  for (std::size_t w = 1; w < viejas.size(); ++w) {
    // The larger of the two sizes sets the tolerance. At size 12, two block lines are one line of
    // the page when their baselines differ by less than 6 and the second starts no more than 6
    // left of the first one's right edge.
    const float t =
        std::fmax(std::fabs(viejas[w].front().letra->tamano), std::fabs(viejas[w - 1].front().letra->tamano));
    const LineaBloque& a = lineas.at(lineas_de[w - 1]);
    const LineaBloque& b = lineas.at(lineas_de[w]);
    const bool mismo = lineas_de[w] == lineas_de[w - 1] ||
                       (std::fabs(b.base - a.base) < 0.5f * t && b.rect.x0 >= a.rect.x1 - 0.5f * t);
    renglones[w] = renglones[w - 1] + (mismo ? 0 : 1);
  }
  return renglones;
}

// Measures a line only when the next one begins, so the last line's width is never recorded and
// entry 0 stays empty.
std::vector<std::optional<float>> saltos_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                                const std::vector<std::size_t>& renglones) {
  std::vector<std::optional<float>> saltos(viejas.size());
  std::size_t inicio = 0;  // the first word of the line being read
  for (std::size_t w = 1; w < viejas.size(); ++w) {
    if (renglones[w] == renglones[w - 1]) continue;
    // The left edge is the smallest start among the line's words, because the first word in
    // reading order need not be the leftmost.
    float x0 = viejas[inicio].front().letra->caja.x0;
    for (std::size_t u = inicio; u < w; ++u) x0 = std::fmin(x0, viejas[u].front().letra->caja.x0);
    const float ancho = viejas[w - 1].back().letra->caja.x1 - x0;
    if (std::isfinite(ancho) && ancho > 0) saltos[w] = ancho;
    inicio = w;
  }
  return saltos;
}

// Compares where the next glyph starts with where this one's advance would have put it. With a
// width of 500, no push and size 10, a glyph at 100 should be followed at 105; a next glyph at
// 105.2 gives 20. Letters marked `ligada` are passed over, and the result is 0 when a code is
// lacking or no further glyph follows.
float interletra(const std::vector<Vieja>& palabra, std::size_t j) {
  const CaracterLeido& a = *palabra.at(j).letra;
  const float t = tamano_avance(a);
  if (!a.codigo || t == 0) return 0;
  for (std::size_t m = j + 1; m < palabra.size(); ++m) {
    const CaracterLeido& b = *palabra[m].letra;
    if (b.ligada) continue;
    if (!b.codigo) return 0;
    const float h = b.caja.x0 - (a.caja.x0 + (a.codigo->ancho + a.empuje) / 1000 * t);
    // A gap wider than the glyph's own size, either way, counts as no spacing.
    if (!std::isfinite(h) || std::fabs(h) > std::fabs(t)) return 0;
    return h / t * 1000;
  }
  return 0;
}

namespace {

// The room between two single letters the page drew with no blank glyph between them (MuPDF
// reads a wide gap of letter-spaced text as a blank of its own), thousandths of the first one's
// size; none otherwise.
std::optional<float> entre_sueltas(const std::vector<Vieja>& a, const std::vector<Vieja>& b,
                                   std::span<const CaracterLeido> linea) {
  if (a.size() != 1 || b.size() != 1) return std::nullopt;
  const CaracterLeido* x = a.front().letra;
  const CaracterLeido* y = b.front().letra;
  // The pointers must lie in this line's array before they are subtracted or x[1] is read. A
  // difference of 2 means exactly one character between them, and its lack of a code shows that
  // the page drew no glyph for it.
  if (x < linea.data() || y >= linea.data() + linea.size() || y - x != 2 || x[1].codigo) return std::nullopt;
  const float t = tamano_avance(*x);
  if (!x->codigo || !y->codigo || t == 0) return std::nullopt;
  const float h = y->caja.x0 - (x->caja.x0 + (x->codigo->ancho + x->empuje) / 1000 * t);
  if (!std::isfinite(h) || std::fabs(h) > std::fabs(t)) return std::nullopt;
  return h / t * 1000;
}

}  // namespace

std::vector<float> espaciados(const CambioBloque& c, const std::vector<std::vector<Vieja>>& viejas,
                              const std::vector<std::size_t>& lineas_de, const std::vector<std::size_t>& renglones) {
  // Line numbers never decrease from word to word, so the last one plus one is the number of
  // lines.
  std::vector<float> salida(viejas.empty() ? 0 : renglones.back() + 1, 0.0f);
  for (std::size_t desde = 0; desde < viejas.size();) {
    std::size_t hasta = desde;
    std::vector<float> huecos;
    for (; hasta < viejas.size() && renglones[hasta] == renglones[desde]; ++hasta) {
      for (std::size_t j = 0; j + 1 < viejas[hasta].size(); ++j)
        if (viejas[hasta][j].letra->codigo && !viejas[hasta][j + 1].letra->ligada)
          huecos.push_back(interletra(viejas[hasta], j));
      // entre_sueltas looks at the letters of a single block line, so both words must come from
      // the same one.
      if (hasta + 1 < viejas.size() && lineas_de[hasta] == lineas_de[hasta + 1])
        if (const auto h = entre_sueltas(viejas[hasta], viejas[hasta + 1], c.letras.at(lineas_de[hasta])))
          huecos.push_back(*h);
    }
    if (huecos.size() >= 3) {
      std::ranges::sort(huecos);
      // The median keeps a few odd gaps from shifting the value. Gaps of 48, 50, 52 and 90 give
      // 52; three of the four lie within 15 of it, just the three quarters required, and 52
      // reaches the minimum of 20, so the line gets 52.
      const float medio = huecos[huecos.size() / 2];
      const auto juntos = std::ranges::count_if(huecos, [&](float h) { return std::fabs(h - medio) <= 15; });
      if (std::fabs(medio) >= 20 && 4 * juntos >= 3 * static_cast<std::ptrdiff_t>(huecos.size()))
        salida[renglones[desde]] = medio;
    }
    desde = hasta;
  }
  return salida;
}

// Without `deletrea` the map stays empty, and pequena_de then finds no small capitals at all.
std::map<std::string, float> mayores_de(const CambioBloque& c, bool deletrea) {
  std::map<std::string, float> mayores;
  if (!deletrea) return mayores;
  for (const auto& linea : c.letras)
    for (const CaracterLeido& l : linea)
      if (minuscula_de(l.c)) mayores[l.nombre] = std::fmax(mayores[l.nombre], l.tamano);
  return mayores;
}

std::optional<char32_t> pequena_de(const CaracterLeido& l, const std::map<std::string, float>& mayores) {
  const auto mayor = mayores.find(l.nombre);
  return mayor == mayores.end() ? std::nullopt : versalita(l.c, l.tamano, mayor->second);
}

// "12." and "3)" are labels; "1234." is too long, "a)" has no digit, and a lone "." is not among
// the bullets.
bool rotulo_de_lista(std::string_view palabra) {
  std::u32string letras;
  for (char32_t c : utf8::escalares(palabra)) letras.push_back(c);
  if (letras.size() == 1)
    return std::u32string_view(U"\u2022\u25E6\u25AA\u2023\u00B7\u2013\u2014-*").contains(letras[0]);
  if (letras.size() < 2 || letras.size() > 4 || (letras.back() != U'.' && letras.back() != U')')) return false;
  return std::all_of(letras.begin(), letras.end() - 1, [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

std::optional<float> colgante(const std::vector<std::optional<float>>& inicios,
                              const std::vector<std::size_t>& renglones, const std::vector<std::vector<Vieja>>& viejas,
                              const std::vector<std::string>& textos, const std::vector<Origen>& origenes) {
  if (inicios.empty() || !inicios.front()) return std::nullopt;
  std::optional<float> desde;
  // Takes the leftmost start of the later lines, so a single one back at the first line's edge
  // cancels the hang. With a first line at 72, starts of 90 and 91 give 90, while 90 and 72 give
  // none.
  for (std::size_t w = 0; w < inicios.size(); ++w)
    if (inicios[w] && renglones.at(w) > 0) desde = std::fmin(desde.value_or(*inicios[w]), *inicios[w]);
  const bool rotulo = viejas.size() >= 2 && renglones.at(1) == 0 && rotulo_de_lista(textos.front()) &&
                      !origenes.empty() && origenes.front().igual && origenes.front().palabra == 0;
  // Used only when no later line has a known start; the label must be unchanged and still come
  // first in the new text.
  if (!desde && rotulo) desde = viejas[1].front().letra->caja.x0;
  if (!desde || !std::isfinite(*desde) || *desde < *inicios.front() + 1) return std::nullopt;
  return desde;
}

}  // namespace kiv_pdf_core::editar::aplicar
