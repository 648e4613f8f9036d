// Opens and describes generated documents through the engine (`abrir_documento` and
// `info_documento`, as the page asks) and directly through MuPDF (open from the bytes, count the
// pages, load and bound each one), and runs `mutool info` (which also lists every page's fonts and
// images) and `mutool pages` (the matching job: every page's boxes) on them when mutool is installed; prints
// the median time of each and the ratios, in processor time (the process's, whose other threads
// wait while the engine works; the child's for mutool) and in wall-clock time, which a busy
// machine stretches most where threads hand work to each other. Then a document of 100,000 pages in one Kids array:
// its open and description, a render of its first and of its last page, and a search of all its
// pages (another count of pages as the first argument). Last, a file of 50 MB (one page drawing
// an image of random samples): its open and description against `mutool info`, and the peak
// resident memory of a process that only opens it, against the file's size.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "comun.hpp"
#include "fixtures/pdf_builder.hpp"
#include "hilo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace kiv_pdf_core;
using Reloj = std::chrono::steady_clock;
using bench::fallar;
using bench::Hilo;

constexpr int kRondas = 15;

double cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Tiempo {
  double pared, cpu;
};

template <class F>
double medir(F&& obra) {
  const auto inicio = Reloj::now();
  obra();
  return std::chrono::duration<double>(Reloj::now() - inicio).count();
}

template <class F>
Tiempo medir_ambos(F&& obra) {
  const double c = cpu();
  const double pared = medir(obra);
  return {pared, cpu() - c};
}

double mediana(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t.at(t.size() / 2);
}

const std::string kTexto = [] {
  std::string s;
  for (int linea = 0; linea < 50; ++linea)
    s += "BT /F1 10 Tf 56 " + std::to_string(760 - linea * 14) +
         " Td (Las partes declaran conocer y aceptar las condiciones generales anexas.) Tj ET\n";
  return s;
}();

// 1,000 pages in a tree six kids wide (four levels): the box and the rotation inherited from the
// root or from the nodes below it, some pages with boxes and rotations of their own.
std::vector<unsigned char> mil_paginas() {
  pruebas::Arbol a;
  a.paginas = 1000;
  a.abanico = 6;
  a.contenido = kTexto;
  a.nodo = [](std::size_t profundidad, std::size_t primera) -> std::string {
    if (profundidad == 0) return "/MediaBox [0 0 612 792] /Rotate 90";
    if (profundidad == 2 && primera % 2 == 0) return "/CropBox [20 20 500 700] /Rotate -90";
    return "";
  };
  a.pagina = [](std::size_t i) -> std::string {
    std::string e;
    if (i % 7 == 0) e += "/MediaBox [0 0 420 595] ";
    if (i % 5 == 0) e += "/Rotate 180 ";
    return e;
  };
  return pruebas::pdf_arbol(a);
}

// A document shaped like a real one: fonts and graphic states in each page's resources, a
// deep tree, an outline, then rewritten by qpdf with a cross-reference stream and object streams.
std::vector<unsigned char> como_real(const std::filesystem::path& carpeta) {
  pruebas::Arbol a;
  a.paginas = 615;
  a.abanico = 4;
  a.contenido = kTexto;
  a.nodo = [](std::size_t profundidad, std::size_t) -> std::string {
    return profundidad == 0 ? "/MediaBox [0 0 595 842]" : "";
  };
  a.pagina = [](std::size_t i) {
    return "/Resources << /Font << /F1 3 0 R >> /ExtGState << /G0 << /Type /ExtGState /CA 0.5 /BM /Multiply >> >> "
           "/ProcSet [/PDF /Text] >> /CropBox [10 10 585 832] /Annots [<< /Type /Annot /Subtype /Link /Rect [50 50 90 "
           "70] /Dest [" +
           std::to_string((i + 1) % 615) + " /Fit] >>]";
  };
  std::string indice = "null";
  for (int c = 60; c-- > 0;)
    indice = "<< /Title (Capitulo " + std::to_string(c + 1) + ") /Dest [" + std::to_string(c * 10) + " /Fit] /Next " +
             indice + " >>";
  a.catalogo = "/Outlines << /Type /Outlines /First " + indice + " >>";
  const auto plano = pruebas::pdf_arbol(a);
  const auto entrada = carpeta / "real-entrada.pdf", salida = carpeta / "real.pdf";
  std::ofstream(entrada, std::ios::binary)
      .write(reinterpret_cast<const char*>(plano.data()), static_cast<std::streamsize>(plano.size()));
  const std::string orden =
      "qpdf --object-streams=generate '" + entrada.string() + "' '" + salida.string() + "' 2>/dev/null";
  const int r = std::system(orden.c_str());
  if (r != 0 && WEXITSTATUS(r) != 3) return plano;  // without qpdf, the classic file
  std::ifstream f(salida, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::vector<unsigned char> plano(std::size_t paginas) {
  pruebas::Arbol a;
  a.paginas = paginas;
  a.contenido = kTexto;
  a.nodo = [](std::size_t, std::size_t) -> std::string { return "/MediaBox [0 0 612 792]"; };
  return pruebas::pdf_arbol(a);
}

std::filesystem::path escribir(const std::filesystem::path& carpeta, const std::string& nombre,
                               const std::vector<unsigned char>& bytes) {
  return bench::escribir(carpeta / nombre, bytes);
}

Tiempo abrir_y_describir(const engine::Engine& motor, const std::filesystem::path& ruta) {
  return medir_ambos([&] {
    const auto abierto = motor.abrir_documento(ruta);
    if (!abierto) fallar(abierto.error().mensaje());
    if (auto info = motor.info_documento(abierto->id); !info) fallar(info.error().mensaje());
    motor.cerrar_documento(abierto->id);
  });
}

// MuPDF on its own: read the file, open it, count its pages, load and bound each one.
void directo(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::vector<unsigned char> bytes(std::filesystem::file_size(ruta));
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) fallar(doc.error().mensaje);
  fz_document* fz = &(*doc)->super;
  const int n = mupdf::llamar(fz_count_pages, fz).value_or(0);
  for (int i = 0; i < n; ++i) {
    auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, fz, i);
    if (!pagina) fallar(pagina.error().mensaje);
    if (!mupdf::llamar(fz_bound_page, pagina->get())) fallar("fz_bound_page");
  }
}

// `mutool <orden>` as a process, start included, with the processor time of the child; throws
// when it cannot run.
Tiempo mutool(const char* orden, const std::filesystem::path& ruta) {
  const auto inicio = Reloj::now();
  pid_t pid = 0;
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  std::string archivo = ruta.string();
  std::string programa = "mutool", que = orden;
  char* argv[] = {programa.data(), que.data(), archivo.data(), nullptr};
  const int r = posix_spawnp(&pid, "mutool", &acciones, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  int estado = 0;
  rusage uso{};
  if (r != 0 || wait4(pid, &estado, 0, &uso) < 0 || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) throw 0;
  const auto segundos = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {std::chrono::duration<double>(Reloj::now() - inicio).count(),
          segundos(uso.ru_utime) + segundos(uso.ru_stime)};
}

// One page drawing an image of random samples, `megas` MB in all.
std::vector<unsigned char> pdf_grande(std::size_t megas) {
  const std::size_t lado = 2048;
  const std::size_t filas = megas * 1024 * 1024 / (lado * 3);
  std::string muestras(lado * filas * 3, '\0');
  std::mt19937_64 azar(1);
  for (std::size_t i = 0; i + 8 <= muestras.size(); i += 8) {
    const std::uint64_t x = azar();
    std::memcpy(muestras.data() + i, &x, 8);
  }
  pruebas::ConstructorPdf c;
  const int imagen =
      c.objetos().agregar_flujo("/Type /XObject /Subtype /Image /Width " + std::to_string(lado) + " /Height " +
                                    std::to_string(filas) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                muestras);
  c.pagina({.imagenes = {{imagen, 0, 0, 612, 792}}});
  return c.bytes();
}

// The peak resident memory, in bytes, of this program run again to open and describe `ruta`
// through the engine and close it (see `main`), as the kernel counts it for that process alone
// (VmHWM, which it reports on its output: a spawned child's ru_maxrss may be its parent's).
double pico_de_abrir(const std::filesystem::path& carpeta, const std::filesystem::path& ruta) {
  const auto informe = carpeta / "pico.txt";
  std::string yo = "/proc/self/exe", modo = "--pico", archivo = ruta.string();
  char* argv[] = {yo.data(), modo.data(), archivo.data(), nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, informe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, yo.c_str(), &acciones, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  int estado = 0;
  if (r != 0 || waitpid(pid, &estado, 0) < 0 || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) fallar("--pico falló");
  double kb = 0;
  if (std::ifstream f(informe); !(f >> kb)) fallar("--pico no dio su memoria");
  return kb * 1024.0;
}

struct Medidas {
  std::vector<double> pared, cpu;
  void agregar(Tiempo t) {
    pared.push_back(t.pared);
    cpu.push_back(t.cpu);
  }
};

// The three interleaved round by round, so that all of them see the same load of the machine.
// The direct path runs on a thread of its own, as the engine's work does.
void comparar(const engine::Engine& motor, Hilo& directo_en, const char* nombre, const std::filesystem::path& ruta) {
  abrir_y_describir(motor, ruta);  // warms the caches MuPDF shares between threads
  Medidas m, d, t, tp;
  bool con_mutool = true;
  for (int r = 0; r < kRondas; ++r) {
    m.agregar(abrir_y_describir(motor, ruta));
    d.agregar(medir_ambos([&] { directo_en.correr([&] { directo(ruta); }); }));
    if (con_mutool) try {
        t.agregar(mutool("info", ruta));
        tp.agregar(mutool("pages", ruta));
      } catch (int) {
        con_mutool = false;
      }
  }
  for (const bool en_cpu : {true, false}) {
    const auto& vm = en_cpu ? m.cpu : m.pared;
    const auto& vd = en_cpu ? d.cpu : d.pared;
    const double mm = mediana(vm), md = mediana(vd);
    std::printf("%-12s %-5s engine %8.2f ms, MuPDF open+pages %8.2f ms (ratio %.2f)", nombre, en_cpu ? "cpu" : "wall",
                mm * 1e3, md * 1e3, mm / md);
    if (con_mutool) {
      const double mt = mediana(en_cpu ? t.cpu : t.pared), mp = mediana(en_cpu ? tp.cpu : tp.pared);
      std::printf(", mutool info %8.2f ms (ratio %.2f), mutool pages %8.2f ms (ratio %.2f)\n", mt * 1e3, mm / mt,
                  mp * 1e3, mm / mp);
    } else {
      std::printf(", mutool not run\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  if (argc == 3 && std::string_view(argv[1]) == "--pico") {
    const engine::Engine motor;
    Hilo en_hilo;  // as the back end does, off the main thread
    en_hilo.correr([&] { abrir_y_describir(motor, argv[2]); });
    std::printf("%ld\n", bench::pico_propio());
    return 0;
  }
  const std::size_t paginas = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  if (paginas == 0) fallar("el número de páginas del árbol plano debe ser positivo");
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-abrir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const engine::Engine motor;
  Hilo directo_en;

  comparar(motor, directo_en, "1000 pages", escribir(carpeta, "mil.pdf", mil_paginas()));
  comparar(motor, directo_en, "real-shaped", escribir(carpeta, "real.pdf", como_real(carpeta)));

  const auto ruta = escribir(carpeta, "plano.pdf", plano(paginas));
  types::DocumentId id = 0;
  const double abrir = medir([&] {
    const auto abierto = motor.abrir_documento(ruta);
    if (!abierto) fallar(abierto.error().mensaje());
    if (auto info = motor.info_documento(abierto->id); !info) fallar(info.error().mensaje());
    id = abierto->id;
  });
  const auto pagina = [&](std::uint32_t p) {
    return medir([&] {
      if (auto r = motor.renderizar_pagina(id, p, 1.0f); !r) fallar(r.error().mensaje());
    });
  };
  const double primera = pagina(0), ultima = pagina(static_cast<std::uint32_t>(paginas - 1));
  // A word no page holds: every page is loaded and searched.
  const double busqueda = medir([&] {
    if (auto r = motor.buscar(id, "inexistente"); !r) fallar(r.error().mensaje());
  });
  std::printf(
      "%zu pages in one Kids array: open+describe %.1f ms; render first page %.2f ms, last page %.2f ms; "
      "search of every page %.1f ms\n",
      paginas, abrir * 1e3, primera * 1e3, ultima * 1e3, busqueda * 1e3);
  motor.cerrar_documento(id);

  const auto grande = escribir(carpeta, "grande.pdf", pdf_grande(50));
  comparar(motor, directo_en, "50 MB", grande);
  const double tamano = static_cast<double>(std::filesystem::file_size(grande));
  const double base = pico_de_abrir(carpeta, escribir(carpeta, "pequeno.pdf", plano(1)));
  const double pico = pico_de_abrir(carpeta, grande);
  std::printf(
      "50 MB file (%.1f MB): peak resident memory of a process that opens it %.1f MB (%.2fx the file, goal "
      "<= 1.30x); %.1f MB over the same process opening a one-page file (%.2fx the file)\n",
      tamano / 1e6, pico / 1e6, pico / tamano, (pico - base) / 1e6, (pico - base) / tamano);
  std::filesystem::remove_all(carpeta);
}
