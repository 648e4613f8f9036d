/*
 * Picks the font and, where needed, the stored glyph code that each rewritten letter uses.
 * elegir_fuente drives the choice, asking Fuentes for candidate fonts and Dibujadas for glyphs the
 * block already drew. Fonts travel as indexes into the fuentes list of the shared TrabajoTramos;
 * this code only appends to that list, so an index held by a letter stays good. The maps by name,
 * dictionary, style key and face keep a font from being looked up or added twice.
 */
#include "editar/eleccion_fuente.hpp"

#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"
#include "mupdf/de_mupdf.hpp"

namespace kiv_pdf_core::editar::aplicar {

Fuentes::Fuentes(pdf_obj* pagina, TrabajoTramos& t) : t_(t), pagina_(pagina) {
  auto r = mupdf::llamar(pdf_dict_get_inheritable, pagina, PDF_NAME(Resources));
  recursos_ = r ? *r : nullptr;
}

std::expected<std::size_t, EngineError> Fuentes::de_nombre(const std::string& nombre) {
  if (const auto h = propias_.find(nombre); h != propias_.end()) return h->second;
  if (const auto propia = reusable(nombre)) return *propia;
  auto s = sustituta_de(nombre);
  if (!s) return s;
  return propias_[nombre] = *s;
}

std::optional<std::size_t> Fuentes::reusable(const std::string& nombre) {
  // propias_ also holds names that de_nombre settled on a substitute, so a hit counts only when it
  // is the page's own font. Such a name answers none without searching the resources again.
  if (const auto h = propias_.find(nombre); h != propias_.end())
    return std::holds_alternative<FuentePropia>(t_.fuentes.at(h->second)) ? std::optional(h->second) : std::nullopt;
  if (recursos_ != nullptr)
    if (const auto hallada = fuente_original::buscar_fuentes_en_recursos(recursos_, nombre, 0))
      if (auto leida = leer(hallada->fuente)) return propias_[nombre] = agregar(hallada->referencia, std::move(*leida));
  return std::nullopt;
}

std::size_t Fuentes::de_codigo(const CodigoGlifo& codigo) {
  if (const auto h = diccionarios_.find(mupdf::tolerante::resuelto(codigo.fuente)); h != diccionarios_.end())
    return h->second;
  auto leida = leer(codigo.fuente);
  // A font that cannot be read still gets an entry with nothing but its type, so an old code can
  // be drawn with it while escribe refuses it for new letters.
  fuente_original::FuenteOriginal vacia;
  vacia.tipo = codigo.tipo;
  return agregar(codigo.fuente, leida ? std::move(*leida) : std::move(vacia));
}

std::expected<std::size_t, EngineError> Fuentes::sustituta_de(const std::string& nombre) {
  const auto clase = fuente_original::clasificar_nombre(fuente_original::quitar_prefijo(nombre));
  // Familia::Original becomes Helvetica before the key is built, so names of both classes share
  // one substitute when their bold and italic flags agree.
  const ClaveFuente clave{clase.negrita, clase.familia == Familia::Original ? Familia::Helvetica : clase.familia,
                          clase.cursiva};
  if (const auto h = sustitutas_.find(clave); h != sustitutas_.end()) return h->second;
  auto f = fuente_original::fuente_para_familia(clave.familia, clave.negrita, clave.cursiva);
  if (!f) return fallo(f);
  t_.fuentes.emplace_back(FuenteSustituta{std::move(*f), clave});
  return sustitutas_[clave] = t_.fuentes.size() - 1;
}

std::optional<fuente_original::FuenteOriginal> Fuentes::leer(pdf_obj* fuente) {
  return fuente_original::leer_para_reescribir(fuente);
}

std::size_t Fuentes::agregar(pdf_obj* referencia, fuente_original::FuenteOriginal leida) {
  pdf_obj* diccionario = mupdf::tolerante::resuelto(referencia);
  // References that resolve to one dictionary share an index, and the reading passed in is then
  // dropped.
  if (const auto h = diccionarios_.find(diccionario); h != diccionarios_.end()) return h->second;
  t_.fuentes.emplace_back(FuentePropia{referencia, std::move(leida)});
  return diccionarios_[diccionario] = t_.fuentes.size() - 1;
}

std::optional<std::size_t> Fuentes::de_la_cara(const std::string& nombre, char32_t c) {
  auto [cara, nueva] = caras_.try_emplace(fuente_original::cara_de(nombre));
  // The page is searched once per face. The entry stays even when no font could be read, so later
  // letters skip the search.
  if (nueva)
    for (auto& hallada : fuente_original::fuentes_de_la_cara(pagina_, nombre))
      if (auto leida = leer(hallada.fuente)) cara->second.emplace_back(hallada.referencia, std::move(*leida));
  // The reading is passed on as a copy because the cached one must still answer for later letters.
  for (auto& [referencia, leida] : cara->second)
    if (leida.codigos.contains(c)) return agregar(referencia, leida);
  return std::nullopt;
}

// False for a substitute too, so elegir_fuente goes on trying the page's fonts after de_nombre has
// fallen back to one.
bool Fuentes::escribe(std::size_t i, char32_t c) const {
  const auto* propia = std::get_if<FuentePropia>(&t_.fuentes.at(i));
  return propia != nullptr && propia->fuente.codigos.contains(c);
}

Dibujadas::Dibujadas(std::span<const std::span<const CaracterLeido>> lineas) {
  for (const auto& linea : lineas)
    for (std::size_t i = 0; i < linea.size(); ++i) {
      const CaracterLeido& x = linea[i];
      // The letter just before one marked ligada belongs to the same ligature, so it is left out
      // as well.
      const bool ligadura = i + 1 < linea.size() && linea[i + 1].ligada;
      // The first drawing of a letter wins. The map points into the caller's lines, which must
      // outlive this object.
      if (x.codigo && !x.ligada && !ligadura && !x.espejo && !x.acentuada && !utf8::es_blanco(x.c))
        codigos_.try_emplace({mupdf::tolerante::resuelto(x.codigo->fuente), x.c}, &x);
    }
}

const CaracterLeido* Dibujadas::de(const CaracterLeido& modelo, char32_t c) const {
  if (!modelo.codigo) return nullptr;
  const auto h = codigos_.find({mupdf::tolerante::resuelto(modelo.codigo->fuente), c});
  return h == codigos_.end() ? nullptr : h->second;
}

std::optional<char32_t> mayuscula_de(char32_t c) {
  // é (0xE9) gives É (0xC9). The division sign 0xF7 sits inside the range but is no letter, and ÿ
  // (0xFF) is left out because its capital is not 0x20 below it.
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  return std::nullopt;
}

std::expected<void, EngineError> elegir_fuente(Fuentes& fuentes, const Dibujadas& dibujadas, const std::string& nombre,
                                               const CaracterLeido* modelo, std::size_t propia, char32_t ch,
                                               LetraTramo& l, bool& sustituida) {
  auto suya = fuentes.de_nombre(nombre);
  if (!suya) return fallo(suya);
  l.fuente = *suya;
  if (modelo != nullptr && modelo->codigo && !fuentes.escribe(l.fuente, ch))
    if (const std::size_t dibujo = fuentes.de_codigo(*modelo->codigo); fuentes.escribe(dibujo, ch)) l.fuente = dibujo;
  if (!fuentes.escribe(l.fuente, ch)) {
    if (const CaracterLeido* g = modelo != nullptr ? dibujadas.de(*modelo, ch) : nullptr) {
      // The letter is drawn by its old code, which means something only in the font it came from,
      // so both are set together.
      l.glifo = GlifoGuardado{g->codigo, g->empuje};
      l.fuente = fuentes.de_codigo(*g->codigo);
    } else if (const auto cara = fuentes.de_la_cara(nombre, ch)) {
      l.fuente = *cara;
    } else if (fuentes.escribe(propia, ch)) {
      l.fuente = propia;
    } else {
      auto s = fuentes.sustituta_de(nombre);
      if (!s) return fallo(s);
      l.fuente = *s;
      sustituida = true;
    }
  }
  return {};
}

}  // namespace kiv_pdf_core::editar::aplicar
