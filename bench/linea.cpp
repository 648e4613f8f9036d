// Editing one page that draws one long line of n letters (one Tj of six-letter words at 2 pt,
// running far past the page's edge), at n = 10k, 100k and 1M: reading the page's text blocks,
// then rewriting its one block with its first letter changed, through the engine. Each step's
// time is printed with its time per glyph: both grow with the glyphs, never with their square.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "fixtures/pdf_builder.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using Reloj = std::chrono::steady_clock;
namespace editar = kiv_pdf_core::editar;
namespace pruebas = kiv_pdf_core::pruebas;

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

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-linea-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  kiv_pdf_core::engine::Engine motor;
  std::printf("%9s %12s %10s %12s %10s\n", "glyphs", "blocks ms", "us/glyph", "edit ms", "us/glyph");
  for (const std::size_t n : {10'000u, 100'000u, 1'000'000u}) {
    const auto ruta = carpeta / ("linea-" + std::to_string(n) + ".pdf");
    const auto bytes = pdf_linea(n);
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto abierto = motor.abrir_documento(ruta);
    if (!abierto) {
      std::fprintf(stderr, "kiv_bench_linea: %s\n", abierto.error().mensaje().c_str());
      return 1;
    }
    auto inicio = Reloj::now();
    const auto bloques = motor.bloques_texto(abierto->id, 0);
    const double leidos = ms_desde(inicio);
    if (!bloques || bloques->empty()) {
      std::fprintf(stderr, "kiv_bench_linea: %s\n", bloques ? "no block" : bloques.error().mensaje().c_str());
      return 1;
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
    inicio = Reloj::now();
    const auto hecho = motor.editar(abierto->id, e, carpeta / "out.pdf");
    const double editado = ms_desde(inicio);
    if (!hecho) {
      std::fprintf(stderr, "kiv_bench_linea: %zu glyphs: %s\n", n, hecho.error().mensaje().c_str());
      return 1;
    }
    std::printf("%9zu %12.1f %10.2f %12.1f %10.2f\n", n, leidos, leidos * 1000 / n, editado, editado * 1000 / n);
    std::fflush(stdout);
    motor.cerrar_documento(abierto->id);
  }
  std::filesystem::remove_all(carpeta);
  return 0;
}
