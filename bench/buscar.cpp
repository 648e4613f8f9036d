// Searches documents of 1,000, 10,000 and 100,000 pages through the engine, each as one flat
// Kids array and as a tree 16 kids wide, for a word no page holds (so every page is loaded and
// searched); prints the median wall-clock time of each search, its time per page,
// and the growth from each size to the next, which stays near 10x when the cost is linear.
// Another list of sizes may be given as the arguments.

#include "kiv_pdf_core/engine.hpp"

#include "fixtures/pdf_builder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace kiv_pdf_core;
using Reloj = std::chrono::steady_clock;

[[noreturn]] void fallar(const std::string& que) {
  std::fprintf(stderr, "kiv_bench_buscar: %s\n", que.c_str());
  std::exit(1);
}

std::vector<unsigned char> documento(std::size_t paginas, std::size_t abanico) {
  pruebas::Arbol a;
  a.paginas = paginas;
  a.abanico = abanico;
  a.nodo = [](std::size_t profundidad, std::size_t) -> std::string {
    return profundidad == 0 ? "/MediaBox [0 0 612 792]" : "";
  };
  a.contenido = "BT /F1 10 Tf 56 700 Td (Pagina de relleno para la busqueda.) Tj ET\n";
  return pruebas::pdf_arbol(a);
}

double buscar_mediana(const engine::Engine& motor, types::DocumentId id, std::size_t rondas) {
  std::vector<double> t;
  for (std::size_t r = 0; r < rondas; ++r) {
    const auto inicio = Reloj::now();
    if (auto hallado = motor.buscar(id, "inexistente"); !hallado) fallar(hallado.error().mensaje());
    t.push_back(std::chrono::duration<double>(Reloj::now() - inicio).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> tamanos = {1000, 10000, 100000};
  if (argc > 1) {
    tamanos.clear();
    for (int i = 1; i < argc; ++i) tamanos.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-buscar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const engine::Engine motor;
  for (const std::size_t abanico : {std::size_t{0}, std::size_t{16}}) {
    double anterior = 0;
    for (const std::size_t n : tamanos) {
      const auto ruta = carpeta / ("d-" + std::to_string(n) + ".pdf");
      const auto bytes = documento(n, abanico);
      std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      const auto abierto = motor.abrir_documento(ruta);
      if (!abierto) fallar(abierto.error().mensaje());
      if (auto info = motor.info_documento(abierto->id); !info) fallar(info.error().mensaje());
      const double t = buscar_mediana(motor, abierto->id, n >= 100000 ? 3 : 7);
      std::printf("%-12s %7zu pages: search %9.1f ms, %6.2f us a page", abanico == 0 ? "flat Kids" : "16-wide tree", n,
                  t * 1e3, t * 1e6 / static_cast<double>(n));
      if (anterior > 0) std::printf(", %.1fx the size before", t / anterior);
      std::printf("\n");
      anterior = t;
      motor.cerrar_documento(abierto->id);
    }
  }
  std::filesystem::remove_all(carpeta);
}
