// Searches documents of 1,000, 10,000 and 100,000 pages through the engine, each as one flat
// Kids array, as a tree 16 kids wide, and as two trees that are not regrouped (a flat Kids with
// one page written in it; nodes of 1,000 kids whose first counts one page fewer than it holds),
// for a word no page holds (so every page is loaded and searched); prints the median wall-clock
// time of each search, its time per page, and the growth from each size to the next, which stays
// near 10x when the cost is linear. Another list of sizes may be given as the arguments.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "comun.hpp"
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
using bench::fallar;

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

// The trees the regrouping leaves as they are: `escrita` a flat Kids with its middle page written
// in it, else nodes of 1,000 pages under the root whose first counts 999 (its last page is never
// shown, as MuPDF's walk skips the node by its count).
std::vector<unsigned char> no_reagrupable(std::size_t paginas, bool escrita) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  const int raiz = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int contenido = o.agregar_flujo("", "BT /F1 10 Tf 56 700 Td (Pagina de relleno para la busqueda.) Tj ET\n");
  const std::string pagina = "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                             std::to_string(fuente) + " 0 R >> >> /Contents " + std::to_string(contenido) + " 0 R >>";
  const auto ref = [](int n) { return std::to_string(n) + " 0 R "; };
  if (escrita) {
    std::string kids;
    for (std::size_t i = 0; i < paginas; ++i) kids += i == paginas / 2 ? pagina + " " : ref(o.agregar(pagina));
    o.definir(raiz, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas) + " >>");
    return o.escribir("/Root 1 0 R");
  }
  std::string nodos;
  for (std::size_t desde = 0; desde < paginas; desde += 1000) {
    const std::size_t aqui = std::min<std::size_t>(1000, paginas - desde);
    std::string kids;
    for (std::size_t i = 0; i < aqui + (desde == 0 ? 1 : 0); ++i) kids += ref(o.agregar(pagina));
    nodos += ref(o.agregar("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(aqui) + " >>"));
  }
  o.definir(raiz, "<< /Type /Pages /Kids [" + nodos + "] /Count " + std::to_string(paginas) + " >>");
  return o.escribir("/Root 1 0 R");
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
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  std::vector<std::size_t> tamanos = {1000, 10000, 100000};
  if (argc > 1) {
    tamanos.clear();
    for (int i = 1; i < argc; ++i) tamanos.push_back(std::strtoul(argv[i], nullptr, 10));
  }
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-buscar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const engine::Engine motor;
  const char* nombres[] = {"flat Kids", "16-wide tree", "flat, 1 written", "1000s, 1 miscount"};
  for (int forma = 0; forma < 4; ++forma) {
    double anterior = 0;
    for (const std::size_t n : tamanos) {
      const auto ruta = carpeta / ("d-" + std::to_string(n) + ".pdf");
      const auto bytes = forma < 2 ? documento(n, forma == 0 ? 0 : 16) : no_reagrupable(n, forma == 2);
      std::ofstream(ruta, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      const auto abierto = motor.abrir_documento(ruta);
      if (!abierto) fallar(abierto.error().mensaje());
      if (auto info = motor.info_documento(abierto->id); !info) fallar(info.error().mensaje());
      const double t = buscar_mediana(motor, abierto->id, n >= 100000 ? 3 : 7);
      std::printf("%-17s %7zu pages: search %9.1f ms, %6.2f us a page", nombres[forma], n, t * 1e3,
                  t * 1e6 / static_cast<double>(n));
      if (anterior > 0) std::printf(", %.1fx the size before", t / anterior);
      std::printf("\n");
      anterior = t;
      motor.cerrar_documento(abierto->id);
    }
  }
  std::filesystem::remove_all(carpeta);
}
