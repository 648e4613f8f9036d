#pragma once
// The conversion commands: each takes the one-conversion guard, gathers what the work needs (the
// application folder, or the document's bytes and password), runs the work on the pool thread the
// body already runs on, with the call's progress channel and the guard's flag, and answers. The
// guard is released before the answer, so a new conversion is accepted as soon as one answers.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "convertir/avance.hpp"
#include "convertir/libreoffice.hpp"
#include "estado/estado.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/types/engine.hpp"
#include "marco/registros.hpp"
#include "puente/llamada.hpp"

namespace kiv_pdf::convertir {

struct EstadoLibreOffice {
  bool disponible = false;
  std::optional<std::string> origen;
  bool puede_descargar = false;  // this system never downloads LibreOffice
  std::uint32_t tamano_mb = 0;
};

constexpr auto tabla_json(std::type_identity<EstadoLibreOffice>) {
  namespace json = kiv_pdf_core::json;
  using E = EstadoLibreOffice;
  return json::registro("EstadoLibreOffice", json::campo("disponible", &E::disponible),
                        json::campo("origen", &E::origen), json::campo("puedeDescargar", &E::puede_descargar),
                        json::campo("tamanoMb", &E::tamano_mb));
}

// "Kiv PDF" in the user's configuration folder; Motor(Internal "unknown path") when the process
// has none.
std::expected<std::filesystem::path, ErrorConversion> carpeta_app(const estado::Aplicacion& app);

// The document's shared bytes and its password, from the engine; NoSuchDoc or Locked as Motor.
std::expected<kiv_pdf_core::types::DatosDocumento, ErrorConversion> datos_para_convertir(
    const kiv_pdf_core::engine::Engine& motor, std::uint64_t id);
// The engine's watch over the conversion's pages of that document.
std::expected<std::shared_ptr<kiv_pdf_core::engine::Vigilancia>, ErrorConversion> vigilancia_para_convertir(
    const kiv_pdf_core::engine::Engine& motor, std::uint64_t id);

EstadoLibreOffice estado_de(const std::optional<Soffice>& encontrado);

void convertir_a_pdf(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosConvertirAPdf args);
void convertir_a_imagenes(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosConvertirAImagenes args);
void convertir_a_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosExportar args);
void convertir_a_word(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosExportar args);
void descargar_libreoffice(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosAvance args);
void estado_libreoffice(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos);
void cancelar_conversion(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos);

}  // namespace kiv_pdf::convertir
