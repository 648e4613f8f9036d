// A PDF from bytes through the engine's writers, as the commands reach them: its first page
// composed with a quarter turn, stamped with a text and edited under a cover that erases, each
// written to a file of its own. The whole saves, grafts and content rewrites meet the file's
// graph here (deep outlines, long reference chains, lengths that cannot be).

#include "objetivos.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/engine.hpp"

namespace kiv_pdf::fuzz {

namespace {

namespace fs = std::filesystem;
namespace core = kiv_pdf_core;

// One folder for the process, removed as it ends.
struct Carpeta {
  fs::path ruta;
  Carpeta() {
    std::string plantilla = (fs::temp_directory_path() / "kiv-fuzz-XXXXXX").string();
    if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
    ruta = plantilla;
  }
  ~Carpeta() {
    std::error_code e;
    fs::remove_all(ruta, e);
  }
};

}  // namespace

void operaciones(Entrada bytes) {
  static const core::engine::Engine motor;
  static const Carpeta carpeta;
  const fs::path entrada = carpeta.ruta / "entrada.pdf";
  std::ofstream(entrada, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto abierto = motor.abrir_documento(entrada);
  if (!abierto) return;
  const auto id = abierto->id;
  (void)motor.componer({{id, 0, 90}}, carpeta.ruta / "compuesto.pdf");
  (void)motor.estampar(id, {}, {}, {{.pagina = 0, .x = 72, .y = 72, .tamano = 10, .texto = "1 de enero"}},
                       carpeta.ruta / "estampado.pdf");
  core::editar::Ediciones ediciones;
  ediciones.tapas.push_back({.pagina = 0, .rect = {0, 0, 300, 300}, .color = {0, 0, 0}, .borrar = true});
  (void)motor.editar(id, std::move(ediciones), carpeta.ruta / "editado.pdf");
  motor.cerrar_documento(id);
}

}  // namespace kiv_pdf::fuzz
