#pragma once
// What an erasing cover removes, and the old text of rewritten blocks: annotations overlapping
// the covers (with their replies, pop-ups and form-field entries), and the content under the
// zones. Page space, y downward.
//
// The zones are erased through MuPDF's content filter with rules of our own: a glyph goes when
// the middle of its box lies in a zone, a picture (an XObject or inline) loses the pixels a zone
// touches. MuPDF 1.21's redaction is not used: it takes every glyph whose box merely reaches into
// a zone, drops an inline image whole, applies every Redact annotation of the page and drops Link
// and FreeText annotations that touch a zone. Its filter moves the text after a text object it
// removes whole, so every text object is first given an absolute text matrix; and it never
// removes line art, which our own content pass does for erasing zones.

#include "editar/etiquetas.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

template <class T>
using Resultado = std::expected<T, EngineError>;

// What erasing removes under its zones; text always goes.
struct OpcionesRedaccion {
  int imagenes = PDF_REDACT_IMAGE_NONE;
  bool trazos = false;  // line art that lies inside one zone
};
inline constexpr OpcionesRedaccion kBorrado{PDF_REDACT_IMAGE_PIXELS, true};
inline constexpr OpcionesRedaccion kTextoViejo{PDF_REDACT_IMAGE_NONE, false};

Resultado<void> quitar_anotaciones(pdf_document* doc, std::uint32_t pagina, std::span<const fz_quad> zonas);
Resultado<void> redactar_zonas(pdf_document* doc, std::uint32_t pagina, std::vector<fz_quad> zonas,
                               const OpcionesRedaccion& opciones);
// The marked content that erasing `zonas` (glyphs, pictures, annotations) and `bandas` (glyphs
// only) will reach, before anything is erased; none when the content cannot be followed.
Resultado<std::optional<etiquetas::Tocado>> contenido_tocado(pdf_document* doc, std::uint32_t pagina,
                                                             std::span<const fz_quad> zonas,
                                                             std::span<const fz_quad> bandas);
// Leaves the page's annotations exactly as they were.
Resultado<void> redactar_texto(pdf_document* doc, std::uint32_t pagina, std::vector<fz_quad> lineas);

// Indirect references to object `numero` taken out of `arreglo`; answers its length after.
Resultado<int> quitar_referencias(pdf_obj* arreglo, int numero);
// A removed widget's entries in its parent's "Kids" (an emptied parent goes too), "Fields", "CO".
Resultado<void> quitar_de_formulario(pdf_document* doc, pdf_obj* objeto, int profundidad);
// Everything but "Type" and "Subtype" deleted.
Resultado<void> vaciar_anotacion(pdf_obj* anotacion);
std::string subtipo(pdf_obj* anotacion);

}  // namespace kiv_pdf_core::editar::aplicar
