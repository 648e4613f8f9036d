#pragma once
// The font and glyph a rewrite writes each letter with: the page's own font of that name, another
// subset of its face, the glyph the block already drew for that letter, the block's font, or a
// substitute of its family.

#include "editar/fuente_original/fuente_original.hpp"
#include "editar/tramos.hpp"

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

// The fonts of one rewrite that keeps runs: the page's own by name, substitutes by key.
class Fuentes {
public:
  Fuentes(pdf_obj* pagina, TrabajoTramos& t);

  // The page's font of that name, or the substitute of its family when it cannot be reused.
  std::expected<std::size_t, EngineError> de_nombre(const std::string& nombre);

  // The page's font of that name when it can be reused; none, and no substitute taken, otherwise.
  std::optional<std::size_t> reusable(const std::string& nombre);

  // The font a glyph's code belongs to, even one that can write nothing new (a Type 3 font).
  std::size_t de_codigo(const CodigoGlifo& codigo);

  std::expected<std::size_t, EngineError> sustituta_de(const std::string& nombre);

  static std::optional<fuente_original::FuenteOriginal> leer(pdf_obj* fuente);

  std::size_t agregar(pdf_obj* referencia, fuente_original::FuenteOriginal leida);

  // The page's font of the face `nombre` names that writes `c`: another of the subsets a producer
  // cut the face into (Prawn's of 256 glyphs each).
  std::optional<std::size_t> de_la_cara(const std::string& nombre, char32_t c);

  bool escribe(std::size_t i, char32_t c) const;

private:
  TrabajoTramos& t_;
  pdf_obj* recursos_ = nullptr;
  std::map<std::string, std::size_t> propias_;
  std::map<pdf_obj*, std::size_t> diccionarios_;
  std::map<ClaveFuente, std::size_t> sustitutas_;
  pdf_obj* pagina_ = nullptr;
  std::map<std::string, std::vector<std::pair<pdf_obj*, fuente_original::FuenteOriginal>>> caras_;
};

// The glyphs the block draws by codes of their own, by font dictionary and character: a changed
// letter whose font cannot be written by its characters (a Type 3 font, a font whose ToUnicode or
// encoding does not tell) is drawn by the code the page drew that letter with, in the old letter's
// font. A ligature's glyph, a mirrored one and one drawn with accents stand for no single letter.
class Dibujadas {
public:
  explicit Dibujadas(std::span<const std::span<const CaracterLeido>> lineas);

  // The glyph of `c` in the font `modelo` was drawn with; none when the block draws none.
  const CaracterLeido* de(const CaracterLeido& modelo, char32_t c) const;

private:
  std::map<std::pair<pdf_obj*, char32_t>, const CaracterLeido*> codigos_;
};

// The capital of a small letter (Latin letters of ASCII and Latin-1), none for another character.
std::optional<char32_t> mayuscula_de(char32_t c);

// The font a letter the user typed (`ch`, at the place of the old letter `modelo`, of the page's
// font `nombre`) is written with: that font when it has a code for it, else the font that drew
// `modelo`, else the glyph the block drew for it, else another subset of the face, else the
// block's font (`propia`), else a substitute, which sets `sustituida`.
std::expected<void, EngineError> elegir_fuente(Fuentes& fuentes, const Dibujadas& dibujadas, const std::string& nombre,
                                               const CaracterLeido* modelo, std::size_t propia, char32_t ch,
                                               LetraTramo& l, bool& sustituida);

}  // namespace kiv_pdf_core::editar::aplicar
