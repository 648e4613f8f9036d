#pragma once
// The text writer of an edit: one text job (a rewritten block or a new text) laid out into lines
// that fit its box, aligned, and written as one text object whose strings hold the font's own
// codes. It works in the page's display space (y downward): each line's text matrix turns the
// glyphs upright again.

#include "editar/fuente_original/fuente_original.hpp"
#include "kiv_pdf_core/editar/estilo.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {

// A substitute font of an edit, once per family and face.
struct ClaveFuente {
  bool negrita = false;
  Familia familia = Familia::Helvetica;
  bool cursiva = false;
  friend auto operator<=>(const ClaveFuente&, const ClaveFuente&) = default;
};

// The page's own font dictionary, read.
struct FuentePropia {
  pdf_obj* diccionario = nullptr;  // borrowed from the document: the font's reference, or a direct dictionary
  fuente_original::FuenteOriginal fuente;
};
// A loaded substitute, written one WinAnsi byte a character.
struct FuenteSustituta {
  mupdf::Fuente fuente;
  ClaveFuente clave;
};
using FuenteTrabajo = std::variant<FuentePropia, FuenteSustituta>;

struct TrabajoTexto {
  std::string texto;  // after `partir_lineas`
  FuenteTrabajo fuente;
  float tamano = 12;
  float interlineado = 14.4f;
  float x = 0;            // left edge of the box
  float ancho = 0;        // width lines are aligned in
  float ancho_corte = 0;  // width beyond which a line breaks
  float base = 0;         // baseline of the first line
  Alineacion alineacion = Alineacion::Izquierda;
  types::Color color{};
};

struct LineaTexto {
  // An empty word stands for one more space between its neighbours.
  std::vector<std::string> palabras;
  float ancho = 0;
  bool fin_parrafo = false;
};

// What measuring needs of a job, fixed for the job.
struct Medida {
  const FuenteTrabajo* fuente;
  float tamano;
  float espacio;                              // width of one space, in points
  std::optional<std::string> codigo_espacio;  // none: the font has no code for the space
};

Medida medida_de(const TrabajoTexto& trabajo);

// "\r\n" and lone carriage returns become line feeds, tabs spaces.
std::string partir_lineas(std::string_view texto);
float ancho_de_texto(const Medida& medida, std::string_view texto);
// The lines of the text within `ancho_corte`, paragraph by paragraph.
std::vector<LineaTexto> cortar_lineas(const Medida& medida, std::string_view texto, float ancho_corte);
// The WinAnsi bytes of a word, "?" (and `sin_letra`) for a character outside the encoding.
std::string codificar_winansi(std::string_view palabra, bool& sin_letra);
// The three fill-colour operands, each channel / 255.
std::string texto_color(const types::Color& color);

// Where an aligned line starts in a box at `x` of width `ancho`, and the width each of its
// `huecos` gaps gains: a justified line spreads the free room over its gaps unless it ends its
// paragraph; free room is never negative.
struct Colocacion {
  float x = 0;
  float extra = 0;
};
Colocacion colocar(Alineacion alineacion, float x, float ancho, float ancho_linea, std::size_t huecos,
                   bool fin_parrafo);

// The ink of a line set at `tamano` on the baseline `base` (page space, y downward) from `x`,
// `ancho` wide: from its capitals' top to its descenders' foot.
types::RectPt tinta_de_linea(float x, float ancho, float base, float tamano);
// Each line's ink as the job lays it out.
std::vector<types::RectPt> tinta_de(const TrabajoTexto& trabajo);

// The content of the job: "BT", its font at its size and colour, one Tm and TJ per line, "ET".
// Never fails; only ever sets `sin_letra`.
std::string escribir_texto(const TrabajoTexto& trabajo, std::string_view nombre_recurso, bool& sin_letra);

// Font size within [1, 1000] (12 when not finite); baseline distance when given, finite and
// positive, at most 10000, else 1.2 sizes.
float tamano_de(float tamano);
float interlineado_de(std::optional<float> interlineado, float tamano);

}  // namespace kiv_pdf_core::editar::aplicar
