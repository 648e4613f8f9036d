#include "editar/tramos.hpp"

#include "contenido/primitivas.hpp"
#include "contenido/texto.hpp"
#include "editar/fuente_original/fuente_original.hpp"
#include "kiv_pdf_core/contenido/winansi.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using contenido::cadena_hex;
using contenido::numero_pdf;

std::string en_utf8(char32_t c) {
  std::string s;
  utf8::agregar(s, c);
  return s;
}

// What measuring and encoding need of one character in its font.
float ancho_letra(const FuenteTrabajo& f, char32_t c, float tamano) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->fuente.ancho_texto(en_utf8(c), tamano);
  return contenido::ancho_texto_fuente(std::get<FuenteSustituta>(f).fuente.get(), en_utf8(c), tamano);
}

std::optional<std::string> codigo_letra(const FuenteTrabajo& f, char32_t c, bool& sin_letra) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->fuente.codificar(en_utf8(c));
  return codificar_winansi(en_utf8(c), sin_letra);
}

float ancho_espacio(const FuenteTrabajo& f, float tamano) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) {
    const auto w = propia->fuente.ancho_espacio();
    return w ? *w / 1000 * tamano : 0.25f * tamano;
  }
  return contenido::ancho_texto_fuente(std::get<FuenteSustituta>(f).fuente.get(), " ", tamano);
}

float ancho(const TrabajoTramos& t, const LetraTramo& l) {
  if (l.lugar.hueco) return *l.lugar.hueco;
  if (l.glifo && l.glifo->ligada()) return 0;
  if (l.glifo) return (l.glifo->previo + l.glifo->codigo->ancho + l.glifo->empuje) / 1000 * l.tamano;
  const FuenteTrabajo& f = t.fuentes.at(l.fuente);
  return l.c == U' ' ? ancho_espacio(f, l.tamano) : ancho_letra(f, l.c, l.tamano) + l.lugar.espaciado / 1000 * l.tamano;
}

// How much narrower than the page's room a blank between two words may be set, to keep a line as
// the page broke it: a third of it at most, and never below its font's space (nor below the
// page's room where the page set it narrower), so that the words still read apart.
float holgura(const TrabajoTramos& t, const LetraTramo& l) {
  if (l.c != U' ' || !l.lugar.hueco) return 0;
  const float espacio = ancho_espacio(t.fuentes.at(l.fuente), l.tamano);
  return std::fmax(0.0f, std::fmin(*l.lugar.hueco / 3, *l.lugar.hueco - espacio));
}

// A line of the layout: letters [desde, hasta) of the job, blanks at its ends left out.
struct Renglon {
  std::size_t desde = 0, hasta = 0;
  float ancho = 0;
  bool fin_parrafo = false;
  std::optional<float> inicio;  // where the page began this line, when it is the page's
};

// How far right of the block's edge a line the page began at `inicio` starts.
float sangria(const TrabajoTramos& t, std::optional<float> inicio) {
  if (!inicio || !std::isfinite(*inicio) ||
      (t.alineacion != Alineacion::Izquierda && t.alineacion != Alineacion::Justificada))
    return 0;
  return std::clamp(*inicio - t.x, 0.0f, std::fmax(t.ancho, 0.0f));
}

// Words fill each line up to the width; where the page broke a line (`salto`) the layout breaks
// again as long as the line being filled began where one of the page's did and holds about as
// much as the page's: a changed word moves the lines after it only when it no longer fits, and
// once a break falls where the page's did, the lines after it are the page's again. A line kept
// so may be wider than the column by what its blanks may give up (`holgura`), which they do.
std::vector<Renglon> cortar(const TrabajoTramos& t) {
  const float w = std::fmax(t.ancho_corte, 1.0f) + 0.01f;
  std::vector<Renglon> renglones;
  const auto& ls = t.letras;
  std::size_t i = 0;
  Renglon actual{0, 0, 0, false};
  bool vacio = true;
  bool propia = true;  // the line being filled began where a line of the page began
  float espacios = 0;  // blanks waiting between the line and its next word
  float cede = 0;      // what those blanks may give up
  float cedible = 0;   // what the blanks within the line may give up
  while (i < ls.size()) {
    if (ls[i].c == U'\n') {
      actual.fin_parrafo = true;
      renglones.push_back(actual);
      ++i;
      actual = {i, i, 0, false};
      vacio = true, espacios = 0, cede = 0, cedible = 0, propia = true;
      continue;
    }
    if (ls[i].c == U' ') {
      if (!vacio) espacios += ancho(t, ls[i]), cede += holgura(t, ls[i]);
      ++i;
      continue;
    }
    std::size_t fin = i;
    float palabra = 0;
    while (fin < ls.size() && ls[fin].c != U' ' && ls[fin].c != U'\n') palabra += ancho(t, ls[fin++]);
    const float cabe_mas = propia ? cedible + cede : 0;
    if (vacio) {
      actual = {i, fin, palabra, false, propia ? ls[i].lugar.inicio : std::nullopt};
      vacio = false;
    } else if (ls[i].lugar.salto && propia && actual.ancho >= 0.9f * *ls[i].lugar.salto) {
      renglones.push_back(actual);
      actual = {i, fin, palabra, false, ls[i].lugar.inicio};
      cedible = 0;
    } else if (actual.ancho + espacios + palabra <= w - sangria(t, actual.inicio) + cabe_mas) {
      actual.hasta = fin;
      actual.ancho += espacios + palabra;
      cedible += cede;
    } else {
      renglones.push_back(actual);
      propia = ls[i].lugar.salto.has_value();
      actual = {i, fin, palabra, false, propia ? ls[i].lugar.inicio : t.colgante};
      cedible = 0;
    }
    espacios = 0, cede = 0;
    i = fin;
  }
  actual.fin_parrafo = true;
  renglones.push_back(actual);
  return renglones;
}

// Whether the line holds just the words of one line of the page, each left as it was.
bool como_en_la_pagina(const TrabajoTramos& t, const Renglon& r) {
  std::optional<std::size_t> primera, ultima;
  for (std::size_t i = r.desde; i < r.hasta; ++i) {
    const LetraTramo& l = t.letras[i];
    if (l.c == U' ') continue;
    if (!l.lugar.vieja) return false;
    if (ultima && *l.lugar.vieja != *ultima && *l.lugar.vieja != *ultima + 1) return false;
    if (!primera) primera = l.lugar.vieja;
    ultima = l.lugar.vieja;
  }
  const auto& de = t.renglones_viejos;
  if (!primera || *ultima >= de.size()) return false;
  const std::size_t linea = de[*primera];
  return de[*ultima] == linea && (*primera == 0 || de[*primera - 1] != linea) &&
         (*ultima + 1 == de.size() || de[*ultima + 1] != linea);
}

// Where the line starts and what each of its blanks gains: as its alignment sets it, or, for a
// centred or right-aligned line the page set just so, where the page began it (the widths this
// side measures may differ from the page's by a hair, which would move every such line).
Colocacion colocacion(const TrabajoTramos& t, const Renglon& r, std::size_t espacios) {
  const bool por_su_eje = t.alineacion == Alineacion::Centro || t.alineacion == Alineacion::Derecha;
  if (por_su_eje && r.inicio && std::isfinite(*r.inicio) && como_en_la_pagina(t, r)) return {*r.inicio, 0};
  const float dentro = sangria(t, r.inicio);
  return colocar(t.alineacion, t.x + dentro, t.ancho - dentro, r.ancho, espacios, r.fin_parrafo);
}

// How a line of the layout is set in its room. A line wider than its room (kept as the page broke
// it, or justified a little wide) is set narrower by what its blanks give up, each by its share of
// what it may (`holgura`): no blank ends narrower than its font's space. What they may not give
// up stays beyond the room.
struct Ajuste {
  float x = 0;
  float extra = 0;    // what each blank gains
  float encoger = 0;  // what the line's blanks give up together
  float holgura = 0;  // what they may give up at most
  float ancho = 0;    // the line as set

  // What blank `l` of the line gains, less its share of what the line gives up.
  float gana(const TrabajoTramos& t, const LetraTramo& l) const {
    return extra - (holgura > 0 ? encoger * aplicar::holgura(t, l) / holgura : 0);
  }
};

Ajuste ajuste_de(const TrabajoTramos& t, const Renglon& r) {
  std::size_t espacios = 0;
  Ajuste a;
  for (std::size_t i = r.desde; i < r.hasta; ++i)
    if (t.letras[i].c == U' ') ++espacios, a.holgura += holgura(t, t.letras[i]);
  const auto [x, extra] = colocacion(t, r, espacios);
  // The room a one-line block may grow into is a point short of its cut width.
  const float cabe = std::fmax(t.ancho, t.ancho_corte - 1) - sangria(t, r.inicio);
  float sobra = espacios > 0 && r.ancho > cabe ? r.ancho - cabe : 0;
  if (extra < 0) sobra = std::fmax(sobra, -extra * static_cast<float>(espacios));
  a.x = x;
  a.extra = std::fmax(extra, 0.0f);
  a.encoger = std::fmin(sobra, a.holgura);
  a.ancho = r.ancho + a.extra * static_cast<float>(espacios) - a.encoger;
  return a;
}

// The largest size of the line's letters.
float mayor(const TrabajoTramos& t, const Renglon& r) {
  float m = 0;
  for (std::size_t i = r.desde; i < r.hasta; ++i) m = std::fmax(m, t.letras[i].tamano);
  return m;
}

// The baseline of each line of the layout: the block's first one on the page's; a line set where
// the page began one as far below the line before it as the page set that line below its own
// previous one (its size and the page's leading kept); any other a spacing below the line before.
std::vector<float> bases_de(const TrabajoTramos& t, const std::vector<Renglon>& renglones) {
  std::vector<float> bases;
  const auto& de = t.bases_viejas;
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    if (n == 0) {
      bases.push_back(t.base);
      continue;
    }
    const Renglon& r = renglones[n];
    float paso = t.interlineado;
    const auto p = r.inicio && r.desde < t.letras.size() ? t.letras[r.desde].lugar.renglon : std::nullopt;
    // A shrink leaves the page's steps as they were, so the lines after a smaller one stay put.
    if (t.pasos_de_pagina && p && *p > 0 && *p < de.size()) {
      const float suyo = de[*p] - de[*p - 1];
      if (std::isfinite(suyo) && suyo > 0) paso = suyo;
    } else {
      // A line of its own keeps its ink off the line before, however tight the block's leading.
      paso = std::fmax(paso, 0.2f * mayor(t, renglones[n - 1]) + 0.7f * mayor(t, r));
    }
    bases.push_back(bases.back() + paso);
  }
  return bases;
}

struct Corrida {
  std::size_t fuente;
  float tamano, alto, subida;
  types::Color color;
  bool operator==(const Corrida&) const = default;
};

}  // namespace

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
  pares.emplace_back(n, m);
  for (const auto& [i, j] : pares) {
    for (std::size_t k = nj; k < j; ++k) {
      if (i > vi) salida[k] = {std::min(vi + (k - nj), i - 1), false};
      else if (anterior) salida[k] = {*anterior, false};
      else if (i < n) salida[k] = {i, false};
    }
    if (i < n) anterior = i;
    vi = i + 1, nj = j + 1;
  }
  return salida;
}

std::size_t renglones_de(const TrabajoTramos& t) { return cortar(t).size(); }

namespace {

// Whether `renglones` lines from `base`, `interlineado` apart, keep their glyphs at `tamano` above
// `limite`.
bool cabe(std::size_t renglones, float base, float interlineado, float tamano, float limite) {
  const float fondo = base + static_cast<float>(renglones == 0 ? 0 : renglones - 1) * interlineado + 0.25f * tamano;
  return fondo <= limite + 0.01f;
}

// Whether two boxes share more than a sliver.
bool se_pisan(const types::RectPt& a, const types::RectPt& b) {
  constexpr float kHolgura = 0.5f;
  return a.x0 < b.x1 - kHolgura && b.x0 < a.x1 - kHolgura && a.y0 < b.y1 - kHolgura && b.y0 < a.y1 - kHolgura;
}

// Whether the lines' ink keeps off the page's other text. Text the block's own box already
// reached (a tight leading, a mark inside it) cannot be told from the block's and is not judged.
bool libre(const CambioBloque& c, const std::vector<types::RectPt>& tinta) {
  const auto propia = tinta_de(c.bloque.bloque);
  for (const types::RectPt& otra : c.otras) {
    if (std::ranges::any_of(propia, [&](const types::RectPt& p) { return se_pisan(otra, p); })) continue;
    for (const types::RectPt& linea : tinta)
      if (linea.x1 > linea.x0 && se_pisan(linea, otra)) return false;
  }
  return true;
}

// The user changed the words only: the block keeps its own runs.
bool mismo_estilo(const EstiloTexto& e, const BloqueTexto& b) {
  return e.familia == Familia::Original && e.negrita == b.negrita && e.cursiva == b.cursiva &&
         std::fabs(e.tamano - b.tamano) < 0.05f && e.color == b.color;
}

// The fonts of one rewrite that keeps runs: the page's own by name, substitutes by key.
class Fuentes {
public:
  Fuentes(pdf_obj* pagina, TrabajoTramos& t) : t_(t), pagina_(pagina) {
    auto r = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
    recursos_ = r ? *r : nullptr;
  }

  // The page's font of that name, or the substitute of its family when it cannot be reused.
  std::expected<std::size_t, EngineError> de_nombre(const std::string& nombre) {
    if (const auto h = propias_.find(nombre); h != propias_.end()) return h->second;
    if (const auto propia = reusable(nombre)) return *propia;
    auto s = sustituta_de(nombre);
    if (!s) return s;
    return propias_[nombre] = *s;
  }

  // The page's font of that name when it can be reused; none, and no substitute taken, otherwise.
  std::optional<std::size_t> reusable(const std::string& nombre) {
    if (const auto h = propias_.find(nombre); h != propias_.end())
      return std::holds_alternative<FuentePropia>(t_.fuentes.at(h->second)) ? std::optional(h->second) : std::nullopt;
    if (recursos_ != nullptr)
      if (const auto hallada = fuente_original::buscar_fuentes_en_recursos(recursos_, nombre, 0))
        if (auto leida = leer(hallada->fuente))
          return propias_[nombre] = agregar(hallada->referencia, std::move(*leida));
    return std::nullopt;
  }

  // The font a glyph's code belongs to, even one that can write nothing new (a Type 3 font).
  std::size_t de_codigo(const CodigoGlifo& codigo) {
    if (const auto h = diccionarios_.find(mupdf::tolerante::resuelto(codigo.fuente)); h != diccionarios_.end())
      return h->second;
    auto leida = leer(codigo.fuente);
    fuente_original::FuenteOriginal vacia;
    vacia.tipo = codigo.tipo;
    return agregar(codigo.fuente, leida ? std::move(*leida) : std::move(vacia));
  }

  std::expected<std::size_t, EngineError> sustituta_de(const std::string& nombre) {
    const auto clase = fuente_original::clasificar_nombre(fuente_original::quitar_prefijo(nombre));
    const ClaveFuente clave{clase.negrita, clase.familia == Familia::Original ? Familia::Helvetica : clase.familia,
                            clase.cursiva};
    if (const auto h = sustitutas_.find(clave); h != sustitutas_.end()) return h->second;
    auto f = fuente_original::fuente_para_familia(clave.familia, clave.negrita, clave.cursiva);
    if (!f) return fallo(f);
    t_.fuentes.emplace_back(FuenteSustituta{std::move(*f), clave});
    return sustitutas_[clave] = t_.fuentes.size() - 1;
  }

  static std::optional<fuente_original::FuenteOriginal> leer(pdf_obj* fuente) {
    return fuente_original::leer_para_reescribir(fuente);
  }

  std::size_t agregar(pdf_obj* referencia, fuente_original::FuenteOriginal leida) {
    pdf_obj* diccionario = mupdf::tolerante::resuelto(referencia);
    if (const auto h = diccionarios_.find(diccionario); h != diccionarios_.end()) return h->second;
    t_.fuentes.emplace_back(FuentePropia{referencia, std::move(leida)});
    return diccionarios_[diccionario] = t_.fuentes.size() - 1;
  }

  // The page's font of the face `nombre` names that writes `c`: another of the subsets a producer
  // cut the face into (Prawn's of 256 glyphs each).
  std::optional<std::size_t> de_la_cara(const std::string& nombre, char32_t c) {
    auto [cara, nueva] = caras_.try_emplace(fuente_original::cara_de(nombre));
    if (nueva)
      for (auto& hallada : fuente_original::fuentes_de_la_cara(pagina_, nombre))
        if (auto leida = leer(hallada.fuente)) cara->second.emplace_back(hallada.referencia, std::move(*leida));
    for (auto& [referencia, leida] : cara->second)
      if (leida.codigos.contains(c)) return agregar(referencia, leida);
    return std::nullopt;
  }

  bool escribe(std::size_t i, char32_t c) const {
    const auto* propia = std::get_if<FuentePropia>(&t_.fuentes.at(i));
    return propia != nullptr && propia->fuente.codigos.contains(c);
  }

private:
  TrabajoTramos& t_;
  pdf_obj* recursos_ = nullptr;
  std::map<std::string, std::size_t> propias_;
  std::map<pdf_obj*, std::size_t> diccionarios_;
  std::map<ClaveFuente, std::size_t> sustitutas_;
  pdf_obj* pagina_ = nullptr;
  std::map<std::string, std::vector<std::pair<pdf_obj*, fuente_original::FuenteOriginal>>> caras_;
};

struct Vieja {
  const CaracterLeido* letra;
  float subida;
};

// The old words of the block, each character with its rise above its line's main baseline.
std::vector<std::vector<Vieja>> palabras_viejas(const CambioBloque& c, std::vector<std::string>& textos,
                                                std::vector<std::size_t>& lineas_de) {
  std::vector<std::vector<Vieja>> palabras;
  const auto& lineas = c.letras;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const float base = c.bloque.bloque.lineas.at(i).base;
    std::vector<Vieja> actual;
    std::string texto;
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
      actual.push_back({&l, base - l.base});
      utf8::agregar(texto, l.c);
    }
    cerrar();
  }
  return palabras;
}

// The line of the page each old word is on: the block's lines that share a baseline side by side
// (a loose line cut at its wide spaces) are one line of the page; lines set one over the other,
// however close (a form's header of a small line over its title), are lines of their own.
std::vector<std::size_t> renglones_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                          const std::vector<std::size_t>& lineas_de, const CambioBloque& c) {
  std::vector<std::size_t> renglones(viejas.size(), 0);
  const auto& lineas = c.bloque.bloque.lineas;
  for (std::size_t w = 1; w < viejas.size(); ++w) {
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

// For each old word that begins a line of the page (not the block's first line): the width of
// the line before it, from its first glyph to its last.
std::vector<std::optional<float>> saltos_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                                const std::vector<std::size_t>& renglones) {
  std::vector<std::optional<float>> saltos(viejas.size());
  std::size_t inicio = 0;  // the first word of the line being read
  for (std::size_t w = 1; w < viejas.size(); ++w) {
    if (renglones[w] == renglones[w - 1]) continue;
    float x0 = viejas[inicio].front().letra->caja.x0;
    for (std::size_t u = inicio; u < w; ++u) x0 = std::fmin(x0, viejas[u].front().letra->caja.x0);
    const float ancho = viejas[w - 1].back().letra->caja.x1 - x0;
    if (std::isfinite(ancho) && ancho > 0) saltos[w] = ancho;
    inicio = w;
  }
  return saltos;
}

// The room the page left between glyph `j` of an untouched word and the next glyph the word
// draws, in thousandths of the glyph's size: its kerning (or a raised mark's gap), kept when the
// word is written again.
float interletra(const std::vector<Vieja>& palabra, std::size_t j) {
  const CaracterLeido& a = *palabra.at(j).letra;
  const float t = tamano_avance(a);
  if (!a.codigo || t == 0) return 0;
  for (std::size_t m = j + 1; m < palabra.size(); ++m) {
    const CaracterLeido& b = *palabra[m].letra;
    if (b.ligada) continue;
    if (!b.codigo) return 0;
    const float h = b.caja.x0 - (a.caja.x0 + (a.codigo->ancho + a.empuje) / 1000 * t);
    if (!std::isfinite(h) || std::fabs(h) > std::fabs(t)) return 0;
    return h / t * 1000;
  }
  return 0;
}

// The room between two single letters the page drew with no blank glyph between them (MuPDF
// reads a wide gap of letter-spaced text as a blank of its own), thousandths of the first one's
// size; none otherwise.
std::optional<float> entre_sueltas(const std::vector<Vieja>& a, const std::vector<Vieja>& b,
                                   const std::vector<CaracterLeido>& linea) {
  if (a.size() != 1 || b.size() != 1) return std::nullopt;
  const CaracterLeido* x = a.front().letra;
  const CaracterLeido* y = b.front().letra;
  if (x < linea.data() || y >= linea.data() + linea.size() || y - x != 2 || x[1].codigo) return std::nullopt;
  const float t = tamano_avance(*x);
  if (!x->codigo || !y->codigo || t == 0) return std::nullopt;
  const float h = y->caja.x0 - (x->caja.x0 + (x->codigo->ancho + x->empuje) / 1000 * t);
  if (!std::isfinite(h) || std::fabs(h) > std::fabs(t)) return std::nullopt;
  return h / t * 1000;
}

// The spacing the page set the letters of each line of the page with, beyond the font's widths
// and kerning (`Tc`, or a browser placing each glyph), thousandths of the size: the value most of
// the line's gaps between letters share, or 0 when they share none (kerning alone).
std::vector<float> espaciados(const CambioBloque& c, const std::vector<std::vector<Vieja>>& viejas,
                              const std::vector<std::size_t>& lineas_de, const std::vector<std::size_t>& renglones) {
  std::vector<float> salida(viejas.empty() ? 0 : renglones.back() + 1, 0.0f);
  for (std::size_t desde = 0; desde < viejas.size();) {
    std::size_t hasta = desde;
    std::vector<float> huecos;
    for (; hasta < viejas.size() && renglones[hasta] == renglones[desde]; ++hasta) {
      for (std::size_t j = 0; j + 1 < viejas[hasta].size(); ++j)
        if (viejas[hasta][j].letra->codigo && !viejas[hasta][j + 1].letra->ligada)
          huecos.push_back(interletra(viejas[hasta], j));
      if (hasta + 1 < viejas.size() && lineas_de[hasta] == lineas_de[hasta + 1])
        if (const auto h = entre_sueltas(viejas[hasta], viejas[hasta + 1], c.letras.at(lineas_de[hasta])))
          huecos.push_back(*h);
    }
    if (huecos.size() >= 3) {
      std::ranges::sort(huecos);
      const float medio = huecos[huecos.size() / 2];
      const auto juntos = std::ranges::count_if(huecos, [&](float h) { return std::fabs(h - medio) <= 15; });
      if (std::fabs(medio) >= 20 && 4 * juntos >= 3 * static_cast<std::ptrdiff_t>(huecos.size()))
        salida[renglones[desde]] = medio;
    }
    desde = hasta;
  }
  return salida;
}

// A kept letter with the accents the page drew over it, in the page's order, each at its own
// place and rise: the pen is moved before and after each glyph so that after the last one it
// stands where the letter alone would have left it.
void poner_acentos(const CaracterLeido& vieja, LetraTramo letra, Fuentes& fuentes, std::vector<LetraTramo>& letras) {
  if (vieja.acentos.empty() || !letra.glifo || !letra.glifo->codigo || letra.tamano == 0) {
    letras.push_back(std::move(letra));
    return;
  }
  const float inicio = vieja.caja.x0;
  const float fin = vieja.caja.x0 + (letra.glifo->codigo->ancho + letra.glifo->empuje) / 1000 * letra.tamano;
  std::vector<std::pair<LetraTramo, float>> glifos;  // each with where it starts
  for (std::size_t i = 0; i <= vieja.acentos.size(); ++i) {
    if (i == vieja.acentos_antes) glifos.emplace_back(letra, vieja.caja.x0);
    if (i == vieja.acentos.size()) break;
    const CaracterLeido& a = vieja.acentos[i];
    LetraTramo g = letra;
    g.c = a.c;
    g.glifo = GlifoGuardado{a.codigo};
    g.lugar = {};
    g.tamano = a.tamano != 0 ? tamano_avance(a) : letra.tamano;
    g.alto = a.tamano != 0 ? alto_de(a) : letra.alto;
    g.subida = letra.subida + (vieja.base - a.base);
    g.color = a.color;
    g.fuente = fuentes.de_codigo(*a.codigo);
    glifos.emplace_back(std::move(g), a.caja.x0);
  }
  float pluma = inicio;
  for (std::size_t i = 0; i < glifos.size(); ++i) {
    auto& [g, x] = glifos[i];
    const float hasta = i + 1 < glifos.size() ? glifos[i + 1].second : fin;
    const float antes = (x - pluma) / g.tamano * 1000;
    const float empuje = (hasta - x) / g.tamano * 1000 - g.glifo->codigo->ancho;
    g.glifo->previo = i == 0 && std::isfinite(antes) ? antes : 0;
    g.glifo->empuje = std::isfinite(empuje) ? empuje : 0;
    if (i > 0) g.lugar = {};
    pluma = hasta;
    letras.push_back(std::move(g));
  }
}

// The glyphs the block draws by codes of their own, by font dictionary and character: a changed
// letter whose font cannot be written by its characters (a Type 3 font, a font whose ToUnicode or
// encoding does not tell) is drawn by the code the page drew that letter with, in the old letter's
// font. A ligature's glyph, a mirrored one and one drawn with accents stand for no single letter.
class Dibujadas {
public:
  explicit Dibujadas(const std::vector<std::vector<CaracterLeido>>& lineas) {
    for (const auto& linea : lineas)
      for (std::size_t i = 0; i < linea.size(); ++i) {
        const CaracterLeido& x = linea[i];
        const bool ligadura = i + 1 < linea.size() && linea[i + 1].ligada;
        if (x.codigo && !x.ligada && !ligadura && !x.espejo && x.acentos.empty() && !utf8::es_blanco(x.c))
          codigos_.try_emplace({mupdf::tolerante::resuelto(x.codigo->fuente), x.c}, &x);
      }
  }

  // The glyph of `c` in the font `modelo` was drawn with; none when the block draws none.
  const CaracterLeido* de(const CaracterLeido& modelo, char32_t c) const {
    if (!modelo.codigo) return nullptr;
    const auto h = codigos_.find({mupdf::tolerante::resuelto(modelo.codigo->fuente), c});
    return h == codigos_.end() ? nullptr : h->second;
  }

private:
  std::map<std::pair<pdf_obj*, char32_t>, const CaracterLeido*> codigos_;
};

// On a page that spells its glyphs out, the largest size each font draws a capital at in the
// block: a smaller capital is a small one, read as its small letter.
std::map<std::string, float> mayores_de(const CambioBloque& c, bool deletrea) {
  std::map<std::string, float> mayores;
  if (!deletrea) return mayores;
  for (const auto& linea : c.letras)
    for (const CaracterLeido& l : linea)
      if (minuscula_de(l.c)) mayores[l.nombre] = std::fmax(mayores[l.nombre], l.tamano);
  return mayores;
}

// The capital of a small letter (Latin letters of ASCII and Latin-1), none for another character.
std::optional<char32_t> mayuscula_de(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  return std::nullopt;
}

// The small letter an old letter reads as, when it is a small capital.
std::optional<char32_t> pequena_de(const CaracterLeido& l, const std::map<std::string, float>& mayores) {
  const auto mayor = mayores.find(l.nombre);
  return mayor == mayores.end() ? std::nullopt : versalita(l.c, l.tamano, mayor->second);
}

// A list item's label: a bullet, or a number of up to three digits closed by a full stop or a
// parenthesis.
bool rotulo_de_lista(std::string_view palabra) {
  std::u32string letras;
  for (char32_t c : utf8::escalares(palabra)) letras.push_back(c);
  if (letras.size() == 1)
    return std::u32string_view(U"\u2022\u25E6\u25AA\u2023\u00B7\u2013\u2014-*").contains(letras[0]);
  if (letras.size() < 2 || letras.size() > 4 || (letras.back() != U'.' && letras.back() != U')')) return false;
  return std::all_of(letras.begin(), letras.end() - 1, [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// Where the block's lines after its first one start, when they hang right of it: where the page
// started its own (every one right of the first line's start), or, on a one-line list item that
// keeps its label, where the item's text starts after the label.
std::optional<float> colgante(const std::vector<std::optional<float>>& inicios,
                              const std::vector<std::size_t>& renglones, const std::vector<std::vector<Vieja>>& viejas,
                              const std::vector<std::string>& textos, const std::vector<Origen>& origenes) {
  if (inicios.empty() || !inicios.front()) return std::nullopt;
  std::optional<float> desde;
  for (std::size_t w = 0; w < inicios.size(); ++w)
    if (inicios[w] && renglones.at(w) > 0) desde = std::fmin(desde.value_or(*inicios[w]), *inicios[w]);
  const bool rotulo = viejas.size() >= 2 && renglones.at(1) == 0 && rotulo_de_lista(textos.front()) &&
                      !origenes.empty() && origenes.front().igual && origenes.front().palabra == 0;
  if (!desde && rotulo) desde = viejas[1].front().letra->caja.x0;
  if (!desde || !std::isfinite(*desde) || *desde < *inicios.front() + 1) return std::nullopt;
  return desde;
}

}  // namespace

float ancho_corte(const CambioBloque& c, float ancho) {
  const BloqueTexto& b = c.bloque.bloque;
  if (b.lineas.size() != 1) return ancho + 1;
  return std::fmax(ancho + 1, c.limite_derecho - b.rect.x0);
}

// The request was cut (its budget, a close) while the rewrite's own loops ran; its caller answers
// why.
namespace {
EngineError interrumpida() { return EngineError(EngineError::Caso::Internal, "edición interrumpida"); }
}  // namespace

std::expected<float, EngineError> escala_que_cabe(const CambioBloque& c, float base, float interlineado, float tamano,
                                                  const std::function<std::vector<types::RectPt>(float)>& lineas) {
  const std::size_t antes = c.bloque.bloque.lineas.size();
  const auto entra = [&](float f) {
    const auto tinta = lineas(f);
    if (tinta.size() > antes && !cabe(tinta.size(), base, interlineado * f, tamano * f, c.limite_inferior))
      return false;
    return libre(c, tinta);
  };
  if (entra(1.0f)) return 1.0f;
  for (int paso = 1; paso <= 8; ++paso) {
    // Each try lays out the whole block again.
    if (mupdf::hilo_cortado()) return std::unexpected(interrumpida());
    const float f = 1.0f - 0.05f * static_cast<float>(paso);
    if (entra(f)) return f;
  }
  return std::unexpected(EngineError(EngineError::Caso::TextoNoCabe));
}

std::vector<types::RectPt> tinta_de(const BloqueTexto& b) {
  std::vector<types::RectPt> tinta;
  for (const LineaBloque& l : b.lineas)
    tinta.push_back(tinta_de_linea(l.rect.x0, l.rect.x1 - l.rect.x0, l.base, b.tamano));
  return tinta;
}

std::vector<types::RectPt> tinta_de(const TrabajoTramos& t) {
  std::vector<types::RectPt> tinta;
  const auto renglones = cortar(t);
  const auto bases = bases_de(t, renglones);
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    const Renglon& r = renglones[n];
    const Ajuste a = ajuste_de(t, r);
    const float x = a.x, ancho = a.ancho;
    const float y = bases[n];
    types::RectPt caja{x, y, x, y};
    for (std::size_t i = r.desde; i < r.hasta; ++i) {
      const LetraTramo& l = t.letras[i];
      const auto suya = tinta_de_linea(x, r.desde < r.hasta ? ancho : 0, y - l.subida, l.tamano);
      caja = i == r.desde ? suya
                          : types::RectPt{std::fmin(caja.x0, suya.x0), std::fmin(caja.y0, suya.y0),
                                          std::fmax(caja.x1, suya.x1), std::fmax(caja.y1, suya.y1)};
    }
    tinta.push_back(caja);
  }
  return tinta;
}

std::expected<std::optional<TrabajoTramos>, EngineError> trabajo_tramos(pdf_obj* pagina, const CambioBloque& c,
                                                                        const std::string& texto, bool deletrea,
                                                                        InformeEdicion& informe) {
  const BloqueTexto& b = c.bloque.bloque;
  const EstiloTexto& estilo = c.edicion->estilo;
  if (!mismo_estilo(estilo, b)) return std::nullopt;
  std::vector<std::string> textos_viejos;
  std::vector<std::size_t> lineas_viejas;
  const auto viejas = palabras_viejas(c, textos_viejos, lineas_viejas);
  // The old words as the page's text reads them, small capitals as small letters, which is how
  // the block was offered.
  const auto mayores = mayores_de(c, deletrea);
  if (!mayores.empty())
    for (std::size_t w = 0; w < viejas.size(); ++w) {
      textos_viejos[w].clear();
      for (const Vieja& v : viejas[w])
        utf8::agregar(textos_viejos[w], pequena_de(*v.letra, mayores).value_or(v.letra->c));
    }
  const auto renglones = renglones_viejos(viejas, lineas_viejas, c);
  const auto saltos = saltos_viejos(viejas, renglones);
  const auto espaciado = espaciados(c, viejas, lineas_viejas, renglones);
  // Where the page began each line, on the old word that begins it.
  std::vector<std::optional<float>> inicios(viejas.size());
  for (std::size_t w = 0; w < viejas.size(); ++w)
    if (w == 0 || renglones[w] != renglones[w - 1]) inicios[w] = viejas[w].front().letra->caja.x0;
  // The room between two old words of one line, from the end of the first one's last glyph.
  const auto hueco = [&](std::size_t a, std::size_t b) -> std::optional<float> {
    if (b != a + 1 || renglones.at(a) != renglones.at(b)) return std::nullopt;
    const CaracterLeido* fin = nullptr;
    for (const Vieja& v : viejas.at(a))
      if (!v.letra->ligada) fin = v.letra;
    const CaracterLeido& inicio = *viejas.at(b).front().letra;
    if (fin == nullptr || !fin->codigo || !inicio.codigo) return std::nullopt;
    const float t = tamano_avance(*fin);
    const float h = inicio.caja.x0 - (fin->caja.x0 + (fin->codigo->ancho + fin->empuje) / 1000 * t);
    if (!std::isfinite(h) || h < 0 || h > 3 * std::fabs(t)) return std::nullopt;
    return h;
  };
  std::optional<std::size_t> blancos;  // the first blank written since the last word
  // The blank the page's text has right after an old word (drawn, or MuPDF's reading of a gap).
  const auto espacio_tras = [&](std::size_t w) -> const CaracterLeido* {
    const auto& linea = c.letras.at(lineas_viejas.at(w));
    const CaracterLeido* siguiente = viejas.at(w).back().letra + 1;
    if (siguiente < linea.data() || siguiente >= linea.data() + linea.size() || siguiente->c != U' ') return nullptr;
    return siguiente;
  };

  const Dibujadas dibujadas(c.letras);
  TrabajoTramos t;
  t.renglones_viejos = renglones;
  Fuentes fuentes(pagina, t);
  // The last letter typed with its line's spacing: the word's last one gets none, the room after
  // the word is the page's.
  std::optional<std::size_t> espaciada;
  const auto sin_espaciado_final = [&] {
    if (espaciada && *espaciada + 1 == t.letras.size()) t.letras.back().lugar.espaciado = 0;
    espaciada.reset();
  };
  auto propia = fuentes.de_nombre(c.bloque.nombre_fuente);
  if (!propia) return fallo(propia);
  LetraTramo anterior{.c = U' ', .fuente = *propia, .tamano = b.tamano, .color = b.color};
  bool sustituida = false;

  const auto nuevas = palabras_de(texto);
  const auto origenes = emparejar_palabras(textos_viejos, nuevas);
  t.colgante = colgante(inicios, renglones, viejas, textos_viejos, origenes);
  const bool por_la_izquierda =
      estilo.alineacion == Alineacion::Izquierda || estilo.alineacion == Alineacion::Justificada;
  std::size_t k = 0;  // the word being written
  std::size_t j = 0;  // its character
  for (char32_t ch : utf8::escalares(texto)) {
    if (mupdf::hilo_cortado()) return std::unexpected(interrumpida());
    if (utf8::es_blanco(ch)) {
      sin_espaciado_final();
      if (j > 0) ++k, j = 0;
      LetraTramo blanco = anterior;
      blanco.c = ch == U'\n' ? U'\n' : U' ';
      blanco.glifo.reset();
      blanco.lugar = {};
      blanco.versalita = false;
      if (!blancos) blancos = t.letras.size();
      // After a glyph of a font without a space (a Type 3 font's), the block's own font spaces.
      if (!fuentes.escribe(blanco.fuente, U' ') && fuentes.escribe(*propia, U' ')) blanco.fuente = *propia;
      t.letras.push_back(blanco);
      continue;
    }
    // Two words in the places of two words that stood side by side keep the room between them,
    // changed or not: the page's spacing, which its fonts' space may not give (TeX's fonts have
    // none to write).
    if (j == 0 && blancos && k > 0 && k < origenes.size() && origenes[k].palabra && origenes[k - 1].palabra &&
        *blancos < t.letras.size() && t.letras[*blancos].c == U' ')
      if (const auto h = hueco(*origenes[k - 1].palabra, *origenes[k].palabra)) {
        LetraTramo& blanco = t.letras[*blancos];
        blanco.lugar.hueco = *h;
        for (std::size_t b = *blancos + 1; b < t.letras.size(); ++b) t.letras[b].lugar.hueco = 0.0f;
        if (const CaracterLeido* e = espacio_tras(*origenes[k - 1].palabra))
          if (const auto f = fuentes.reusable(e->nombre); f && fuentes.escribe(*f, U' ')) {
            blanco.fuente = *f, blanco.tamano = tamano_avance(*e), blanco.alto = alto_de(*e);
            blanco.lugar.blanco_de_pagina = true;
          }
      }
    blancos.reset();
    LetraTramo l = anterior;
    l.c = ch;
    l.glifo.reset();
    l.lugar = {};
    if (k < origenes.size() && origenes[k].igual) l.lugar.vieja = origenes[k].palabra;
    l.versalita = false;
    // The page began a line with this word's place, after the word before it.
    if (j == 0 && k > 0 && k < origenes.size() && origenes[k].palabra && origenes[k - 1].palabra &&
        *origenes[k].palabra == *origenes[k - 1].palabra + 1) {
      l.lugar.salto = saltos.at(*origenes[k].palabra);
      l.lugar.inicio = inicios.at(*origenes[k].palabra);
      if (l.lugar.inicio) l.lugar.renglon = renglones.at(*origenes[k].palabra);
    }
    // The block's first line starts where the page started it (a first-line indent), whatever word
    // now begins it; a centred or right-aligned line is kept in place only with its own words.
    if (j == 0 && k == 0 && !inicios.empty() && (por_la_izquierda || (!origenes.empty() && origenes[0].palabra == 0)))
      l.lugar.inicio = inicios.front(), l.lugar.renglon = 0;
    std::string nombre = c.bloque.nombre_fuente;
    const CaracterLeido* modelo = nullptr;  // the old letter at this one's place
    if (k < origenes.size() && origenes[k].palabra) {
      const auto& palabra = viejas.at(*origenes[k].palabra);
      const Vieja& v = palabra.at(origenes[k].igual ? j : std::min(j, palabra.size() - 1));
      modelo = v.letra;
      nombre = v.letra->nombre;
      l.tamano = tamano_avance(*v.letra);
      l.alto = alto_de(*v.letra);
      l.subida = v.subida;
      l.color = v.letra->color;
      // A word the user left as it was draws its glyphs again by their own codes.
      const bool acentos =
          std::ranges::all_of(v.letra->acentos, [](const CaracterLeido& a) { return a.codigo.has_value(); });
      if (origenes[k].igual && (v.letra->codigo || (v.letra->ligada && v.letra->acentos.empty())) && acentos) {
        GlifoGuardado g{v.letra->codigo, v.letra->empuje};
        l.versalita = !mayores.empty() && pequena_de(*v.letra, mayores);
        g.espejo = g.codigo && v.letra->espejo;
        if (g.codigo) g.empuje += interletra(palabra, j);
        l.fuente = g.codigo ? fuentes.de_codigo(*g.codigo) : anterior.fuente;
        l.glifo = g;
        anterior = l;
        poner_acentos(*v.letra, l, fuentes, t.letras);
        ++j;
        continue;
      }
    }
    // The font that drew the old letter, found by its code: a Type 3 font has no name to be found
    // by. A letter of a ligature has no code of its own; the nearest one of its word that has
    // one tells the font.
    if (modelo != nullptr && !modelo->codigo) {
      const auto& palabra = viejas.at(*origenes[k].palabra);
      const auto en = static_cast<std::ptrdiff_t>(std::min(j, palabra.size() - 1));
      for (std::ptrdiff_t d = 1; d < static_cast<std::ptrdiff_t>(palabra.size()) && !modelo->codigo; ++d)
        for (const std::ptrdiff_t m : {en - d, en + d})
          if (m >= 0 && m < static_cast<std::ptrdiff_t>(palabra.size()) && palabra[m].letra->codigo) {
            modelo = palabra[m].letra;
            break;
          }
    }
    // A small letter typed where the page drew a small capital is drawn as the page draws them.
    if (modelo != nullptr && !mayores.empty() && pequena_de(*modelo, mayores))
      if (const auto mayuscula = mayuscula_de(ch)) ch = *mayuscula, l.c = ch, l.versalita = true;
    auto suya = fuentes.de_nombre(nombre);
    if (!suya) return fallo(suya);
    l.fuente = *suya;
    if (modelo != nullptr && modelo->codigo && !fuentes.escribe(l.fuente, ch))
      if (const std::size_t dibujo = fuentes.de_codigo(*modelo->codigo); fuentes.escribe(dibujo, ch)) l.fuente = dibujo;
    if (!fuentes.escribe(l.fuente, ch)) {
      if (const CaracterLeido* g = modelo != nullptr ? dibujadas.de(*modelo, ch) : nullptr) {
        l.glifo = GlifoGuardado{g->codigo, g->empuje};
        l.fuente = fuentes.de_codigo(*g->codigo);
      } else if (const auto cara = fuentes.de_la_cara(nombre, ch)) {
        l.fuente = *cara;
      } else if (fuentes.escribe(*propia, ch)) {
        l.fuente = *propia;
      } else {
        auto s = fuentes.sustituta_de(nombre);
        if (!s) return fallo(s);
        l.fuente = *s;
        sustituida = true;
      }
    }
    if (!l.glifo && k < origenes.size() && origenes[k].palabra)
      if (const float e = espaciado.at(renglones.at(*origenes[k].palabra)); e != 0)
        l.lugar.espaciado = e, espaciada = t.letras.size();
    t.letras.push_back(l);
    anterior = l;
    ++j;
  }
  sin_espaciado_final();
  if (sustituida) ++informe.sustituidas;
  t.interlineado = interlineado_de(estilo.interlineado, tamano_de(estilo.tamano));
  t.alineacion = estilo.alineacion;
  t.x = b.rect.x0;
  t.ancho = b.rect.x1 - b.rect.x0;
  t.ancho_corte = ancho_corte(c, t.ancho);
  t.base = b.lineas.empty() ? b.rect.y1 : b.lineas.front().base;
  t.bases_viejas.assign(viejas.empty() ? 0 : renglones.back() + 1, NAN);
  for (std::size_t w = viejas.size(); w-- > 0;) t.bases_viejas[renglones[w]] = b.lineas.at(lineas_viejas[w]).base;
  t.pasos_de_pagina = !estilo.interlineado || std::fabs(*estilo.interlineado - b.interlineado) < 0.05f;
  const std::vector<LetraTramo> originales = t.letras;
  // The letters of the lines that hold one page line's untouched words, as laid out at full size:
  // a shrink leaves them as they are.
  std::vector<bool> fijas(t.letras.size(), false);
  for (const Renglon& r : cortar(t))
    if (como_en_la_pagina(t, r)) std::fill(fijas.begin() + r.desde, fijas.begin() + r.hasta, true);
  const float interlineado = t.interlineado;
  const auto a_escala = [&](float f) {
    for (std::size_t i = 0; i < t.letras.size(); ++i) {
      if (fijas[i]) continue;
      t.letras[i].tamano = originales[i].tamano * f;
      t.letras[i].subida = originales[i].subida * f;
      if (originales[i].lugar.hueco) t.letras[i].lugar.hueco = *originales[i].lugar.hueco * f;
    }
    t.interlineado = interlineado * f;
  };
  auto f = escala_que_cabe(c, t.base, interlineado, b.tamano, [&](float x) {
    a_escala(x);
    return tinta_de(t);
  });
  if (!f) return fallo(f);
  a_escala(*f);
  if (*f < 1) informe.reducidos.push_back({c.edicion->pagina, c.edicion->indice, *f});
  return std::optional(std::move(t));
}

namespace {

// The largest size each font draws a capital at in the job (a changed word's capitals count: the
// word may be the only one the page set in full capitals).
std::map<std::size_t, float> mayores_de(const TrabajoTramos& t) {
  std::map<std::size_t, float> mayores;
  for (const LetraTramo& l : t.letras)
    if (minuscula_de(l.c)) mayores[l.fuente] = std::fmax(mayores[l.fuente], l.tamano);
  return mayores;
}

// A small capital, as a browser sets one: a capital glyph drawn at under nine tenths of the size
// its font draws the job's other capitals at. It reads as its small letter.
std::optional<char32_t> versalita(const LetraTramo& l, const std::map<std::size_t, float>& mayores) {
  const auto mayor = mayores.find(l.fuente);
  if (mayor == mayores.end()) return std::nullopt;
  return editar::versalita(l.c, l.tamano, mayor->second);
}

}  // namespace

std::string escribir_tramos(const TrabajoTramos& t, std::span<const std::string> nombres, bool& sin_letra) {
  std::string salida = "BT\n";
  std::map<std::size_t, float> mayores;
  if (t.deletrear) mayores = mayores_de(t);
  const auto renglones = cortar(t);
  const auto bases = bases_de(t, renglones);
  std::optional<Corrida> vigente;
  for (std::size_t n = 0; n < renglones.size(); ++n) {
    const Renglon& r = renglones[n];
    if (r.desde >= r.hasta) continue;
    const Ajuste a = ajuste_de(t, r);
    const float x = a.x;
    const float y = bases[n];
    // A font the page scales across only is drawn so by the text matrix, as tall as it was.
    float alto = t.letras[r.desde].alto;
    const auto matriz = [&](float desde) {
      return "1 0 0 " + numero_pdf(-alto) + " " + numero_pdf(desde) + " " + numero_pdf(y) + " Tm\n";
    };
    salida += matriz(x);
    float pluma = x;  // where the next glyph starts, for a mirrored one's own matrix
    std::string arreglo, tramo;
    const auto cerrar_tramo = [&] {
      if (!tramo.empty()) arreglo += (arreglo.empty() ? "" : " ") + cadena_hex(tramo);
      tramo.clear();
    };
    const auto cerrar = [&] {
      cerrar_tramo();
      if (!arreglo.empty()) salida += "[" + arreglo + "] TJ\n";
      arreglo.clear();
    };
    bool en_span = false;
    for (std::size_t i = r.desde; i < r.hasta; ++i) {
      const LetraTramo& l = t.letras[i];
      const Corrida c{l.fuente, l.tamano, l.alto, l.subida, l.color};
      if (!vigente || !(*vigente == c)) {
        cerrar();
        if (l.alto != alto) alto = l.alto, salida += matriz(pluma);
        if (!vigente || vigente->fuente != c.fuente || vigente->tamano != c.tamano)
          salida += "/" + nombres[c.fuente] + " " + numero_pdf(c.tamano) + " Tf ";
        if (!vigente || vigente->subida != c.subida || vigente->alto != c.alto)
          salida += numero_pdf(c.subida / c.alto) + " Ts ";
        if (!vigente || vigente->color != c.color) salida += texto_color(c.color) + " rg";
        salida += "\n";
        vigente = c;
      }
      const FuenteTrabajo& f = t.fuentes.at(l.fuente);
      const GlifoGuardado* g = l.glifo ? &*l.glifo : nullptr;
      float ajuste = 0;
      const float extra = l.c == U' ' ? a.gana(t, l) : 0;
      if (l.c == U' ' && l.lugar.hueco) {
        ajuste = *l.lugar.hueco + extra;
        // The page's room, with a real space in it between two words of one font that writes one, or
        // in the font the page drew its space in: the text layer then reads the gap as a space
        // whatever its width.
        bool nada = false;
        const auto* propia = std::get_if<FuentePropia>(&f);
        const bool entre_iguales = l.lugar.blanco_de_pagina || (i + 1 < r.hasta && t.letras[i + 1].fuente == l.fuente);
        const auto codigo = *l.lugar.hueco > 0 && entre_iguales && (propia == nullptr || propia->fuente.ancho_espacio())
                                ? codigo_letra(f, U' ', nada)
                                : std::nullopt;
        if (codigo && !nada) {
          tramo += *codigo;
          ajuste -= ancho_espacio(f, l.tamano);
        }
      } else if (l.c == U' ') {
        bool nada = false;
        const auto* propia = std::get_if<FuentePropia>(&f);
        const auto codigo =
            propia != nullptr && !propia->fuente.ancho_espacio() ? std::nullopt : codigo_letra(f, U' ', nada);
        if (codigo && !nada) tramo += *codigo;
        else ajuste = ancho_espacio(f, l.tamano);
        ajuste += extra;
      } else if (g != nullptr && g->ligada()) {
      } else if (g != nullptr && g->espejo) {
        // Drawn leftwards from its origin at its right edge, then the line goes on upright.
        cerrar();
        const std::string derecha = numero_pdf(pluma + g->codigo->ancho / 1000 * l.tamano);
        std::string codigo;
        if (g->codigo->tipo == fuente_original::TipoFuente::Cid)
          codigo += static_cast<char>((g->codigo->codigo >> 8) & 0xFF);
        codigo += static_cast<char>(g->codigo->codigo & 0xFF);
        salida +=
            "-1 0 0 " + numero_pdf(-alto) + " " + derecha + " " + numero_pdf(y) + " Tm " + cadena_hex(codigo) + " Tj\n";
        salida += matriz(pluma + ancho(t, l));
      } else if (g != nullptr) {
        std::string letras;
        for (std::size_t k = i + 1; t.deletrear && k < r.hasta && t.letras[k].glifo && t.letras[k].glifo->ligada(); ++k)
          utf8::agregar(letras, t.letras[k].c);
        const auto pequena = l.versalita   ? std::optional<char32_t>(minuscula_de(l.c).value_or(l.c))
                             : t.deletrear ? versalita(l, mayores)
                                           : std::nullopt;
        if (!letras.empty() || pequena) {
          cerrar();
          salida += "/Span <</ActualText " + contenido::texto_pdf(en_utf8(pequena.value_or(l.c)) + letras) + ">> BDC\n";
          en_span = true;
        }
        if (g->previo != 0) {
          cerrar_tramo();
          arreglo += (arreglo.empty() ? "" : " ") + numero_pdf(-g->previo);
        }
        if (g->codigo->tipo == fuente_original::TipoFuente::Cid)
          tramo += static_cast<char>((g->codigo->codigo >> 8) & 0xFF);
        tramo += static_cast<char>(g->codigo->codigo & 0xFF);
        ajuste = g->empuje / 1000 * l.tamano;
      } else if (auto codigo = codigo_letra(f, l.c, sin_letra)) {
        if (l.versalita) {
          cerrar();
          salida +=
              "/Span <</ActualText " + contenido::texto_pdf(en_utf8(minuscula_de(l.c).value_or(l.c))) + ">> BDC\n";
          en_span = true;
        }
        tramo += *codigo;
        ajuste = l.lugar.espaciado / 1000 * l.tamano;
      }
      if (ajuste != 0) {
        cerrar_tramo();
        arreglo += (arreglo.empty() ? "" : " ") + numero_pdf(ajuste / l.tamano * -1000);
      }
      if (en_span) {
        cerrar();
        salida += "EMC\n";
        en_span = false;
      }
      pluma += ancho(t, l) + (l.c == U' ' ? extra : 0);
    }
    cerrar();
  }
  return salida + "ET\n";
}

}  // namespace kiv_pdf_core::editar::aplicar
