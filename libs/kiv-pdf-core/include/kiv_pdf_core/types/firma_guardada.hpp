#pragma once
// One saved signature picture of the signature library. The library file "biblioteca.json" is the
// list of them: read with json::leer_archivo<std::vector<FirmaGuardada>>, written with
// json::texto_archivo (json/archivo.hpp).

#include "kiv_pdf_core/json/tabla.hpp"

#include <cstdint>
#include <string>

namespace kiv_pdf_core::types {

struct FirmaGuardada {
  std::string id;      // hexadecimal digits; the picture file is named after it
  std::string nombre;  // shown to the user
  std::string tipo;    // "dibujada" or "imagen"
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
};

constexpr auto tabla_json(std::type_identity<FirmaGuardada>) {
  using F = FirmaGuardada;
  return json::registro("FirmaGuardada", json::campo("id", &F::id), json::campo("nombre", &F::nombre),
                        json::campo("tipo", &F::tipo), json::campo("ancho", &F::ancho), json::campo("alto", &F::alto));
}

}  // namespace kiv_pdf_core::types
