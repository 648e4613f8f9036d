/*
 * Adds a signature to the library from a picture file or from a drawing. Both ways end in one
 * helper, which has the engine prepare the bytes and then stores the result; they differ in where
 * the bytes come from, the type recorded and what happens to the background. Nothing is stored
 * when reading or preparation fails.
 */
#include "comandos/firmas_imagen.hpp"

#include <cerrno>

#include "kiv_pdf_core/archivo_entero.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::EngineError;
using kiv_pdf_core::imagen::Fondo;

std::expected<firmas::FirmaGuardada, EngineError> preparar_y_guardar(const char* comando,
                                                                     const kiv_pdf_core::engine::Engine& motor,
                                                                     firmas::Biblioteca& biblioteca,
                                                                     const std::string& nombre, const char* tipo,
                                                                     std::vector<std::uint8_t> bytes, Fondo fondo) {
  // `bytes` is moved out through a reference capture, so the task can run only once and must end
  // before this function returns.
  auto preparada = marco::tarea(comando, [&] { return motor.preparar_imagen(std::move(bytes), fondo); });
  if (!preparada) return std::unexpected(std::move(preparada.error()));
  return biblioteca.guardar(nombre, tipo, preparada->png, preparada->ancho, preparada->alto);
}

}  // namespace

std::expected<firmas::FirmaGuardada, EngineError> firmas_importar(const kiv_pdf_core::engine::Engine& motor,
                                                                  firmas::Biblioteca& biblioteca,
                                                                  const std::string& ruta, const std::string& nombre,
                                                                  bool quitar_fondo) {
  // The read is given kTopeImagen as its limit, so a file's size is judged before the engine sees
  // its bytes.
  auto bytes = kiv_pdf_core::leer_archivo_entero(ruta, kiv_pdf_core::kTopeImagen);
  // The size error has to be told apart first, because the next line turns every remaining read
  // failure into NotFound.
  if (!bytes && bytes.error() == EFBIG) return std::unexpected(EngineError(EngineError::Caso::ImagenGrande));
  if (!bytes) return std::unexpected(EngineError(EngineError::Caso::NotFound));
  return preparar_y_guardar("firmas_importar", motor, biblioteca, nombre, "imagen", std::move(*bytes),
                            quitar_fondo ? Fondo::Quitar : Fondo::Conservar);
}

std::expected<firmas::FirmaGuardada, EngineError> firmas_guardar_dibujo(const kiv_pdf_core::engine::Engine& motor,
                                                                        firmas::Biblioteca& biblioteca,
                                                                        const std::string& nombre,
                                                                        std::vector<std::uint8_t> png) {
  // The bytes come from the caller, so there is no file to read and no size limit applied here.
  return preparar_y_guardar("firmas_guardar_dibujo", motor, biblioteca, nombre, "dibujada", std::move(png),
                            Fondo::Conservar);
}

}  // namespace kiv_pdf::comandos
