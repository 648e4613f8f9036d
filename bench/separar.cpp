// Splits the first 2,000 pages of a source into one part a page, as the split command does (one
// composition a part, the source opened once for all), from sources of 2,000 and of 20,000 pages:
// a part's cost should be the same whatever the length of the source it comes from. The sources
// hold their pages as producers of long files do, in a tree of 250 pages a node under a root
// that passes the font and the page size down, each page linking to the next; the 20,000 pages
// once more all under the root. Prints the whole split's time and its time a part, on the clock
// and in processor time (the files' wait for the disk aside).

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "comun.hpp"
#include "division.hpp"
#include "fixtures/pdf_builder.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace kiv_pdf_core;

constexpr std::uint32_t kPartes = 2000;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// `paginas` pages in nodes of `por_nodo` pages under the root (all directly under it when 0).
std::vector<unsigned char> fuente(int paginas, int por_nodo) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), raiz = o.reservar();
  const int letra = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::vector<int> hojas(static_cast<std::size_t>(paginas));
  for (int& h : hojas) h = o.reservar();
  const int nodos = por_nodo == 0 ? 0 : (paginas + por_nodo - 1) / por_nodo;
  std::vector<int> padres(static_cast<std::size_t>(nodos));
  for (int& n : padres) n = o.reservar();
  for (int p = 0; p < paginas; ++p) {
    const int padre = por_nodo == 0 ? raiz : padres[static_cast<std::size_t>(p / por_nodo)];
    const int contenido =
        o.agregar_flujo("", "BT /F1 12 Tf 72 700 Td (pagina " + std::to_string(p + 1) + " de la fuente) Tj ET");
    const int enlace = o.agregar("<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Dest [" +
                                 ref(hojas[static_cast<std::size_t>((p + 1) % paginas)]) + " /Fit] >>");
    o.definir(hojas[static_cast<std::size_t>(p)], "<< /Type /Page /Parent " + ref(padre) + " /Contents " +
                                                      ref(contenido) + " /Annots [" + ref(enlace) + "] >>");
  }
  const auto hijos = [&](const std::vector<int>& de, std::size_t desde, std::size_t hasta) {
    std::string k;
    for (std::size_t i = desde; i < hasta; ++i) k += ref(de[i]) + " ";
    return k;
  };
  for (int n = 0; n < nodos; ++n) {
    const std::size_t desde = static_cast<std::size_t>(n * por_nodo);
    const std::size_t hasta = std::min(hojas.size(), desde + static_cast<std::size_t>(por_nodo));
    o.definir(padres[static_cast<std::size_t>(n)], "<< /Type /Pages /Parent " + ref(raiz) + " /Kids [" +
                                                       hijos(hojas, desde, hasta) + "] /Count " +
                                                       std::to_string(hasta - desde) + " >>");
  }
  o.definir(raiz, "<< /Type /Pages /Kids [" +
                      (nodos == 0 ? hijos(hojas, 0, hojas.size()) : hijos(padres, 0, padres.size())) + "] /Count " +
                      std::to_string(paginas) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(letra) +
                      " >> >> >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(raiz) + " >>");
  return o.escribir("/Root " + ref(catalogo));
}

void caso(const engine::Engine& motor, const char* nombre, const std::filesystem::path& archivo,
          const std::filesystem::path& partes) {
  auto abierto = motor.abrir_documento(archivo);
  if (!abierto) bench::fallar(abierto.error().mensaje());
  std::filesystem::remove_all(partes);
  std::filesystem::create_directories(partes);
  ::sync();
  const std::clock_t cpu = std::clock();
  const double s =
      bench::segundos([&] { bench::dividir(motor, abierto->id, bench::en_partes(abierto->id, kPartes, 1), partes); });
  const double procesador = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  std::printf("%-40s %7.2f s (procesador %6.2f s)   %5.2f ms por parte (procesador %5.2f ms)\n", nombre, s, procesador,
              s * 1e3 / kPartes, procesador * 1e3 / kPartes);
  std::fflush(stdout);
  motor.cerrar_documento(abierto->id);
  std::filesystem::remove_all(partes);
}

}  // namespace

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-separar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const engine::Engine motor;
  std::printf("%u partes de una página cada una\n", kPartes);
  caso(motor, "de 2.000 páginas, nodos de 250", bench::escribir(carpeta / "2000.pdf", fuente(2000, 250)),
       carpeta / "partes");
  caso(motor, "de 20.000 páginas, nodos de 250", bench::escribir(carpeta / "20000.pdf", fuente(20000, 250)),
       carpeta / "partes");
  caso(motor, "de 20.000 páginas, todas bajo la raíz", bench::escribir(carpeta / "plana.pdf", fuente(20000, 0)),
       carpeta / "partes");
  std::filesystem::remove_all(carpeta);
  return 0;
}
