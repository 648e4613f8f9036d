// How the cost of shapes that once grew much faster than their size grows now, each at three sizes:
// the text export of a flat tree of trivial pages, a composition of many entries repeating a
// 3-page document, and the composition of a page tree whose Kids list one page many times. Prints
// each time and the time per thousand pages; linear growth keeps the last column flat.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/convertir/convertir.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "comun.hpp"
#include "fixtures/pdf_builder.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace kiv_pdf_core;
using Reloj = std::chrono::steady_clock;
using bench::escribir;
using bench::fallar;
using bench::segundos;

void linea(const char* caso, std::size_t n, double s) {
  std::printf("%-34s %7zu   %9.3f s   %8.2f ms / 1000\n", caso, n, s, s * 1e6 / static_cast<double>(n));
  std::fflush(stdout);
}

// One page object listed `veces` times in the root's Kids.
std::vector<unsigned char> kids_repetidos(std::size_t veces) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  const int contenido = o.agregar_flujo("", "BT /F1 12 Tf 72 700 Td (una) Tj ET");
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  kids.reserve(veces * 8);
  for (std::size_t i = 0; i < veces; ++i) kids += std::to_string(pagina) + " 0 R ";
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(veces) + " >>");
  o.definir(pagina, "<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(contenido) + " 0 R /Resources << /Font << /F1 " + std::to_string(fuente) +
                        " 0 R >> >> >>");
  return o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
}

}  // namespace

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-crecimiento-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const engine::Engine motor;
  const auto abrir = [&](const std::filesystem::path& p) {
    auto abierto = motor.abrir_documento(p);
    if (!abierto) fallar(abierto.error().mensaje());
    if (auto info = motor.info_documento(abierto->id); !info) fallar(info.error().mensaje());
    return abierto->id;
  };
  const auto salida = carpeta / "salida.pdf";

  for (const std::size_t n : {10'000, 20'000, 40'000}) {
    const auto ruta = escribir(carpeta / "planas.pdf",
                               pruebas::pdf_arbol({.paginas = n, .contenido = "BT /F1 12 Tf 72 700 Td (p) Tj ET"}));
    const auto id = abrir(ruta);
    auto datos = motor.datos_documento(id);
    if (!datos) fallar(datos.error().mensaje());
    linea("texto de páginas triviales", n, segundos([&] {
            if (auto r = convertir::pdf_a_texto(*datos, carpeta / "salida.txt",
                                                [](std::uint32_t, std::uint32_t) { return true; });
                !r)
              fallar(r.error().mensaje());
          }));
    (void)motor.cerrar_documento(id);
  }

  const auto tres = escribir(carpeta / "tres.pdf", pruebas::pdf_simple(3));
  const auto id_tres = abrir(tres);
  for (const std::size_t n : {12'500, 25'000, 50'000}) {
    std::vector<types::PaginaRef> refs;
    for (std::size_t i = 0; i < n; ++i) refs.push_back({id_tres, static_cast<std::uint32_t>(i % 3), 0});
    linea("componer entradas de 3 páginas", n, segundos([&] {
            if (auto r = motor.componer(refs, salida); !r) fallar(r.error().mensaje());
          }));
  }

  for (const std::size_t n : {10'000, 20'000, 40'000}) {
    const auto id = abrir(escribir(carpeta / "kids.pdf", kids_repetidos(n)));
    std::vector<types::PaginaRef> refs;
    for (std::size_t i = 0; i < n; ++i) refs.push_back({id, static_cast<std::uint32_t>(i), 0});
    linea("componer Kids que repiten una página", n, segundos([&] {
            if (auto r = motor.componer(refs, salida); !r) fallar(r.error().mensaje());
          }));
    (void)motor.cerrar_documento(id);
  }
  std::filesystem::remove_all(carpeta);
  return 0;
}
