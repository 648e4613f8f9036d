#include "editar/edicion.hpp"

#include "mupdf/de_mupdf.hpp"
#include "kiv_pdf_core/doc/copia.hpp"
#include "doc/guardar_en_memoria.hpp"
#include "editar/borrado.hpp"
#include "editar/etiquetas.hpp"
#include "contenido/primitivas.hpp"
#include "estampar/agregar_contenido.hpp"
#include "contenido/texto.hpp"
#include "editar/fuente_original/fuente_original.hpp"
#include "editar/glifos.hpp"
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "editar/pagina.hpp"
#include "editar/redaccion.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace kiv_pdf_core::editar::aplicar {

namespace {

using Caso = EngineError::Caso;
using Informe = std::expected<InformeEdicion, EngineError>;

std::uint32_t pagina_de(const Marca& m) {
  return std::visit([](const auto& c) { return c.pagina; }, m.caso);
}

// The pages an edit set names, in the order their refusal is reported.
std::vector<std::uint32_t> paginas_nombradas(const Ediciones& e) {
  std::vector<std::uint32_t> paginas;
  for (const auto& t : e.textos) paginas.push_back(t.pagina);
  for (const auto& b : e.bloques) paginas.push_back(b.pagina);
  for (const auto& t : e.tapas) paginas.push_back(t.pagina);
  for (const auto& m : e.marcas) paginas.push_back(pagina_de(m));
  return paginas;
}

// Content refused on a signed or certified document, marks under certification 1 or 2, each
// needing its permission; a signed or certified document takes the marks as an update.
doc::Reglas reglas(const Ediciones& e) {
  return {.contenido = !e.textos.empty() || !e.bloques.empty() || !e.tapas.empty(),
          .anotaciones = !e.marcas.empty(),
          .permisos = true,
          .incremental = doc::Incremental::SiFirmadoOCertificado};
}

// The right edge a one-line block may reach: the page's right margin, taken as wide as the
// leftmost text's margin, or short of the nearest text to its right on its line.
float limite_derecho(const BloqueTexto& b, const std::vector<BloqueLeido>& otros, float izquierda_pagina, float ancho_pagina) {
  float margen = b.rect.x0 - izquierda_pagina;
  for (const auto& o : otros) margen = std::fmin(margen, o.bloque.rect.x0 - izquierda_pagina);
  float limite = izquierda_pagina + ancho_pagina - std::fmax(margen, 0.0f);
  for (const auto& o : otros) {
    const auto& r = o.bloque.rect;
    if (o.bloque.indice == b.indice || r.x0 < b.rect.x1 - 0.5f) continue;
    if (r.y0 < b.rect.y1 && r.y1 > b.rect.y0) limite = std::fmin(limite, r.x0 - 0.5f * b.tamano);
  }
  return std::fmax(limite, b.rect.x1);
}

// The top of the nearest text below the block that shares some of its width.
float limite_inferior(const BloqueTexto& b, const std::vector<BloqueLeido>& otros, float fondo_pagina, float derecha) {
  float limite = fondo_pagina;
  for (const auto& o : otros) {
    const auto& r = o.bloque.rect;
    if (o.bloque.indice == b.indice || r.y0 < b.rect.y1 - 0.5f) continue;
    if (r.x0 < derecha && r.x1 > b.rect.x0) limite = std::fmin(limite, r.y0);
  }
  return limite;
}

std::expected<std::vector<CambioBloque>, EngineError> emparejar(const doc::PdfAbierto& copia, const Ediciones& e,
                                                                mupdf::Corte* corte) {
  std::map<std::uint32_t, std::vector<BloqueLeido>> leidos;
  for (const auto& b : e.bloques) leidos.try_emplace(b.pagina);
  for (auto& [pagina, bloques] : leidos) {
    auto l = leer_bloques(copia, pagina, corte, Fondo::Omitir);
    if (!l) return fallo(l);
    bloques = std::move(*l);
  }
  std::vector<CambioBloque> cambios;
  cambios.reserve(e.bloques.size());
  for (const auto& b : e.bloques) {
    const auto& suyos = leidos.at(b.pagina);
    const auto hallado = std::ranges::find_if(suyos, [&](const BloqueLeido& l) {
      return l.bloque.indice == b.indice && mismo_rect(l.bloque.rect, b.rect);
    });
    if (hallado == suyos.end()) return std::unexpected(EngineError(Caso::BloqueCambio));
    cambios.push_back({*hallado, &b, std::nullopt});
  }
  for (const auto& [pagina, bloques] : leidos) {
    auto texto = texto_de_pagina(copia, pagina, corte);
    if (!texto) return fallo(texto);
    // The codes of the page's glyphs: what the user leaves untouched is written with them.
    auto glifos = glifos_de_pagina(copia.pdf(), texto->pagina.get(), corte);
    if (!glifos) return fallo(glifos);
    const float ancho_pagina = texto->texto->mediabox.x1 - texto->texto->mediabox.x0;
    for (auto& c : cambios)
      if (c.edicion->pagina == pagina) {
        c.letras = letras_de_lineas(texto->texto.get(), c.bloque.bloque, &*glifos);
        c.limite_derecho = limite_derecho(c.bloque.bloque, bloques, texto->texto->mediabox.x0, ancho_pagina);
        c.limite_inferior = limite_inferior(c.bloque.bloque, bloques, texto->texto->mediabox.y1,
                                            std::fmax(c.bloque.bloque.rect.x1, c.limite_derecho));
      }
  }
  return cambios;
}

// ---------------------------------------------------------------------------------------------
// One page

struct Rect {
  float x0, y0, x1, y1;
};

// No page reaches this far from its origin (MuPDF keeps page boxes within about 2.1e9): a corner
// beyond it, an infinity from a number too large for a float among them, stands for the page's edge.
constexpr float kMaxCoordenada = 1e9f;

// The rectangle in order, its corners brought within reach of any page, when it has a positive area.
std::optional<Rect> ordenado(const types::RectPt& r) {
  const auto cerca = [](float v) { return std::clamp(v, -kMaxCoordenada, kMaxCoordenada); };
  const Rect o{cerca(std::fmin(r.x0, r.x1)), cerca(std::fmin(r.y0, r.y1)), cerca(std::fmax(r.x0, r.x1)),
               cerca(std::fmax(r.y0, r.y1))};
  if (!std::isfinite(o.x0) || !std::isfinite(o.y0) || !std::isfinite(o.x1) || !std::isfinite(o.y1)) return std::nullopt;
  if (!(o.x0 < o.x1 && o.y0 < o.y1)) return std::nullopt;
  return o;
}

TrabajoTexto trabajo_base(const EstiloTexto& estilo, std::string texto, FuenteTrabajo fuente) {
  TrabajoTexto t{partir_lineas(texto), std::move(fuente)};
  t.tamano = tamano_de(estilo.tamano);
  t.interlineado = interlineado_de(estilo.interlineado, t.tamano);
  t.alineacion = estilo.alineacion;
  t.color = estilo.color;
  return t;
}

std::expected<FuenteTrabajo, EngineError> sustituta(Familia familia, bool negrita, bool cursiva) {
  if (familia == Familia::Original) familia = Familia::Helvetica;
  auto f = fuente_original::fuente_para_familia(familia, negrita, cursiva);
  if (!f) return fallo(f);
  return FuenteSustituta{std::move(*f), ClaveFuente{negrita, familia, cursiva}};
}

// The page's own font for the block, when it can write every character of the text.
std::optional<FuentePropia> fuente_propia(pdf_obj* pagina, const BloqueLeido& bloque, std::string_view texto) {
  auto recursos = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
  if (!recursos || *recursos == nullptr) return std::nullopt;
  const auto hallada = fuente_original::buscar_fuentes_en_recursos(*recursos, bloque.nombre_fuente, 0);
  if (!hallada) return std::nullopt;
  auto leida = fuente_original::leer_para_reescribir(hallada->fuente);
  if (!leida) return std::nullopt;
  for (char32_t c : utf8::escalares(texto))
    if (c != U' ' && c != U'\n' && !leida->codigos.contains(c)) return std::nullopt;
  return FuentePropia{hallada->referencia, std::move(*leida)};
}

// A block wraps 1 point wider than it was read; one line of it first grows to its right limit, so
// a heading whose new word is wider stays one line instead of wrapping onto the text below.
float ancho_corte(const CambioBloque& c, float ancho) {
  const BloqueTexto& b = c.bloque.bloque;
  if (b.lineas.size() != 1) return ancho + 1;
  return std::fmax(ancho + 1, c.limite_derecho - b.rect.x0);
}

// Whether `renglones` lines from `base`, `interlineado` apart, keep their glyphs at `tamano` above
// `limite`.
bool cabe(std::size_t renglones, float base, float interlineado, float tamano, float limite) {
  const float fondo = base + static_cast<float>(renglones == 0 ? 0 : renglones - 1) * interlineado + 0.25f * tamano;
  return fondo <= limite + 0.01f;
}

// A rewrite that wraps onto more lines than the block had and would reach the text below is set
// smaller, down to 60 % of its size, until it fits; one that does not fit even so is refused:
// new text never lands on the page's other text. `renglones(f)` lays the text out at `f` times
// its size.
template <class Renglones>
std::expected<float, EngineError> escala_que_cabe(const CambioBloque& c, float base, float interlineado, float tamano,
                                                  Renglones renglones) {
  const std::size_t antes = c.bloque.bloque.lineas.size();
  const std::size_t n = renglones(1.0f);
  if (n <= antes || cabe(n, base, interlineado, tamano, c.limite_inferior)) return 1.0f;
  for (int paso = 1; paso <= 8; ++paso) {
    const float f = 1.0f - 0.05f * static_cast<float>(paso);
    if (cabe(renglones(f), base, interlineado * f, tamano * f, c.limite_inferior)) return f;
  }
  return std::unexpected(EngineError(Caso::TextoNoCabe));
}

// The user changed the words only: the block keeps its own runs.
bool mismo_estilo(const EstiloTexto& e, const BloqueTexto& b) {
  return e.familia == Familia::Original && e.negrita == b.negrita && e.cursiva == b.cursiva &&
         std::fabs(e.tamano - b.tamano) < 0.05f && e.color == b.color;
}

// The fonts of one rewrite that keeps runs: the page's own by name, substitutes by key.
class Fuentes {
 public:
  Fuentes(pdf_obj* pagina, TrabajoTramos& t) : t_(t) {
    auto r = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
    recursos_ = r ? *r : nullptr;
  }

  // The page's font of that name, or the substitute of its family when it cannot be reused.
  std::expected<std::size_t, EngineError> de_nombre(const std::string& nombre) {
    if (const auto h = propias_.find(nombre); h != propias_.end()) return h->second;
    if (recursos_ != nullptr)
      if (const auto hallada = fuente_original::buscar_fuentes_en_recursos(recursos_, nombre, 0))
        if (auto leida = leer(hallada->fuente)) return propias_[nombre] = agregar(hallada->referencia, std::move(*leida));
    auto s = sustituta_de(nombre);
    if (!s) return s;
    return propias_[nombre] = *s;
  }

  // The font a glyph's code belongs to, even one that can write nothing new (a Type 3 font).
  std::size_t de_codigo(const CodigoGlifo& codigo) {
    if (const auto h = diccionarios_.find(tolerante::resuelto(codigo.fuente)); h != diccionarios_.end()) return h->second;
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
    pdf_obj* diccionario = tolerante::resuelto(referencia);
    if (const auto h = diccionarios_.find(diccionario); h != diccionarios_.end()) return h->second;
    t_.fuentes.emplace_back(FuentePropia{referencia, std::move(leida)});
    return diccionarios_[diccionario] = t_.fuentes.size() - 1;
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
};

struct Vieja {
  const LetraLeida* letra;
  float subida;
};

// The old words of the block, each character with its rise above its line's main baseline.
std::vector<std::vector<Vieja>> palabras_viejas(const CambioBloque& c, std::vector<std::string>& textos,
                                                std::vector<std::size_t>& lineas_de) {
  std::vector<std::vector<Vieja>> palabras;
  const auto& lineas = *c.letras;
  for (std::size_t i = 0; i < lineas.size(); ++i) {
    const float base = base_principal(lineas[i], c.bloque.bloque.lineas.at(i).base);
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

// The line of the page each old word is on: the block's lines that share a baseline (a loose
// line cut at its wide spaces) are one line of the page.
std::vector<std::size_t> renglones_viejos(const std::vector<std::vector<Vieja>>& viejas,
                                          const std::vector<std::size_t>& lineas_de, const CambioBloque& c) {
  std::vector<std::size_t> renglones(viejas.size(), 0);
  const auto& lineas = *c.letras;
  std::vector<float> bases;
  for (std::size_t i = 0; i < lineas.size(); ++i) bases.push_back(base_principal(lineas[i], c.bloque.bloque.lineas.at(i).base));
  for (std::size_t w = 1; w < viejas.size(); ++w) {
    const float t = std::fmax(std::fabs(viejas[w].front().letra->tamano), std::fabs(viejas[w - 1].front().letra->tamano));
    const bool mismo = lineas_de[w] == lineas_de[w - 1] ||
                       std::fabs(bases.at(lineas_de[w]) - bases.at(lineas_de[w - 1])) < 0.5f * t;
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
    float x0 = viejas[inicio].front().letra->x0;
    for (std::size_t u = inicio; u < w; ++u) x0 = std::fmin(x0, viejas[u].front().letra->x0);
    const float ancho = viejas[w - 1].back().letra->x1 - x0;
    if (std::isfinite(ancho) && ancho > 0) saltos[w] = ancho;
    inicio = w;
  }
  return saltos;
}

// The room the page left between glyph `j` of an untouched word and the next glyph the word
// draws, in thousandths of the glyph's size: its kerning (or a raised mark's gap), kept when the
// word is written again.
float interletra(const std::vector<Vieja>& palabra, std::size_t j) {
  const LetraLeida& a = *palabra.at(j).letra;
  if (!a.codigo || a.tamano == 0) return 0;
  for (std::size_t m = j + 1; m < palabra.size(); ++m) {
    const LetraLeida& b = *palabra[m].letra;
    if (b.ligada) continue;
    if (!b.codigo) return 0;
    const float h = b.x0 - (a.x0 + (a.codigo->ancho + a.empuje) / 1000 * a.tamano);
    if (!std::isfinite(h) || std::fabs(h) > std::fabs(a.tamano)) return 0;
    return h / a.tamano * 1000;
  }
  return 0;
}

// A kept letter with the accents the page drew over it, in the page's order, each at its own
// place and rise: the pen is moved before and after each glyph so that after the last one it
// stands where the letter alone would have left it.
void poner_acentos(const LetraLeida& vieja, LetraTramo letra, Fuentes& fuentes, std::vector<LetraTramo>& letras) {
  if (vieja.acentos.empty() || !letra.codigo || letra.tamano == 0) {
    letras.push_back(std::move(letra));
    return;
  }
  const float inicio = vieja.x0;
  const float fin = vieja.x0 + (letra.codigo->ancho + letra.empuje) / 1000 * letra.tamano;
  std::vector<std::pair<LetraTramo, float>> glifos;  // each with where it starts
  for (std::size_t i = 0; i <= vieja.acentos.size(); ++i) {
    if (i == vieja.acentos_antes) glifos.emplace_back(letra, vieja.x0);
    if (i == vieja.acentos.size()) break;
    const LetraLeida& a = vieja.acentos[i];
    LetraTramo g = letra;
    g.c = a.c;
    g.codigo = a.codigo, g.ligada = false, g.espejo = false, g.salto.reset(), g.inicio.reset();
    g.tamano = a.tamano != 0 ? a.tamano : letra.tamano;
    g.alto = a.tamano != 0 ? a.alto : letra.alto;
    g.subida = letra.subida + (vieja.base - a.base);
    g.color = a.color;
    g.fuente = fuentes.de_codigo(*a.codigo);
    glifos.emplace_back(std::move(g), a.x0);
  }
  float pluma = inicio;
  for (std::size_t i = 0; i < glifos.size(); ++i) {
    auto& [g, x] = glifos[i];
    const float hasta = i + 1 < glifos.size() ? glifos[i + 1].second : fin;
    const float antes = (x - pluma) / g.tamano * 1000;
    const float empuje = (hasta - x) / g.tamano * 1000 - g.codigo->ancho;
    g.previo = i == 0 && std::isfinite(antes) ? antes : 0;
    g.empuje = std::isfinite(empuje) ? empuje : 0;
    if (i > 0) g.salto.reset(), g.inicio.reset();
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
  explicit Dibujadas(const std::vector<std::vector<LetraLeida>>& lineas) {
    for (const auto& linea : lineas)
      for (std::size_t i = 0; i < linea.size(); ++i) {
        const LetraLeida& x = linea[i];
        const bool ligadura = i + 1 < linea.size() && linea[i + 1].ligada;
        if (x.codigo && !x.ligada && !ligadura && !x.espejo && x.acentos.empty() && !utf8::es_blanco(x.c))
          codigos_.try_emplace({tolerante::resuelto(x.codigo->fuente), x.c}, &x);
      }
  }

  // The glyph of `c` in the font `modelo` was drawn with; none when the block draws none.
  const LetraLeida* de(const LetraLeida& modelo, char32_t c) const {
    if (!modelo.codigo) return nullptr;
    const auto h = codigos_.find({tolerante::resuelto(modelo.codigo->fuente), c});
    return h == codigos_.end() ? nullptr : h->second;
  }

 private:
  std::map<std::pair<pdf_obj*, char32_t>, const LetraLeida*> codigos_;
};

// The rewrite of a block whose style the user kept, written run by run; none when its characters
// were not read.
std::expected<std::optional<TrabajoTramos>, EngineError> trabajo_tramos(pdf_obj* pagina, const CambioBloque& c,
                                                                        const std::string& texto,
                                                                        InformeEdicion& informe) {
  const BloqueTexto& b = c.bloque.bloque;
  const EstiloTexto& estilo = c.edicion->estilo;
  if (!c.letras || !mismo_estilo(estilo, b)) return std::nullopt;
  std::vector<std::string> textos_viejos;
  std::vector<std::size_t> lineas_viejas;
  const auto viejas = palabras_viejas(c, textos_viejos, lineas_viejas);
  const auto renglones = renglones_viejos(viejas, lineas_viejas, c);
  const auto saltos = saltos_viejos(viejas, renglones);
  // Where the page began each line, on the old word that begins it.
  std::vector<std::optional<float>> inicios(viejas.size());
  for (std::size_t w = 0; w < viejas.size(); ++w)
    if (w == 0 || renglones[w] != renglones[w - 1]) inicios[w] = viejas[w].front().letra->x0;
  // The room between two old words of one line, from the end of the first one's last glyph.
  const auto hueco = [&](std::size_t a, std::size_t b) -> std::optional<float> {
    if (b != a + 1 || renglones.at(a) != renglones.at(b)) return std::nullopt;
    const LetraLeida* fin = nullptr;
    for (const Vieja& v : viejas.at(a))
      if (!v.letra->ligada) fin = v.letra;
    const LetraLeida& inicio = *viejas.at(b).front().letra;
    if (fin == nullptr || !fin->codigo || !inicio.codigo) return std::nullopt;
    const float h = inicio.x0 - (fin->x0 + (fin->codigo->ancho + fin->empuje) / 1000 * fin->tamano);
    if (!std::isfinite(h) || h < 0 || h > 3 * std::fabs(fin->tamano)) return std::nullopt;
    return h;
  };
  std::optional<std::size_t> blancos;  // the first blank written since the last word

  const Dibujadas dibujadas(*c.letras);
  TrabajoTramos t;
  Fuentes fuentes(pagina, t);
  auto propia = fuentes.de_nombre(c.bloque.nombre_fuente);
  if (!propia) return fallo(propia);
  LetraTramo anterior{.c = U' ', .fuente = *propia, .tamano = b.tamano, .color = b.color};
  bool sustituida = false;

  const auto nuevas = palabras_de(texto);
  const auto origenes = emparejar_palabras(textos_viejos, nuevas);
  std::size_t k = 0;  // the word being written
  std::size_t j = 0;  // its character
  for (char32_t ch : utf8::escalares(texto)) {
    if (utf8::es_blanco(ch)) {
      if (j > 0) ++k, j = 0;
      LetraTramo blanco = anterior;
      blanco.c = ch == U'\n' ? U'\n' : U' ';
      blanco.codigo.reset(), blanco.empuje = 0, blanco.ligada = false, blanco.hueco.reset(), blanco.espejo = false;
      blanco.previo = 0;
      blanco.salto.reset(), blanco.inicio.reset();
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
        t.letras[*blancos].hueco = *h;
        for (std::size_t b = *blancos + 1; b < t.letras.size(); ++b) t.letras[b].hueco = 0.0f;
      }
    blancos.reset();
    LetraTramo l = anterior;
    l.c = ch;
    l.hueco.reset();
    l.salto.reset(), l.inicio.reset();
    // The page began a line with this word's place, after the word before it.
    if (j == 0 && k > 0 && k < origenes.size() && origenes[k].palabra && origenes[k - 1].palabra &&
        *origenes[k].palabra == *origenes[k - 1].palabra + 1) {
      l.salto = saltos.at(*origenes[k].palabra);
      l.inicio = inicios.at(*origenes[k].palabra);
    }
    if (j == 0 && k == 0 && !origenes.empty() && origenes[0].palabra == 0) l.inicio = inicios.front();
    std::string nombre = c.bloque.nombre_fuente;
    l.codigo.reset(), l.empuje = 0, l.ligada = false, l.espejo = false, l.previo = 0;
    const LetraLeida* modelo = nullptr;  // the old letter at this one's place
    if (k < origenes.size() && origenes[k].palabra) {
      const auto& palabra = viejas.at(*origenes[k].palabra);
      const Vieja& v = palabra.at(origenes[k].igual ? j : std::min(j, palabra.size() - 1));
      modelo = v.letra;
      nombre = v.letra->fuente;
      l.tamano = v.letra->tamano;
      l.alto = v.letra->alto;
      l.subida = v.subida;
      l.color = v.letra->color;
      // A word the user left as it was draws its glyphs again by their own codes.
      const bool acentos = std::ranges::all_of(v.letra->acentos, [](const LetraLeida& a) { return a.codigo.has_value(); });
      if (origenes[k].igual && (v.letra->codigo || (v.letra->ligada && v.letra->acentos.empty())) && acentos) {
        l.codigo = v.letra->codigo, l.empuje = v.letra->empuje, l.ligada = v.letra->ligada;
        l.espejo = l.codigo && v.letra->espejo;
        if (l.codigo) l.empuje += interletra(palabra, j);
        l.fuente = l.codigo ? fuentes.de_codigo(*l.codigo) : anterior.fuente;
        anterior = l;
        poner_acentos(*v.letra, l, fuentes, t.letras);
        ++j;
        continue;
      }
    }
    auto suya = fuentes.de_nombre(nombre);
    if (!suya) return fallo(suya);
    l.fuente = *suya;
    if (!fuentes.escribe(l.fuente, ch)) {
      if (const LetraLeida* g = modelo != nullptr ? dibujadas.de(*modelo, ch) : nullptr) {
        l.codigo = g->codigo, l.empuje = g->empuje;
        l.fuente = fuentes.de_codigo(*l.codigo);
      } else if (fuentes.escribe(*propia, ch)) {
        l.fuente = *propia;
      } else {
        auto s = fuentes.sustituta_de(nombre);
        if (!s) return fallo(s);
        l.fuente = *s;
        sustituida = true;
      }
    }
    t.letras.push_back(l);
    anterior = l;
    ++j;
  }
  if (sustituida) ++informe.sustituidas;
  t.interlineado = interlineado_de(estilo.interlineado, tamano_de(estilo.tamano));
  t.alineacion = estilo.alineacion;
  t.x = b.rect.x0;
  t.ancho = b.rect.x1 - b.rect.x0;
  t.ancho_corte = ancho_corte(c, t.ancho);
  t.base = b.lineas.empty() ? b.rect.y1 : base_principal(c.letras->front(), b.lineas.front().base);
  const std::vector<LetraTramo> originales = t.letras;
  const float interlineado = t.interlineado;
  const auto a_escala = [&](float f) {
    for (std::size_t i = 0; i < t.letras.size(); ++i) {
      t.letras[i].tamano = originales[i].tamano * f;
      t.letras[i].subida = originales[i].subida * f;
      if (originales[i].hueco) t.letras[i].hueco = *originales[i].hueco * f;
    }
    t.interlineado = interlineado * f;
  };
  auto f = escala_que_cabe(c, t.base, interlineado, b.tamano, [&](float x) {
    a_escala(x);
    return renglones_de(t);
  });
  if (!f) return fallo(f);
  a_escala(*f);
  return std::optional(std::move(t));
}

struct Trabajos {
  std::vector<TrabajoTexto> textos;
  std::vector<TrabajoTramos> tramos;
};

std::expected<Trabajos, EngineError> trabajos(pdf_obj* pagina, const std::vector<const CambioBloque*>& cambios,
                                              const std::vector<const TextoNuevo*>& textos, InformeEdicion& informe) {
  Trabajos todos;
  std::vector<TrabajoTexto>& salida = todos.textos;
  for (const CambioBloque* c : cambios) {
    const EstiloTexto& estilo = c->edicion->estilo;
    const std::string texto = partir_lineas(c->edicion->texto);
    auto tramos = trabajo_tramos(pagina, *c, texto, informe);
    if (!tramos) return fallo(tramos);
    if (*tramos) {
      todos.tramos.push_back(std::move(**tramos));
      continue;
    }
    std::expected<FuenteTrabajo, EngineError> fuente = std::unexpected(EngineError(Caso::Internal));
    if (estilo.familia != Familia::Original) {
      fuente = sustituta(estilo.familia, estilo.negrita, estilo.cursiva);
    } else if (auto propia = fuente_propia(pagina, c->bloque, texto)) {
      fuente = FuenteTrabajo(std::move(*propia));
    } else {
      ++informe.sustituidas;
      fuente = sustituta(c->bloque.bloque.familia, estilo.negrita, estilo.cursiva);
    }
    if (!fuente) return fallo(fuente);
    TrabajoTexto t = trabajo_base(estilo, texto, std::move(*fuente));
    const auto& b = c->bloque.bloque;
    t.x = b.rect.x0;
    t.ancho = b.rect.x1 - b.rect.x0;
    t.ancho_corte = ancho_corte(*c, t.ancho);
    t.base = b.lineas.empty() ? b.rect.y1
                              : c->letras ? base_principal(c->letras->front(), b.lineas.front().base)
                                          : b.lineas.front().base;
    const float tamano = t.tamano, interlineado = t.interlineado;
    auto f = escala_que_cabe(*c, t.base, interlineado, tamano, [&](float x) {
      t.tamano = tamano * x;
      return cortar_lineas(medida_de(t), t.texto, t.ancho_corte).size();
    });
    if (!f) return fallo(f);
    t.tamano = tamano * *f;
    t.interlineado = interlineado * *f;
    salida.push_back(std::move(t));
  }
  for (const TextoNuevo* n : textos) {
    auto fuente = sustituta(n->estilo.familia, n->estilo.negrita, n->estilo.cursiva);
    if (!fuente) return fallo(fuente);
    TrabajoTexto t = trabajo_base(n->estilo, n->texto, std::move(*fuente));
    t.x = std::fmin(n->rect.x0, n->rect.x1);
    const float ancho = std::fmax(n->rect.x0, n->rect.x1) - t.x;
    t.ancho = std::isfinite(ancho) ? ancho : 0;
    t.ancho_corte = t.ancho;
    t.base = std::fmin(n->rect.y0, n->rect.y1) + 0.8f * t.tamano;
    salida.push_back(std::move(t));
  }
  return todos;
}

std::vector<fz_quad> zonas_de(const std::vector<const Tapa*>& tapas) {
  std::vector<fz_quad> zonas;
  for (const Tapa* t : tapas)
    if (t->borrar)
      if (const auto r = ordenado(t->rect)) zonas.push_back({{r->x0, r->y0}, {r->x1, r->y0}, {r->x0, r->y1}, {r->x1, r->y1}});
  return zonas;
}

// The old text of each rewritten block: one band over the block's whole width, from the top of
// its first line's band to the bottom of its last, so that nothing between its lines stays; the
// bands sit on the lines' main baselines. Each line read character by character also gets a band
// through the middles of all its characters, so a raised or lowered mark goes too.
std::vector<fz_quad> lineas_viejas(const std::vector<const CambioBloque*>& cambios) {
  std::vector<fz_quad> bandas;
  for (const CambioBloque* c : cambios) {
    const BloqueTexto& b = c->bloque.bloque;
    if (b.lineas.empty()) continue;
    std::vector<float> bases;
    for (std::size_t i = 0; i < b.lineas.size(); ++i)
      bases.push_back(c->letras ? base_principal(c->letras->at(i), b.lineas[i].base) : b.lineas[i].base);
    const float primera = *std::ranges::min_element(bases), ultima = *std::ranges::max_element(bases);
    const auto arriba = redaccion::banda_linea(b.tamano, b.rect.x0, b.rect.x1, primera);
    const auto abajo = redaccion::banda_linea(b.tamano, b.rect.x0, b.rect.x1, ultima);
    if (arriba && abajo) bandas.push_back({arriba->ul, arriba->ur, abajo->ll, abajo->lr});
    if (!c->letras) continue;
    for (const auto& linea : *c->letras) {
      float y0 = INFINITY, y1 = -INFINITY;
      for (const auto& l : linea)
        if (!utf8::es_blanco(l.c) && std::isfinite(l.medio)) y0 = std::fmin(y0, l.medio), y1 = std::fmax(y1, l.medio);
      if (!(y0 <= y1)) continue;
      const float x0 = b.rect.x0, x1 = b.rect.x1;
      bandas.push_back({{x0, y0 - 0.5f}, {x1, y0 - 0.5f}, {x0, y1 + 0.5f}, {x1, y1 + 0.5f}});
    }
  }
  return bandas;
}

std::expected<pdf_obj*, EngineError> objeto_fuente(pdf_document* doc, const FuenteTrabajo& f, CacheFuentes& cache) {
  if (const auto* propia = std::get_if<FuentePropia>(&f)) return propia->diccionario;
  const auto& s = std::get<FuenteSustituta>(f);
  if (const auto hallada = cache.find(s.clave); hallada != cache.end()) return hallada->second.get();
  auto nueva = de_mupdf(
      mupdf::llamar<mupdf::Objeto>(pdf_add_simple_font, doc, s.fuente.get(), static_cast<int>(PDF_SIMPLE_ENCODING_LATIN)));
  if (!nueva) return fallo(nueva);
  return cache.emplace(s.clave, std::move(*nueva)).first->second.get();
}

}  // namespace

bool mismo_rect(const types::RectPt& leido, const types::RectPt& editado) {
  const auto cerca = [](float a, float b) { return std::fabs(a - b) <= 0.5f; };
  return cerca(leido.x0, editado.x0) && cerca(leido.y0, editado.y0) && cerca(leido.x1, editado.x1) &&
         cerca(leido.y1, editado.y1);
}

float tamano_de(float tamano) { return std::isfinite(tamano) ? std::clamp(tamano, 1.0f, 1000.0f) : 12.0f; }

float interlineado_de(std::optional<float> interlineado, float tamano) {
  if (interlineado && std::isfinite(*interlineado) && *interlineado > 0) return std::fmin(*interlineado, 10000.0f);
  return 1.2f * tamano;
}

std::expected<void, EngineError> aplicar_en_pagina(pdf_document* doc, std::uint32_t indice,
                                                   const std::vector<const Tapa*>& tapas,
                                                   const std::vector<const CambioBloque*>& cambios,
                                                   const std::vector<const TextoNuevo*>& textos, CacheFuentes& cache,
                                                   InformeEdicion& informe) {
  const auto pagina_obj = [&] { return de_mupdf(mupdf::llamar(pdf_lookup_page_obj, doc, static_cast<int>(indice))); };
  auto pagina = pagina_obj();
  if (!pagina) return fallo(pagina);
  auto lista = trabajos(*pagina, cambios, textos, informe);
  if (!lista) return fallo(lista);
  if (!lista->tramos.empty()) {
    // Read before the erasure takes the block's own spans away.
    auto contents = de_mupdf(mupdf::llamar(pdf_dict_get, *pagina, PDF_NAME(Contents)));
    if (!contents) return fallo(contents);
    auto datos = etiquetas::contenido_de(*contents);
    if (!datos) return fallo(datos);
    const bool deletrea = datos->find("ActualText") != std::string::npos;
    for (TrabajoTramos& t : lista->tramos) t.deletrear = deletrea;
  }
  // The redaction gives the page new resources: a font dictionary written inside the old ones
  // must outlive them.
  std::vector<mupdf::Objeto> propias;
  for (const TrabajoTexto& t : lista->textos)
    if (const auto* p = std::get_if<FuentePropia>(&t.fuente)) propias.push_back(mupdf::mantener<mupdf::Objeto>(p->diccionario));
  for (const TrabajoTramos& t : lista->tramos)
    for (const auto& f : t.fuentes)
      if (const auto* p = std::get_if<FuentePropia>(&f)) propias.push_back(mupdf::mantener<mupdf::Objeto>(p->diccionario));

  for (const char* clave : {"Thumb", "PieceInfo"})
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_dels, *pagina, clave)); !r) return r;
  const auto zonas = zonas_de(tapas);
  auto viejas = lineas_viejas(cambios);
  // Before anything is erased: what the erasure will reach is found on the page as it was.
  if (!zonas.empty() || !cambios.empty()) {
    auto tocado = contenido_tocado(doc, indice, zonas, viejas);
    if (!tocado) return fallo(tocado);
    if (auto r = etiquetas::quitar_texto_alternativo(doc, indice, *tocado ? &**tocado : nullptr); !r) return r;
  }
  if (!zonas.empty())
    if (auto r = quitar_anotaciones(doc, indice, zonas); !r) return r;
  if (auto r = redactar_zonas(doc, indice, zonas, kBorrado); !r) return r;
  if (!viejas.empty())
    if (auto r = redactar_texto(doc, indice, std::move(viejas)); !r) return r;

  auto inversa = contenido::matriz_pagina(doc, indice);
  if (!inversa) return fallo(inversa);
  pagina = pagina_obj();
  if (!pagina) return fallo(pagina);
  auto recursos = contenido::recursos_pagina(doc, *pagina);
  if (!recursos) return fallo(recursos);

  std::string contenido = "q " + contenido::texto_matriz(*inversa) + " cm\n";
  for (const Tapa* t : tapas)
    if (const auto r = ordenado(t->rect))
      contenido += texto_color(t->color) + " rg " + contenido::numero_pdf(r->x0) + " " + contenido::numero_pdf(r->y0) + " " +
                   contenido::numero_pdf(r->x1 - r->x0) + " " + contenido::numero_pdf(r->y1 - r->y0) + " re f\n";
  for (const TrabajoTramos& t : lista->tramos) {
    std::vector<std::string> nombres;
    for (const auto& f : t.fuentes) {
      auto fuente = objeto_fuente(doc, f, cache);
      if (!fuente) return fallo(fuente);
      auto nombre = contenido::agregar_recurso(doc, recursos->get(), PDF_NAME(Font), "KivTexto", *fuente);
      if (!nombre) return fallo(nombre);
      nombres.push_back(std::move(*nombre));
    }
    contenido += escribir_tramos(t, nombres, informe.sin_letra);
  }
  for (const TrabajoTexto& t : lista->textos) {
    auto fuente = objeto_fuente(doc, t.fuente, cache);
    if (!fuente) return fallo(fuente);
    auto nombre = contenido::agregar_recurso(doc, recursos->get(), PDF_NAME(Font), "KivTexto", *fuente);
    if (!nombre) return fallo(nombre);
    contenido += escribir_texto(t, *nombre, informe.sin_letra);
  }
  contenido += "Q\n";
  if (auto r = de_mupdf(mupdf::llamar(pdf_dict_put, *pagina, PDF_NAME(Resources), recursos->get())); !r) return r;
  return estampar::agregar_contenido(doc, *pagina, contenido);
}

std::expected<doc::Copia, EngineError> copia_para(Documentos& documentos, types::DocumentId id, const Ediciones& e) {
  if (e.textos.empty() && e.bloques.empty() && e.tapas.empty() && e.marcas.empty())
    return std::unexpected(EngineError(Caso::SinPaginas));
  auto documento = doc::comprobar(documentos, id, paginas_nombradas(e));
  if (!documento) return fallo(documento);
  return doc::tomar_copia(**documento, reglas(e));
}

std::expected<InformeEdicion, EngineError> aplicar_en_copia(doc::Copia& copia, const Ediciones& e, mupdf::Corte* corte) {
  pdf_document* doc = copia.pdf.pdf();
  auto cambios = emparejar(copia.pdf, e, corte);
  if (!cambios) return fallo(cambios);

  InformeEdicion informe;
  informe.modo = copia.incremental ? types::ModoGuardado::Incremental : types::ModoGuardado::Contenido;
  CacheFuentes cache;
  std::set<std::uint32_t> paginas;
  for (const auto& t : e.textos) paginas.insert(t.pagina);
  for (const auto& b : e.bloques) paginas.insert(b.pagina);
  for (const auto& t : e.tapas) paginas.insert(t.pagina);
  for (const std::uint32_t p : paginas) {
    std::vector<const Tapa*> tapas;
    for (const auto& t : e.tapas)
      if (t.pagina == p) tapas.push_back(&t);
    std::vector<const CambioBloque*> suyos;
    for (const auto& c : *cambios)
      if (c.edicion->pagina == p) suyos.push_back(&c);
    std::vector<const TextoNuevo*> textos;
    for (const auto& t : e.textos)
      if (t.pagina == p) textos.push_back(&t);
    if (auto r = aplicar_en_pagina(doc, p, tapas, suyos, textos, cache, informe); !r) return fallo(r);
  }
  if (auto r = crear_marcas(doc, e.marcas); !r) return fallo(r);
  return informe;
}

std::expected<InformeEdicion, EngineError> aplicar_ediciones(Documentos& documentos, types::DocumentId id,
                                                             const Ediciones& e, const std::filesystem::path& destino,
                                                             mupdf::Corte* corte) {
  auto copia = copia_para(documentos, id, e);
  if (!copia) return fallo(copia);
  auto informe = aplicar_en_copia(*copia, e, corte);
  if (!informe) return informe;
  if (auto r = doc::guardar(*copia, {doc::opciones::edicion_completa(), doc::opciones::edicion_incremental()}, destino); !r)
    return fallo(r);
  return informe;
}

}  // namespace kiv_pdf_core::editar::aplicar
