// A typical edit set on one page of a 600-page manual (one rewritten block, one erasing cover,
// three marks) against drawing that page through the engine at scale 1: page 31 of Debian's
// memman.pdf (texlive-latex-recommended-doc) when it is installed, page 301 of a generated
// document otherwise. The edit writes the whole file straight to its destination, copying the
// objects it left alone. With a path given, the last edited file is kept there, for checking with
// qpdf and pdftotext.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "fixtures/pdf_builder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace {

using Reloj = std::chrono::steady_clock;
namespace editar = kiv_pdf_core::editar;

double mediana(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

editar::EstiloTexto estilo() {
  return {editar::Familia::Original, false, false, 12, {0, 0, 0}, editar::Alineacion::Izquierda, std::nullopt};
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-editar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const std::filesystem::path manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  const bool real = std::filesystem::exists(manual);
  auto ruta = carpeta / "in.pdf";
  if (real) {
    ruta = manual;
  } else {
    const auto bytes = kiv_pdf_core::pruebas::pdf_simple(600);
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::printf("document: %s\n", real ? manual.c_str() : "generated, 600 pages");
  kiv_pdf_core::engine::Engine motor;
  const auto abierto = motor.abrir_documento(ruta);
  if (!abierto) {
    std::fprintf(stderr, "kiv_bench_editar: %s\n", abierto.error().mensaje().c_str());
    return 1;
  }
  const std::uint32_t pagina = real ? 30 : 300;
  const auto bloques = motor.bloques_texto(abierto->id, pagina);
  if (!bloques || bloques->empty()) {
    std::fprintf(stderr, "kiv_bench_editar: no block to rewrite\n");
    return 1;
  }
  const auto& b = bloques->front();
  editar::Ediciones e;
  e.bloques.push_back({pagina, b.indice, b.rect, "Texto nuevo del bloque", estilo()});
  e.tapas.push_back({pagina, {300, 300, 400, 350}, {255, 255, 255}, true});
  const kiv_pdf_core::types::Quad q{b.rect.x0, b.rect.y0, b.rect.x1, b.rect.y0,
                                    b.rect.x0, b.rect.y1, b.rect.x1, b.rect.y1};
  e.marcas.push_back({editar::Marca::Resaltado{{pagina, {q}, {255, 255, 0}, 0.5f}}});
  e.marcas.push_back({editar::Marca::Rectangulo{pagina, {50, 400, 150, 450}, {255, 0, 0}, 2, 1}});
  e.marcas.push_back({editar::Marca::Nota{pagina, 500, 50, "nota", {255, 200, 0}}});

  std::vector<double> edicion, dibujo;
  // Enough rounds for the medians to hold on a loaded machine, where single rounds stray far.
  for (int ronda = 0; ronda < 11; ++ronda) {
    auto inicio = Reloj::now();
    const auto hecho = motor.editar(abierto->id, e, carpeta / "out.pdf");
    edicion.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count());
    if (!hecho) {
      std::fprintf(stderr, "kiv_bench_editar: %s\n", hecho.error().mensaje().c_str());
      return 1;
    }
    // The same page of a document opened anew, so the render cache answers none of them.
    const auto otro = motor.abrir_documento(ruta);
    if (!otro) return 1;
    inicio = Reloj::now();
    const auto pintada = motor.renderizar_pagina(otro->id, pagina, 1.0f);
    dibujo.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count());
    if (!pintada) {
      std::fprintf(stderr, "kiv_bench_editar: %s\n", pintada.error().mensaje().c_str());
      return 1;
    }
    motor.cerrar_documento(otro->id);
  }
  const double me = mediana(edicion), md = mediana(dibujo);
  std::printf("edit of one page (block, erasing cover, three marks), whole save: median %.2f ms\n", me);
  std::printf("drawing one page at scale 1: median %.2f ms\n", md);
  std::printf("rounds: %zu; edit %.2f..%.2f ms, drawing %.2f..%.2f ms\n", edicion.size(), std::ranges::min(edicion),
              std::ranges::max(edicion), std::ranges::min(dibujo), std::ranges::max(dibujo));
  std::printf("ratio: %.2f\n", me / md);
  if (argc > 1)
    std::filesystem::copy_file(carpeta / "out.pdf", argv[1], std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(carpeta);
  return 0;
}
