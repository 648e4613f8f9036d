// The conversions against the outside tools that do the same work, on a real manual when Debian's
// texlive-latex-recommended-doc is installed (memman.pdf), else on the first argument, else on 40
// pages made here with 50 lines of text each: its first 40 pages to PNG at 150 dpi against
// `pdftoppm -png -r 150` and `mutool draw -r 150`, to JPEG (quality 90) against
// `pdftoppm -jpeg -jpegopt quality=90 -r 150`, the whole text against `pdftotext` and
// `mutool draw -F txt`, and an office document (the second argument, or a .docx made with
// python-docx) through the LibreOffice route against bare `soffice --headless --convert-to pdf`
// with a warmed profile of its own. Each pair runs interleaved, round by round, so that both see
// the same load; prints the median wall-clock time of each and the ratio, each case as it finishes.
// Then TIFFs of 200, 2,000 and 20,000 small pages to PDF, with the growth from each size to the
// next (near 10x when the cost is linear), against `mutool convert` at 200 pages (it walks the
// IFD chain afresh for each page); `--solo-tiff` runs only these.

#include "kiv_pdf_core/convertir/convertir.hpp"
#include "arranque/asignador.hpp"
#include "convertir/libreoffice.hpp"

#include "comun.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;
using kiv_pdf_core::bench::fallar;

template <class F>
double medir(F&& obra) {
  const auto inicio = Reloj::now();
  obra();
  return std::chrono::duration<double>(Reloj::now() - inicio).count();
}

// The medians of `rondas` timed runs of each, alternated, after one untimed run of each that warms
// caches and profiles.
template <class F, class G>
std::pair<double, double> par(int rondas, F&& nuestra, G&& otra) {
  nuestra();
  otra();
  std::vector<double> a, b;
  for (int i = 0; i < rondas; ++i) {
    a.push_back(medir(nuestra));
    b.push_back(medir(otra));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a.at(a.size() / 2), b.at(b.size() / 2)};
}

// The median of `rondas` timed runs after one untimed run that warms caches and profiles.
template <class F>
double mediana(int rondas, F&& obra) {
  obra();
  std::vector<double> t;
  for (int i = 0; i < rondas; ++i) t.push_back(medir(obra));
  std::sort(t.begin(), t.end());
  return t.at(t.size() / 2);
}

// A program run with its output on /dev/null, as the route runs LibreOffice.
void correr(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", 1, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ) != 0)
    fallar("no se pudo correr " + args[0]);
  posix_spawn_file_actions_destroy(&acciones);
  int estado = 0;
  waitpid(pid, &estado, 0);
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) fallar(args[0] + " falló");
}

std::vector<std::uint8_t> leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<std::uint8_t> cuarenta_paginas() {
  kiv_pdf_core::pruebas::ConstructorPdf pdf;
  for (int p = 0; p < 40; ++p) {
    kiv_pdf_core::pruebas::Pagina pagina;
    for (int l = 0; l < 50; ++l)
      pagina.textos.push_back(
          {56, 760.0 - l * 14,
           "Las partes declaran conocer y aceptar las condiciones generales " + std::to_string(p * 50 + l), 10});
    pdf.pagina(pagina);
  }
  const auto b = pdf.bytes();
  return {b.begin(), b.end()};
}

void linea(const char* que, double nuestro, double otro, const char* otro_nombre, double meta) {
  std::printf("%-28s %8.3f s   %-34s %8.3f s   %.2fx (goal <= %.2fx)\n", que, nuestro, otro_nombre, otro,
              nuestro / otro, meta);
  std::fflush(stdout);
}

// TIFFs of 200, 2,000 and 20,000 pages to PDF, each page decoded, redrawn and added on its own.
void tiffs(const fs::path& carpeta) {
  namespace nucleo = kiv_pdf_core::convertir;
  const nucleo::Progreso seguir = [](std::uint32_t, std::uint32_t) { return true; };
  double anterior = 0;
  for (const std::uint16_t n : {200, 2000, 20000}) {
    const fs::path tiff = carpeta / ("p-" + std::to_string(n) + ".tif");
    const auto b = kiv_pdf_core::pruebas::tiff(std::vector<std::pair<std::uint16_t, std::uint16_t>>(n, {64, 48}));
    std::ofstream(tiff, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    const auto nuestra = [&] {
      if (!nucleo::imagenes_a_pdf({tiff}, carpeta / "tiff.pdf", seguir)) fallar("imagenes_a_pdf");
    };
    const int rondas = n >= 20000 ? 1 : 3;
    const std::string que = "TIFF of " + std::to_string(n) + " pages to PDF";
    double t = 0;
    if (n <= 200) {
      const auto [nuestro, mutool_tiff] = par(rondas, nuestra, [&] {
        correr({"mutool", "convert", "-o", (carpeta / "mu-tiff.pdf").string(), tiff.string()});
      });
      linea(que.c_str(), nuestro, mutool_tiff, "mutool convert", 1.1);
      t = nuestro;
    } else {
      t = mediana(rondas, nuestra);
      std::printf("%-28s %8.3f s   (mutool convert not run: it walks the IFD chain for each page)\n", que.c_str(), t);
    }
    if (anterior > 0) std::printf("  %.1fx the size before\n", t / anterior);
    anterior = t;
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  namespace nucleo = kiv_pdf_core::convertir;
  const fs::path carpeta = fs::temp_directory_path() / ("kiv-bench-convertir-" + std::to_string(::getpid()));
  fs::create_directories(carpeta);
  if (argc > 1 && std::string(argv[1]) == "--solo-tiff") {
    tiffs(carpeta);
    fs::remove_all(carpeta);
    return 0;
  }
  const fs::path pdf = carpeta / "entrada.pdf";
  const fs::path manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  if (argc > 1) {
    fs::copy_file(argv[1], pdf);
  } else if (fs::exists(manual)) {
    fs::copy_file(manual, pdf);
  } else {
    const auto b = cuarenta_paginas();
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::printf("input: %s\n", argc > 1 ? argv[1] : fs::exists(manual) ? manual.c_str() : "40 generated pages");
  kiv_pdf_core::types::DatosDocumento datos;
  datos.bytes = kiv_pdf_core::types::BytesCompartidos(leer(pdf));
  const nucleo::Progreso seguir = [](std::uint32_t, std::uint32_t) { return true; };
  std::uint32_t total = 0;
  {
    auto doc = nucleo::abrir_desde_bytes(datos);
    if (!doc) fallar("abrir_desde_bytes");
    total = nucleo::contar_paginas(&(*doc)->super).value_or(0);
  }
  const std::uint32_t paginas = std::min<std::uint32_t>(total, 40);
  const std::string ultima = std::to_string(paginas);

  nucleo::OpcionesImagenes opciones;
  opciones.ppp = 150;
  opciones.carpeta = carpeta / "kiv";
  opciones.base = {"p"};
  for (std::uint32_t p = 0; p < paginas; ++p) opciones.paginas.push_back(p);
  fs::create_directories(opciones.carpeta);
  const auto imagenes = [&](nucleo::FormatoImagen formato) {
    opciones.formato = formato;
    if (!nucleo::pdf_a_imagenes(datos, opciones, seguir)) fallar("pdf_a_imagenes");
  };
  std::printf("%u pages\n", paginas);
  const auto [png, pdftoppm] = par(
      3, [&] { imagenes(nucleo::FormatoImagen::Png); },
      [&] {
        correr({"pdftoppm", "-png", "-r", "150", "-f", "1", "-l", ultima, pdf.string(), (carpeta / "ppm").string()});
      });
  linea("pages to PNG, 150 dpi", png, pdftoppm, "pdftoppm -png -r 150", 0.35);
  const auto [png2, mutool] = par(
      3, [&] { imagenes(nucleo::FormatoImagen::Png); },
      [&] {
        correr(
            {"mutool", "draw", "-q", "-r", "150", "-o", (carpeta / "mu-%d.png").string(), pdf.string(), "1-" + ultima});
      });
  linea("pages to PNG, 150 dpi", png2, mutool, "mutool draw -r 150", 1.1);
  const auto [jpeg, pdftoppm_jpeg] = par(
      5, [&] { imagenes(nucleo::FormatoImagen::Jpg); },
      [&] {
        correr({"pdftoppm", "-jpeg", "-jpegopt", "quality=90", "-r", "150", "-f", "1", "-l", ultima, pdf.string(),
                (carpeta / "ppm").string()});
      });
  linea("pages to JPEG, 150 dpi, q90", jpeg, pdftoppm_jpeg, "pdftoppm -jpeg q90 -r 150", 1.0);

  std::printf("%u pages\n", total);
  const auto texto_nuestro = [&] {
    if (!nucleo::pdf_a_texto(datos, carpeta / "kiv.txt", seguir)) fallar("pdf_a_texto");
  };
  const auto [texto, pdftotext] = par(5, texto_nuestro, [&] {
    correr({"pdftotext", pdf.string(), (carpeta / "poppler.txt").string()});
  });
  linea("text", texto, pdftotext, "pdftotext", 0.30);
  const auto [texto2, mutool_txt] = par(5, texto_nuestro, [&] {
    correr({"mutool", "draw", "-q", "-F", "txt", "-o", (carpeta / "mu.txt").string(), pdf.string()});
  });
  linea("text", texto2, mutool_txt, "mutool draw -F txt", 1.1);
  tiffs(carpeta);

  const auto soffice = kiv_pdf::convertir::buscar_soffice();
  if (!soffice) {
    std::printf("office document: no LibreOffice\n");
  } else {
    fs::path docx = carpeta / "oficina.docx";
    if (argc > 2) {
      fs::copy_file(argv[2], docx);
    } else {
      const std::string guion =
          "import docx,sys\nd=docx.Document()\nfor i in range(120): d.add_paragraph('Parrafo %d de la carta de prueba "
          "con algo de texto.' % i)\nd.save(sys.argv[1])\n";
      std::ofstream(carpeta / "hacer_docx.py") << guion;
      correr({"/usr/bin/python3", (carpeta / "hacer_docx.py").string(), docx.string()});
    }
    const std::atomic<bool> nunca(false);
    const double ruta = mediana(3, [&] {
      if (!kiv_pdf::convertir::convertir_con_libreoffice(soffice->programa, carpeta / "perfil-kiv", docx,
                                                         carpeta / "kiv.pdf", kiv_pdf::convertir::kLimiteLibreOffice,
                                                         nunca))
        fallar("convertir_con_libreoffice");
    });
    const std::string perfil = kiv_pdf::convertir::direccion_perfil(carpeta / "perfil-solo");
    const double solo = mediana(3, [&] {
      correr({soffice->programa.string(), "--headless", "-env:UserInstallation=" + perfil, "--convert-to", "pdf",
              "--outdir", (carpeta / "solo").string(), docx.string()});
    });
    linea("office document to PDF", ruta, solo, "soffice --headless --convert-to pdf", 1.1);
  }
  std::error_code ignorado;
  fs::remove_all(carpeta, ignorado);
  return 0;
}
