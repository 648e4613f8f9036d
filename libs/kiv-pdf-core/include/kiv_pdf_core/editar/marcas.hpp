#pragma once
// Marks: the annotations the user draws on a page (highlights, underlines, strike-outs,
// rectangles, lines, freehand strokes, notes). Only read, never written. In JSON a mark is an
// object whose "tipo" names the case beside the case's fields, or an array of the case's name
// followed by its fields in order.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/json/leer.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kiv_pdf_core::editar {

// The fields of the three marks over text.
struct MarcaDeTexto {
  std::uint32_t pagina = 0;
  std::vector<types::Quad> quads;
  types::Color color{};
  float opacidad = 0;  // 0 transparent to 1 opaque
};

struct Marca {
  struct Resaltado : MarcaDeTexto {};
  struct Subrayado : MarcaDeTexto {};
  struct Tachado : MarcaDeTexto {};
  struct Rectangulo {
    std::uint32_t pagina = 0;
    types::RectPt rect;
    types::Color color{};
    float grosor = 0;  // line width in points
    float opacidad = 0;
  };
  struct Linea {
    std::uint32_t pagina = 0;
    types::Punto a{};
    types::Punto b{};
    bool flecha = false;  // a closed arrowhead at `b`
    types::Color color{};
    float grosor = 0;
    float opacidad = 0;
  };
  struct Trazo {
    std::uint32_t pagina = 0;
    std::vector<std::vector<types::Punto>> trazos;
    types::Color color{};
    float grosor = 0;
    float opacidad = 0;
  };
  struct Nota {
    std::uint32_t pagina = 0;
    float x = 0;  // corner of the note's box with the smallest x and y
    float y = 0;
    std::string texto;
    types::Color color{};
  };

  std::variant<Resaltado, Subrayado, Tachado, Rectangulo, Linea, Trazo, Nota> caso;
};

template <class M>
constexpr auto tabla_de_marca_de_texto(std::string_view nombre) {
  return json::caso(nombre, json::campo("pagina", &M::pagina), json::campo("quads", &M::quads),
                    json::campo("color", &M::color), json::campo("opacidad", &M::opacidad));
}

constexpr auto tabla_json(std::type_identity<Marca::Resaltado>) {
  return tabla_de_marca_de_texto<Marca::Resaltado>("Marca::Resaltado");
}

constexpr auto tabla_json(std::type_identity<Marca::Subrayado>) {
  return tabla_de_marca_de_texto<Marca::Subrayado>("Marca::Subrayado");
}

constexpr auto tabla_json(std::type_identity<Marca::Tachado>) {
  return tabla_de_marca_de_texto<Marca::Tachado>("Marca::Tachado");
}

constexpr auto tabla_json(std::type_identity<Marca::Rectangulo>) {
  using M = Marca::Rectangulo;
  return json::caso("Marca::Rectangulo", json::campo("pagina", &M::pagina), json::campo("rect", &M::rect),
                    json::campo("color", &M::color), json::campo("grosor", &M::grosor),
                    json::campo("opacidad", &M::opacidad));
}

constexpr auto tabla_json(std::type_identity<Marca::Linea>) {
  using M = Marca::Linea;
  return json::caso("Marca::Linea", json::campo("pagina", &M::pagina), json::campo("a", &M::a), json::campo("b", &M::b),
                    json::campo("flecha", &M::flecha), json::campo("color", &M::color),
                    json::campo("grosor", &M::grosor), json::campo("opacidad", &M::opacidad));
}

constexpr auto tabla_json(std::type_identity<Marca::Trazo>) {
  using M = Marca::Trazo;
  return json::caso("Marca::Trazo", json::campo("pagina", &M::pagina), json::campo("trazos", &M::trazos),
                    json::campo("color", &M::color), json::campo("grosor", &M::grosor),
                    json::campo("opacidad", &M::opacidad));
}

constexpr auto tabla_json(std::type_identity<Marca::Nota>) {
  using M = Marca::Nota;
  return json::caso("Marca::Nota", json::campo("pagina", &M::pagina), json::campo("x", &M::x), json::campo("y", &M::y),
                    json::campo("texto", &M::texto), json::campo("color", &M::color));
}

json::Leido<Marca> leer_json(std::type_identity<Marca>, const json::Valor& valor);

}  // namespace kiv_pdf_core::editar

namespace kiv_pdf_core::editar::aplicar {

// One annotation per mark, pages in ascending order and each page's marks in list order, with
// its appearance built. A mark refused by its checks is `Internal` "marca inválida: ..." and ends
// the whole list.
std::expected<void, EngineError> crear_marcas(pdf_document* doc, std::span<const Marca> marcas);

// Opacity within [0, 1] (1 when not finite); border width above 0 and at most 100 (else 1).
float opacidad_de(float opacidad);
float grosor_de(float grosor);

}  // namespace kiv_pdf_core::editar::aplicar
