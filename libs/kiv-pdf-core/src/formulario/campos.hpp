#pragma once
// The terminal fields of a document's form, flattened from the field tree with their full names,
// inherited types and values, and the widget that shows a field. Reading never fails: what cannot
// be read counts as absent.

#include "kiv_pdf_core/mupdf.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv_pdf_core::formulario {

struct CampoFormulario {
  // "V" when it is a dictionary, the field's own or the nearest ancestor's: for a signature
  // field, its signature dictionary.
  std::optional<mupdf::Objeto> valor;
  std::string nombre;     // full name, root first, joined by "."
  mupdf::Objeto objeto;   // the terminal node itself
  bool es_firma = false;  // own or inherited "FT" is /Sig
};

// What one walk has already been through: the object numbers of its indirect nodes. A node met
// again (a Kids array naming itself or an ancestor) is not walked twice.
using Vistos = std::set<int>;

// Appends the terminal fields at and below `nodo` (depth 0 for an entry of "Fields") to `lista`,
// depth first, kids in array order; nodes deeper than 32 are left out.
void recorrer_campos(pdf_obj* nodo, const std::string& nombre_padre, bool firma_heredada, pdf_obj* valor_heredado,
                     std::uint32_t profundidad, Vistos& vistos, std::vector<CampoFormulario>& lista);

// The widget that shows `campo`: the field itself when it is merged with its widget, else its
// first kid, else the field; null only when even that cannot be had.
mupdf::Objeto buscar_widget(pdf_obj* campo);

}  // namespace kiv_pdf_core::formulario
