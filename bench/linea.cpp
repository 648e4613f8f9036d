// Editing one page that draws one long line of n letters (one Tj of six-letter words at 2 pt,
// running far past the page's edge), at n = 10k, 100k, 1M and 10M: reading the page's text
// blocks, then rewriting its one block with its first letter changed, through the engine. Each
// step's time is printed with its time per glyph and the process's peak memory while it ran: all
// grow with the glyphs, never with their square. A step the page's budget cuts says so. Other
// numbers of letters may be given as arguments.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "comun.hpp"
#include "fixtures/pdf_builder.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Reloj = std::chrono::steady_clock;
namespace editar = kiv_pdf_core::editar;
namespace pruebas = kiv_pdf_core::pruebas;
namespace bench = kiv_pdf_core::bench;

std::vector<unsigned char> pdf_linea(std::size_t letras) {
  std::string linea;
  linea.reserve(letras + letras / 6);
  for (std::size_t i = 0; linea.size() < letras; ++i) linea += (i % 7 == 6) ? ' ' : static_cast<char>('a' + i % 26);
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.agregar(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>");
  o.agregar_flujo("/Filter /FlateDecode", pruebas::comprimido_zlib("BT /F1 2 Tf 10 400 Td (" + linea + ") Tj ET"));
  o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return o.escribir("/Root 1 0 R");
}

double ms_desde(Reloj::time_point inicio) {
  return std::chrono::duration<double, std::milli>(Reloj::now() - inicio).count();
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-linea-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  kiv_pdf_core::engine::Engine motor;
  std::printf("%9s %12s %10s %10s %12s %10s %10s\n", "glyphs", "blocks ms", "us/glyph", "peak MiB", "edit ms",
              "us/glyph", "peak MiB");
  std::vector<std::size_t> tamanos{10'000u, 100'000u, 1'000'000u, 10'000'000u};
  if (argc > 1) tamanos.clear();  // or the sizes given, to profile one
  for (int i = 1; i < argc; ++i) tamanos.push_back(std::strtoull(argv[i], nullptr, 10));
  for (const std::size_t n : tamanos) {
    const auto ruta = carpeta / ("linea-" + std::to_string(n) + ".pdf");
    const auto bytes = pdf_linea(n);
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto abierto = motor.abrir_documento(ruta);
    if (!abierto) bench::fallar(abierto.error().mensaje());
    bench::volver_a_contar_pico();
    auto inicio = Reloj::now();
    const auto bloques = motor.bloques_texto(abierto->id, 0);
    const double leidos = ms_desde(inicio);
    const double pico_leidos = bench::pico_propio() / 1024.0;
    if (!bloques || bloques->empty()) {
      std::printf("%9zu %12.1f %10.2f %10.1f  %s%s\n", n, leidos, leidos * 1000 / n, pico_leidos,
                  bloques ? "no block" : "stopped: ", bloques ? "" : bloques.error().mensaje().c_str());
      motor.cerrar_documento(abierto->id);
      continue;
    }
    const auto& b = bloques->front();
    std::string texto = b.texto;
    texto[0] = texto[0] == 'z' ? 'y' : 'z';
    editar::Ediciones e;
    e.bloques.push_back({0,
                         b.indice,
                         b.rect,
                         texto,
                         {editar::Familia::Original, false, false, b.tamano, b.color, b.alineacion, std::nullopt}});
    bench::volver_a_contar_pico();
    inicio = Reloj::now();
    const auto hecho = motor.editar(abierto->id, e, carpeta / "out.pdf");
    const double editado = ms_desde(inicio);
    const double pico_editado = bench::pico_propio() / 1024.0;
    std::printf("%9zu %12.1f %10.2f %10.1f %12.1f %10.2f %10.1f%s%s\n", n, leidos, leidos * 1000 / n, pico_leidos,
                editado, editado * 1000 / n, pico_editado,
                hecho ? "" : "  stopped: ", hecho ? "" : hecho.error().mensaje().c_str());
    std::fflush(stdout);
    motor.cerrar_documento(abierto->id);
  }
  std::filesystem::remove_all(carpeta);
  return 0;
}
