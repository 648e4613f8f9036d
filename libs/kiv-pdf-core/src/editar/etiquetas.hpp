#pragma once
// Alternate texts ("ActualText", "Alt", "E") taken out of what belongs to one page of a tagged
// document, so that they cannot repeat what an edit erased or rewrote: the inline property lists
// of its content, the named property lists of its resources, and the structure elements the
// parent tree names for the page and its annotations. Keys only: no element, marked-content
// sequence or list is deleted.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::editar::etiquetas {

template <class T>
using Resultado = std::expected<T, EngineError>;

// Nested inline dictionaries and arrays deeper than this make content unreadable.
inline constexpr unsigned kAnidamientoMaximo = 32;

struct Tokenizado {
  enum class Caso : std::uint8_t { Reescrito, SinCambio, Ilegible };
  Caso caso = Caso::SinCambio;
  std::string contenido;  // only for `Reescrito`
};

struct DiccionarioLimpio {
  std::string texto;
  std::size_t fin = 0;  // just after its ">>"
  bool quitado = false;
};

// `cuales`: the inline lists to clean, by their order in the content (all when null, or when the
// content holds another number of them than `cuales` names).
Tokenizado tokenizar_contenido(std::string_view datos, const std::vector<bool>* cuales = nullptr);
// `pos` is at a "<<"; none when the dictionary cannot be read (or nests too deep).
std::optional<DiccionarioLimpio> limpiar_diccionario_en_linea(std::string_view datos, std::size_t pos,
                                                              unsigned anidamiento = 0);
// Just after the object that starts at `pos`.
std::optional<std::size_t> saltar_valor(std::string_view datos, std::size_t pos, unsigned anidamiento = 0);

Resultado<void> limpiar_propiedades(pdf_obj* diccionario);
// The value under `clave` in the number tree; null when there is none.
Resultado<pdf_obj*> recorrer_arbol_padres(pdf_obj* nodo, int clave, std::uint32_t profundidad,
                                          std::set<int>& visitados);
Resultado<void> limpiar_ascendencia(pdf_obj* elemento, std::set<int>& limpios);

// The bytes a page's "Contents" draws, its streams one after another.
Resultado<std::string> contenido_de(pdf_obj* contents);

// Whether the page's content spells glyphs out by ActualText (a browser's ligatures and small
// capitals): text extractors read those glyphs as that text.
Resultado<bool> deletrea(pdf_obj* pagina);

// The marked content of a page that an edit reaches: the sequences holding a glyph or picture it
// erases, and every sequence around them.
struct Tocado {
  std::vector<bool> en_linea;       // one a property list written in the page's content, in order
  std::set<std::string> nombradas;  // property lists named from the resources
  std::set<int> mcids;              // marked-content ids of the page
  std::vector<int> anotaciones;     // parent-tree keys of the annotations erased
};

// Before the page's redaction, which rewrites the content and drops sequences it leaves empty.
// With `tocado`, only what the edit reaches loses its texts, so untouched lines keep what they
// extract as; without it (the content could not be followed), everything of the page. The named
// property lists are cleaned as copies in the page's own resources, so pages that share the
// lists keep their texts.
Resultado<void> quitar_texto_alternativo(pdf_document* doc, std::uint32_t pagina, const Tocado* tocado = nullptr);

inline constexpr std::string_view kContenidoIlegible =
    "no se pudo leer el contenido de una página tapada o editada para quitarle el texto alternativo (podría "
    "repetir lo borrado)";

}  // namespace kiv_pdf_core::editar::etiquetas
