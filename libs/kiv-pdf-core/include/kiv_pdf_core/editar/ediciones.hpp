#pragma once
// One edit set: the new texts, rewritten text blocks, covers and marks that one call of `editar`
// applies to a document together.

#include "kiv_pdf_core/editar/estilo.hpp"
#include "kiv_pdf_core/editar/marcas.hpp"
#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar {

struct TextoNuevo {
  std::uint32_t pagina = 0;
  // Its top edge and width place the lines.
  types::RectPt rect;
  std::string texto;
  EstiloTexto estilo;
};

constexpr auto tabla_json(std::type_identity<TextoNuevo>) {
  using T = TextoNuevo;
  return json::registro("TextoNuevo", json::campo("pagina", &T::pagina), json::campo("rect", &T::rect),
                        json::campo("texto", &T::texto), json::campo("estilo", &T::estilo));
}

// A text block rewritten; `indice` and `rect` name the block as `bloques_texto` gave it.
struct BloqueEditado {
  std::uint32_t pagina = 0;
  std::uint32_t indice = 0;
  types::RectPt rect;
  std::string texto;
  EstiloTexto estilo;
};

constexpr auto tabla_json(std::type_identity<BloqueEditado>) {
  using B = BloqueEditado;
  return json::registro("BloqueEditado", json::campo("pagina", &B::pagina), json::campo("indice", &B::indice),
                        json::campo("rect", &B::rect), json::campo("texto", &B::texto),
                        json::campo("estilo", &B::estilo));
}

// A filled rectangle; `borrar` also removes what lies under it.
struct Tapa {
  std::uint32_t pagina = 0;
  types::RectPt rect;
  types::Color color{};
  bool borrar = false;
};

constexpr auto tabla_json(std::type_identity<Tapa>) {
  return json::registro("Tapa", json::campo("pagina", &Tapa::pagina), json::campo("rect", &Tapa::rect),
                        json::campo("color", &Tapa::color), json::campo("borrar", &Tapa::borrar));
}

struct Ediciones {
  std::vector<TextoNuevo> textos;
  std::vector<BloqueEditado> bloques;
  std::vector<Tapa> tapas;
  std::vector<Marca> marcas;
};

constexpr auto tabla_json(std::type_identity<Ediciones>) {
  using E = Ediciones;
  return json::registro("Ediciones", json::con_defecto("textos", &E::textos), json::con_defecto("bloques", &E::bloques),
                        json::con_defecto("tapas", &E::tapas), json::con_defecto("marcas", &E::marcas));
}

}  // namespace kiv_pdf_core::editar
