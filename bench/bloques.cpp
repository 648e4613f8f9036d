// The text blocks of a page whose resources reach the same three forms by 256^3 paths, with a
// font no search finds by name, read through the engine: the font search must visit each form
// once, so the answer comes in well under a second.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "fixtures/pdf_builder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  using Reloj = std::chrono::steady_clock;
  const auto bytes = kiv_pdf_core::pruebas::pdf_formas_compartidas();
  const auto ruta =
      std::filesystem::temp_directory_path() / ("kiv-bench-bloques-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  kiv_pdf_core::engine::Engine motor;
  const auto abierto = motor.abrir_documento(ruta);
  if (!abierto) {
    std::fprintf(stderr, "kiv_bench_bloques: %s\n", abierto.error().mensaje().c_str());
    return 1;
  }
  std::vector<double> tiempos;
  for (int ronda = 0; ronda < 7; ++ronda) {
    const auto inicio = Reloj::now();
    const auto bloques = motor.bloques_texto(abierto->id, 0);
    tiempos.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count());
    if (!bloques || bloques->size() != 1) {
      std::fprintf(stderr, "kiv_bench_bloques: unexpected answer\n");
      return 1;
    }
  }
  std::ranges::sort(tiempos);
  std::printf("bloques_texto over 256^3 paths to shared forms: median %.2f ms (min %.2f, max %.2f)\n",
              tiempos[tiempos.size() / 2], tiempos.front(), tiempos.back());
  std::filesystem::remove(ruta);
  return 0;
}
