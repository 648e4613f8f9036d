#pragma once
// The options of exporting pages as pictures.

#include "kiv_pdf_core/json/nombre_archivo.hpp"
#include "kiv_pdf_core/json/tabla.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv_pdf_core::convertir {

enum class FormatoImagen : std::uint8_t { Png, Jpg };

constexpr auto casos_json(std::type_identity<FormatoImagen>) { return std::array<std::string_view, 2>{"png", "jpg"}; }

struct OpcionesImagenes {
  FormatoImagen formato = FormatoImagen::Png;
  std::uint32_t ppp = 0;  // dots per inch
  // Page indexes in export order; empty exports every page.
  std::vector<std::uint32_t> paginas;
  std::filesystem::path carpeta;
  json::NombreArchivo base;  // stem of the picture file names
};

constexpr auto tabla_json(std::type_identity<OpcionesImagenes>) {
  using O = OpcionesImagenes;
  return json::registro("OpcionesImagenes", json::campo("formato", &O::formato), json::campo("ppp", &O::ppp),
                        json::campo("paginas", &O::paginas), json::campo("carpeta", &O::carpeta),
                        json::campo("base", &O::base));
}

}  // namespace kiv_pdf_core::convertir
