#pragma once
// What the editing commands answer: the text blocks of a page and the report of an edit.

#include "kiv_pdf_core/editar/estilo.hpp"
#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::editar {

struct LineaBloque {
  types::RectPt rect;
  float base = 0;  // y of the baseline
  std::string texto;
};

constexpr auto tabla_json(std::type_identity<LineaBloque>) {
  return json::registro("LineaBloque", json::campo("rect", &LineaBloque::rect), json::campo("base", &LineaBloque::base),
                        json::campo("texto", &LineaBloque::texto));
}

// Why a paragraph of the page is listed but not offered for rewriting: its text is not drawn where
// a reader sees it (an OCR layer over a scanned picture, text clipped away or covered).
enum class Retenido : std::uint8_t { Invisible };

constexpr auto casos_json(std::type_identity<Retenido>) { return std::array<std::string_view, 1>{"invisible"}; }

// One paragraph of a page.
struct BloqueTexto {
  std::uint32_t pagina = 0;
  std::uint32_t indice = 0;  // given back by `BloqueEditado` when the block is rewritten
  types::RectPt rect;
  std::vector<LineaBloque> lineas;
  std::string texto;
  std::string fuente;  // without a subset prefix
  Familia familia = Familia::Original;
  bool negrita = false;
  bool cursiva = false;
  float tamano = 0;
  types::Color color{};
  float interlineado = 0;
  Alineacion alineacion = Alineacion::Izquierda;
  // The characters the block's own font can write, with those of the other subsets of its face on
  // the page (which a rewrite writes them with), the space always among them; none when unknown.
  std::optional<std::string> disponibles;
  types::Color fondo{};
  // None for a paragraph offered for rewriting.
  std::optional<Retenido> retenido;
};

constexpr auto tabla_json(std::type_identity<BloqueTexto>) {
  using B = BloqueTexto;
  return json::registro("BloqueTexto", json::campo("pagina", &B::pagina), json::campo("indice", &B::indice),
                        json::campo("rect", &B::rect), json::campo("lineas", &B::lineas),
                        json::campo("texto", &B::texto), json::campo("fuente", &B::fuente),
                        json::campo("familia", &B::familia), json::campo("negrita", &B::negrita),
                        json::campo("cursiva", &B::cursiva), json::campo("tamano", &B::tamano),
                        json::campo("color", &B::color), json::campo("interlineado", &B::interlineado),
                        json::campo("alineacion", &B::alineacion), json::campo("disponibles", &B::disponibles),
                        json::campo("fondo", &B::fondo), json::con_defecto("retenido", &B::retenido));
}

// A rewritten block set smaller than asked so that it fits its room: at `escala` times its size.
struct BloqueReducido {
  std::uint32_t pagina = 0;
  std::uint32_t indice = 0;
  float escala = 1;
};

constexpr auto tabla_json(std::type_identity<BloqueReducido>) {
  return json::registro("BloqueReducido", json::campo("pagina", &BloqueReducido::pagina),
                        json::campo("indice", &BloqueReducido::indice), json::campo("escala", &BloqueReducido::escala));
}

// A rewritten block written with a standard font because its own could not write its text.
struct BloqueSustituido {
  std::uint32_t pagina = 0;
  std::uint32_t indice = 0;
};

constexpr auto tabla_json(std::type_identity<BloqueSustituido>) {
  return json::registro("BloqueSustituido", json::campo("pagina", &BloqueSustituido::pagina),
                        json::campo("indice", &BloqueSustituido::indice));
}

struct InformeEdicion {
  types::ModoGuardado modo = types::ModoGuardado::Contenido;
  // Text blocks written with a standard font because the one asked for could not write them.
  std::uint32_t sustituidas = 0;
  // The font had no glyph for some character of the text.
  bool sin_letra = false;
  // Page by page, each page's in the order of the edit set.
  std::vector<BloqueReducido> reducidos;
  // The rewritten blocks among `sustituidas`, in the order of the edit set.
  std::vector<BloqueSustituido> sustituidos;
};

constexpr auto tabla_json(std::type_identity<InformeEdicion>) {
  return json::registro("InformeEdicion", json::campo("modo", &InformeEdicion::modo),
                        json::campo("sustituidas", &InformeEdicion::sustituidas),
                        json::campo("sin_letra", &InformeEdicion::sin_letra),
                        json::con_defecto("reducidos", &InformeEdicion::reducidos),
                        json::con_defecto("sustituidos", &InformeEdicion::sustituidos));
}

// A page as an edit's save would leave it, with the report of that very run: what the editing
// screen shows and says comes from the same rewrite.
struct VistaEdicion {
  types::PaginaRenderizada pagina;
  InformeEdicion informe;
};

}  // namespace kiv_pdf_core::editar
