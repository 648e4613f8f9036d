// Stamps initials on every page of a generated 600-page document through the engine, file
// written, against qpdf doing the same job on the same file: one shared picture drawn by a
// content stream appended to every page, the file rewritten:
//   qpdf in.pdf --overlay stamp.pdf --repeat=1 -- out.pdf
// stamp.pdf is one page that draws the same picture at the same place. A plain rewrite
// (qpdf in.pdf out.pdf) is printed as the floor that leaves the stamping uncounted.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/mupdf.hpp"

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
using bench::escribir;
using bench::fallar;

constexpr int kRondas = 7;
constexpr int kPaginas = 600;

std::vector<unsigned char> documento(int paginas) {
  pruebas::ConstructorPdf pdf;
  for (int p = 0; p < paginas; ++p) {
    pruebas::Pagina pagina;
    for (int linea = 0; linea < 40; ++linea)
      pagina.textos.push_back({56, 760.0 - linea * 17.0,
                               "pagina " + std::to_string(p + 1) + ", linea " + std::to_string(linea + 1) +
                                   ": el presente contrato se celebra entre las partes que abajo firman.",
                               10});
    pdf.pagina(pagina);
  }
  return pdf.bytes();
}

// Initials as the signature library keeps them: a PNG of dark strokes on white.
std::vector<std::uint8_t> iniciales() {
  fz_context* ctx = mupdf::contexto();
  const int w = 240, h = 96;
  auto pix =
      mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), w, h, static_cast<fz_separations*>(nullptr), 0);
  if (!pix) fallar(pix.error().mensaje);
  unsigned char* s = fz_pixmap_samples(ctx, pix->get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = s + y * fz_pixmap_stride(ctx, pix->get()) + x * 3;
      const bool trazo = (x + 2 * y) % 37 < 4 || (3 * x - y) % 53 < 3;
      p[0] = p[1] = p[2] = trazo ? 20 : 255;
    }
  std::vector<unsigned char> png;
  if (!mupdf::escribir_png(pix->get(), png)) fallar("png");
  return png;
}

template <class F>
double mediana(F&& obra) {
  std::vector<double> t;
  for (int i = 0; i < kRondas; ++i) {
    const auto inicio = Reloj::now();
    obra();
    t.push_back(std::chrono::duration<double>(Reloj::now() - inicio).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void qpdf(const std::string& argumentos) {
  if (std::system(("qpdf " + argumentos + " >/dev/null 2>&1").c_str()) != 0) fallar("qpdf falló: " + argumentos);
}

}  // namespace

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-estampar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const auto grande = escribir(carpeta / "in.pdf", documento(kPaginas));
  const auto vacia = escribir(carpeta / "vacia.pdf", documento(1));
  const auto sello = carpeta / "stamp.pdf";
  const auto salida = carpeta / "out.pdf";
  const auto comillas = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };

  const engine::Engine motor;
  const auto abrir = [&](const std::filesystem::path& p) {
    auto abierto = motor.abrir_documento(p);
    if (!abierto) fallar(abierto.error().mensaje());
    return abierto->id;
  };
  const auto png = iniciales();
  const types::RectPt donde{440, 730, 560, 778};
  std::vector<types::EstampaPdf> estampas;
  for (std::uint32_t p = 0; p < kPaginas; ++p) estampas.push_back({.rect = donde, .imagen = 0, .pagina = p});

  // The overlay page is the same picture at the same place on a page of the same size.
  const auto id_vacia = abrir(vacia);
  if (auto r = motor.estampar(id_vacia, {png}, {{.rect = donde}}, {}, sello); !r) fallar(r.error().mensaje());

  const auto id = abrir(grande);
  const double nuestro = mediana([&] {
    if (auto r = motor.estampar(id, {png}, estampas, {}, salida); !r) fallar(r.error().mensaje());
  });
  // The file is what it should be: valid, and the one picture drawn on every page.
  qpdf("--check " + comillas(salida));
  if (std::system(
          ("test \"$(pdfimages -list " + comillas(salida) + " | tail -n +3 | wc -l)\" = " + std::to_string(kPaginas))
              .c_str()) != 0)
    fallar("el archivo estampado no dibuja la imagen en cada página");
  const double superpuesto =
      mediana([&] { qpdf(comillas(grande) + " --overlay " + comillas(sello) + " --repeat=1 -- " + comillas(salida)); });
  const double copia = mediana([&] { qpdf(comillas(grande) + " " + comillas(salida)); });

  std::printf("mediana de %d rondas, %d páginas\n", kRondas, kPaginas);
  std::printf("motor (estampar)      %8.2f ms   %6.3f ms/página\n", nuestro * 1e3, nuestro * 1e3 / kPaginas);
  std::printf("qpdf --overlay        %8.2f ms   %6.3f ms/página   razón %.2f\n", superpuesto * 1e3,
              superpuesto * 1e3 / kPaginas, nuestro / superpuesto);
  std::printf("qpdf in out (suelo)   %8.2f ms   %6.3f ms/página   razón %.2f\n", copia * 1e3, copia * 1e3 / kPaginas,
              nuestro / copia);
  std::filesystem::remove_all(carpeta);
  return 0;
}
