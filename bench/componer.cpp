// Composes a generated 600-page document (text on every page, an outline, links) whole through
// the engine, and a few pages of three sources, against qpdf doing the same on the same files:
//   qpdf --empty --pages in.pdf -- out.pdf
//   qpdf --empty --pages a.pdf 1-3 b.pdf 2 c.pdf 5,1 -- out.pdf
// and splits a manual into ten parts and into one part a page as the organiser's split does (one
// composition a part, the source opened once for all), against qpdf splitting it into parts of the
// same size:
//   qpdf --split-pages=N in.pdf out-%d.pdf
// then the same manual encrypted with an owner password only, split the same two ways by both.
// on Debian's memman.pdf (texlive-latex-recommended-doc) when installed, else on the generated
// 600 pages. The engine's time is the whole request, files written, with the program kept running;
// qpdf's the whole process. The split a page is timed as a whole process too (this program started
// again to open the manual, split it and end), and the sizes of the parts are shown beside qpdf's.
// Every round of either starts from a page cache written back to disk (untimed), so neither pays for
// the other's writes: qpdf leaves its parts unsynced for the disk to take while the next round runs.
// A split's round starts with no parts of that tool's previous round in the folder (untimed too).
// Prints the median of each, and their ratio, each case as it finishes.

#include "arranque/asignador.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "comun.hpp"
#include "division.hpp"
#include "fixtures/pdf_builder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kiv_pdf_core;
using Reloj = std::chrono::steady_clock;
using bench::dividir;
using bench::en_partes;
using bench::escribir;
using bench::fallar;
using bench::segundos;

constexpr int kRondas = 9;
// The split a page a part takes seconds a round.
constexpr int kRondasLargas = 3;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

std::vector<unsigned char> documento(int paginas, const std::string& nombre) {
  pruebas::ConstructorPdf pdf;
  auto& o = pdf.objetos();
  std::vector<int> enlaces;
  std::vector<int> numeros;
  for (int p = 0; p < paginas; ++p) {
    pruebas::Pagina pagina;
    for (int linea = 0; linea < 40; ++linea)
      pagina.textos.push_back({56, 760.0 - linea * 17.0,
                               nombre + " pagina " + std::to_string(p + 1) + ", linea " + std::to_string(linea + 1) +
                                   ": el presente contrato se celebra entre las partes que abajo firman.",
                               10});
    enlaces.push_back(o.reservar());
    pagina.anotaciones = {enlaces.back()};
    numeros.push_back(pdf.pagina(pagina));
  }
  for (int p = 0; p < paginas; ++p)
    o.definir(enlaces[p], "<< /Type /Annot /Subtype /Link /Rect [56 40 200 60] /Dest [" +
                              ref(numeros[(p + 1) % paginas]) + " /XYZ 0 792 0] >>");
  std::vector<pruebas::Marcador> indice;
  for (int p = 0; p < paginas; p += 10) {
    pruebas::Marcador m{"Capitulo " + std::to_string(p / 10 + 1), static_cast<std::size_t>(p)};
    for (int s = 1; s < 10 && p + s < paginas; s += 3)
      m.hijos.push_back({"Seccion " + std::to_string(p + s), static_cast<std::size_t>(p + s)});
    indice.push_back(std::move(m));
  }
  pdf.indice(std::move(indice));
  return pdf.bytes();
}

double mediana(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Medianas {
  double motor = 0;
  double qpdf = 0;
};

// The engine's rounds and qpdf's alternate, so a change of the machine's load meanwhile weighs on
// both alike and the ratio holds. Each round starts with the page cache written back, untimed, or
// the disk taking qpdf's unsynced parts while the engine forces its own down charges them to it;
// a split's round also starts with the files of that tool's previous round removed, untimed, so
// neither pays for freeing its old parts (qpdf truncating each, the engine's lot the ones it
// replaced).
Medianas alternar(const std::function<void()>& motor, const std::function<void()>& referencia, int rondas = kRondas,
                  const std::filesystem::path& carpeta = {}) {
  const auto quitar = [&](std::string_view prefijo) {
    if (carpeta.empty()) return;
    for (const auto& e : std::filesystem::directory_iterator(carpeta))
      if (e.path().filename().string().starts_with(prefijo)) std::filesystem::remove(e.path());
  };
  std::vector<double> m, q;
  for (int i = 0; i < rondas; ++i) {
    quitar("parte-");
    ::sync();
    m.push_back(segundos(motor));
    quitar("qpdf-");
    ::sync();
    q.push_back(segundos(referencia));
  }
  return {mediana(std::move(m)), mediana(std::move(q))};
}

void qpdf(const std::string& argumentos) {
  if (std::system(("qpdf " + argumentos + " >/dev/null 2>&1").c_str()) != 0) fallar("qpdf falló: " + argumentos);
}

// The whole process: this program started again with "--una-por-pagina", which opens the file,
// splits it a page a part into the folder and ends.
void proceso_una_por_pagina(const std::filesystem::path& archivo, const std::filesystem::path& carpeta) {
  std::string yo = "/proc/self/exe", modo = "--una-por-pagina", a = archivo.string(), c = carpeta.string();
  char* argv[] = {yo.data(), modo.data(), a.data(), c.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, yo.c_str(), nullptr, nullptr, argv, environ) != 0) fallar("no se pudo lanzar el proceso");
  int estado = 0;
  if (::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) fallar("el proceso falló");
}

int una_por_pagina(const char* archivo, const char* carpeta) {
  const engine::Engine motor;
  auto abierto = motor.abrir_documento(archivo);
  if (!abierto) fallar(abierto.error().mensaje());
  auto info = motor.info_documento(abierto->id);
  if (!info) fallar(info.error().mensaje());
  dividir(motor, abierto->id, en_partes(abierto->id, info->page_count, 1), carpeta);
  return 0;
}

// The sizes of the files in `carpeta` whose names start with `prefijo`: total, smallest, median, largest.
void tamanos(const char* quien, const std::filesystem::path& carpeta, const std::string& prefijo) {
  std::vector<std::uintmax_t> t;
  for (const auto& e : std::filesystem::directory_iterator(carpeta))
    if (e.path().filename().string().starts_with(prefijo)) t.push_back(e.file_size());
  if (t.empty()) return;
  std::sort(t.begin(), t.end());
  std::uintmax_t suma = 0;
  for (auto v : t) suma += v;
  std::printf("  %-6s %zu partes, %.1f MB en total; por parte %.1f / %.1f / %.1f KB (menor / mediana / mayor)\n", quien,
              t.size(), suma / 1e6, t.front() / 1e3, t[t.size() / 2] / 1e3, t.back() / 1e3);
  std::fflush(stdout);
}

void comparar(const char* nombre, const Medianas& m) {
  std::printf("%-28s motor %8.2f ms   qpdf %8.2f ms   razón %.2f\n", nombre, m.motor * 1e3, m.qpdf * 1e3,
              m.motor / m.qpdf);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  if (argc == 4 && std::string_view(argv[1]) == "--una-por-pagina") return una_por_pagina(argv[2], argv[3]);
  const auto carpeta = std::filesystem::temp_directory_path() / ("kiv-bench-componer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(carpeta);
  const auto grande = escribir(carpeta / "grande.pdf", documento(600, "Grande"));
  const auto a = escribir(carpeta / "a.pdf", documento(6, "A"));
  const auto b = escribir(carpeta / "b.pdf", documento(6, "B"));
  const auto c = escribir(carpeta / "c.pdf", documento(6, "C"));
  const auto salida = carpeta / "salida.pdf";
  const auto comillas = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };

  const engine::Engine motor;
  const auto abrir = [&](const std::filesystem::path& p) {
    auto abierto = motor.abrir_documento(p);
    if (!abierto) fallar(abierto.error().mensaje());
    return abierto->id;
  };
  const auto id_grande = abrir(grande);
  const auto id_a = abrir(a), id_b = abrir(b), id_c = abrir(c);

  std::vector<types::PaginaRef> todas;
  for (std::uint32_t p = 0; p < 600; ++p) todas.push_back({id_grande, p, 0});
  const std::vector<types::PaginaRef> pocas = {{id_a, 0, 0}, {id_a, 1, 0}, {id_a, 2, 0},
                                               {id_b, 1, 0}, {id_c, 4, 0}, {id_c, 0, 0}};
  const auto pedir = [&](const std::vector<types::PaginaRef>& refs) {
    if (auto r = motor.componer(refs, salida); !r) fallar(r.error().mensaje());
  };

  std::printf("mediana de %d rondas, alternadas con las de qpdf\n", kRondas);
  comparar("600 páginas, un origen",
           alternar([&] { pedir(todas); },
                    [&] { qpdf("--empty --pages " + comillas(grande) + " -- " + comillas(salida)); }));
  comparar("6 páginas de tres orígenes", alternar([&] { pedir(pocas); },
                                                  [&] {
                                                    qpdf("--empty --pages " + comillas(a) + " 1-3 " + comillas(b) +
                                                         " 2 " + comillas(c) + " 5,1 -- " + comillas(salida));
                                                  }));

  const std::filesystem::path manual = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  const auto partido = std::filesystem::exists(manual) ? manual : grande;
  const auto id_partido = abrir(partido);
  auto info = motor.info_documento(id_partido);
  if (!info) fallar(info.error().mensaje());
  const std::uint32_t total = info->page_count, por_parte = (total + 9) / 10;
  const auto partes = en_partes(id_partido, total, por_parte);
  std::printf("%s, %u pages in %zu parts\n", partido.c_str(), total, partes.size());
  comparar("dividir en diez partes", alternar([&] { dividir(motor, id_partido, partes, carpeta); },
                                              [&] {
                                                qpdf("--split-pages=" + std::to_string(por_parte) + " " +
                                                     comillas(partido) + " " + comillas(carpeta / "qpdf-%d.pdf"));
                                              },
                                              kRondas, carpeta));
  std::printf("(meta de la división: razón <= 0.61)\n");

  const auto sueltas = carpeta / "sueltas";
  std::filesystem::create_directories(sueltas);
  const auto una_a_una = en_partes(id_partido, total, 1);
  const auto qpdf_sueltas = [&] {
    qpdf("--split-pages " + comillas(partido) + " " + comillas(sueltas / "qpdf-%d.pdf"));
  };
  comparar("una parte por página",
           alternar([&] { dividir(motor, id_partido, una_a_una, sueltas); }, qpdf_sueltas, kRondasLargas, sueltas));
  std::printf("(meta: razón <= 0.50 con el programa en marcha)\n");
  comparar("una por página, procesos",
           alternar([&] { proceso_una_por_pagina(partido, sueltas); }, qpdf_sueltas, kRondasLargas, sueltas));
  std::printf("(meta: razón <= 1.00 como procesos enteros)\n");
  tamanos("motor", sueltas, "parte-");
  tamanos("qpdf", sueltas, "qpdf-");

  // The same file encrypted with an owner password only (AES of 256 bits), as restricted files
  // come: it opens without asking, and each part is encrypted as the source is.
  const auto cifrado = carpeta / "cifrado.pdf";
  qpdf("--encrypt '' dueno 256 -- " + comillas(partido) + " " + comillas(cifrado));
  const auto id_cifrado = abrir(cifrado);
  std::printf("%s cifrado con AES de 256 bits\n", partido.c_str());
  comparar("cifrado, diez partes",
           alternar([&] { dividir(motor, id_cifrado, en_partes(id_cifrado, total, por_parte), carpeta); },
                    [&] {
                      qpdf("--split-pages=" + std::to_string(por_parte) + " " + comillas(cifrado) + " " +
                           comillas(carpeta / "qpdf-%d.pdf"));
                    },
                    kRondas, carpeta));
  comparar("cifrado, una por página",
           alternar([&] { dividir(motor, id_cifrado, en_partes(id_cifrado, total, 1), sueltas); },
                    [&] { qpdf("--split-pages " + comillas(cifrado) + " " + comillas(sueltas / "qpdf-%d.pdf")); },
                    kRondasLargas, sueltas));
  std::printf("(la división del archivo cifrado, al lado de la del mismo sin cifrar)\n");
  tamanos("motor", sueltas, "parte-");
  tamanos("qpdf", sueltas, "qpdf-");
  std::filesystem::remove_all(carpeta);
  return 0;
}
