#pragma once
// A page's own fonts as the editor sees them: found by name among the page's resources (forms
// included), read into the characters they can really draw with their codes and widths, and
// used to measure and encode text. Reading never fails: whatever cannot be read makes the font
// not reusable. Names are classified into the family of their substitute.

#include "kiv_pdf_core/editar/estilo.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::editar::fuente_original {

enum class TipoFuente : std::uint8_t {
  Simple,  // one byte a code
  Cid,     // two bytes a code, most significant first; the code is the CID
};

struct FuenteOriginal {
  // Glyph widths in thousandths of the text size.
  std::map<std::uint32_t, float> anchos;
  // The code that draws each character; never empty.
  std::map<char32_t, std::uint32_t> codigos;
  float ancho_por_defecto = 0;
  TipoFuente tipo = TipoFuente::Simple;
  // Codes whose width the dictionary lacks (a subset's Widths or W that stop short of glyphs its
  // program draws): `anchos` has them as the program advances them, and a rewrite that writes one
  // writes it with a copy of the font that has that width (`con_anchos`).
  std::set<std::uint32_t> anchos_nuevos;

  // Advance of the text at `tamano` points; a character without a code adds nothing.
  float ancho_texto(std::string_view texto, float tamano) const;
  // The codes of the text as bytes; none when a character has no code.
  std::optional<std::string> codificar(std::string_view texto) const;
  // Width of the space's code in thousandths; none when the space has no code or one that
  // moves the pen by nothing.
  std::optional<float> ancho_espacio() const;
};

struct EntradaToUnicode {
  std::uint64_t largo = 0;   // bytes of the source code
  std::uint32_t codigo = 0;  // its first four bytes, most significant first
  char32_t caracter = 0;

  friend bool operator==(const EntradaToUnicode&, const EntradaToUnicode&) = default;
};

struct Clasificacion {
  editar::Familia familia = editar::Familia::Helvetica;
  bool negrita = false;
  bool cursiva = false;

  friend bool operator==(const Clasificacion&, const Clasificacion&) = default;
};

// The font dictionary read for rewriting; none when it cannot be reused.
std::optional<FuenteOriginal> leer_fuente_original(pdf_obj* fuente);

// A simple font read the way MuPDF reads its text: each code as the character its encoding and
// glyph names give (what the page's text shows), widths as MuPDF measures them: for a font whose
// dictionary alone does not say which code draws what (a TeX font with its own encoding and no
// ToUnicode).
std::optional<FuenteOriginal> leer_como_mupdf(pdf_obj* fuente);

// The font as a rewrite writes with it, and as the block offered says it can: its dictionary,
// else as MuPDF reads it. The offer's available characters and the rewrite come from this one
// reading, so what the editing screen warns of is what the save does.
std::optional<FuenteOriginal> leer_para_reescribir(pdf_obj* fuente);

// The mappings of the font's ToUnicode stream in order; none without a readable stream.
std::optional<std::vector<EntradaToUnicode>> leer_to_unicode(pdf_obj* fuente);
// The mappings of a ToUnicode CMap's bytes.
std::vector<EntradaToUnicode> leer_cmap(std::span<const unsigned char> datos);

struct FuenteHallada {
  std::string nombre;  // the candidate name that matched
  pdf_obj* fuente;     // borrowed from the document
  // The entry as the Font dictionary holds it: the font's own reference when it is an object of
  // its own, so that a new use of the font can point at it instead of copying it.
  pdf_obj* referencia = nullptr;
};

// The font named `nombre` among the page's (possibly inherited) resources and the forms they
// draw, three deep at most; none when nothing matches.
std::optional<FuenteHallada> buscar_fuentes(pdf_obj* pagina, std::string_view nombre);
// The same over a resource dictionary found at `profundidad` (0: the page's own).
std::optional<FuenteHallada> buscar_fuentes_en_recursos(pdf_obj* recursos, std::string_view nombre,
                                                        std::uint32_t profundidad);

// The page's fonts (its forms' too, as `buscar_fuentes` reaches them) of the face `nombre` names,
// whatever subset tag each carries: the subsets a producer cut one face into, `nombre`'s own
// among them, each once.
std::vector<FuenteHallada> fuentes_de_la_cara(pdf_obj* pagina, std::string_view nombre);
// The face a font's name names: without a subset tag of six letters or digits and "+" (FOP's
// capitals, Prawn's hexadecimal).
std::string cara_de(std::string_view nombre);

// The letters a ligature's glyph name spells ("f_f_i", "ffi", "fl.alt"); none for any other name.
std::optional<std::u32string> letras_de_ligadura(std::string_view nombre);

// A new font object like `fuente` with the widths written in (Widths, FirstChar and LastChar of a
// simple font, W of a composite font's own copy of its descendant), by code, thousandths of the
// size. The font itself is left as it was, so that the text it already draws keeps its advances.
std::optional<mupdf::Objeto> con_anchos(pdf_obj* fuente, const std::map<std::uint32_t, float>& anchos);

// The name without a subset tag of six capitals and "+".
std::string quitar_prefijo(std::string_view nombre);
Clasificacion clasificar_nombre(std::string_view nombre);

// Tolerant readers: none when the entry is missing, of another type, or unreadable.
std::optional<std::string> nombre_de_clave(pdf_obj* diccionario, pdf_obj* clave);
std::optional<float> numero_de_clave(pdf_obj* diccionario, pdf_obj* clave);
std::optional<float> numero_de_arreglo(pdf_obj* arreglo, int indice);

}  // namespace kiv_pdf_core::editar::fuente_original
