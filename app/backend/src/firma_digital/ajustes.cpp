#include "firma_digital/ajustes.hpp"

#include <string>
#include <string_view>
#include <system_error>

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/json/archivo.hpp"
#include "kiv_pdf_core/utf8.hpp"

namespace kiv_pdf::firma_digital {

namespace {

using kiv_pdf_firma::AjustesFirma;
using kiv_pdf_firma::ErrorFirma;
namespace json = kiv_pdf_core::json;

constexpr std::size_t kLargoDireccion = 2048;

}  // namespace

AjustesFirma leer_ajustes(const std::filesystem::path& ruta) {
  const auto bytes = kiv_pdf_core::leer_archivo_entero(ruta, kiv_pdf_core::kTopeAjustes);
  if (!bytes) return {};
  const auto valor =
      json::analizar_archivo(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // The record also reads the array form of command arguments; the file holds an object.
  if (!valor || !valor->is_object()) return {};
  auto leido = json::leer<AjustesFirma>(*valor);
  return leido ? std::move(*leido) : AjustesFirma{};
}

std::expected<AjustesFirma, ErrorFirma> guardar_ajustes(const std::filesystem::path& ruta, AjustesFirma nuevos) {
  nuevos.tsa = std::string(kiv_pdf_core::utf8::recortar_blancos(nuevos.tsa));
  // No server's address is longer than a URL can be; the address is not repeated back.
  if (nuevos.tsa.size() > kLargoDireccion)
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Red, ErrorFirma::Causa::Direccion,
                                      "dirección no válida: más de " + std::to_string(kLargoDireccion) + " bytes"));
  if (!nuevos.tsa.empty() && !nuevos.tsa.starts_with("http://") && !nuevos.tsa.starts_with("https://"))
    return std::unexpected(
        ErrorFirma(ErrorFirma::Caso::Red, ErrorFirma::Causa::Direccion, "dirección no válida: " + nuevos.tsa));

  std::error_code error;
  std::filesystem::create_directories(ruta.parent_path(), error);
  if (error) return std::unexpected(ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::Carpeta, error.message()));

  const std::string texto = json::texto_archivo(nuevos);
  // A file the reader would refuse would lose every setting at the next reading.
  if (texto.size() > kiv_pdf_core::kTopeAjustes)
    return std::unexpected(ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::Ninguna,
                                      "los ajustes pasan de " + std::to_string(kiv_pdf_core::kTopeAjustes) + " bytes"));
  auto escrito =
      kiv_pdf_core::doc::escribir_atomico(ruta, {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()});
  if (!escrito) return std::unexpected(ErrorFirma(std::move(escrito.error())));
  return leer_ajustes(ruta);
}

}  // namespace kiv_pdf::firma_digital
