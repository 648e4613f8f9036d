// Shapes whose cost grows with one count in the file, each at three sizes through the engine, as
// the page asks: a page of many annotations without appearances (drawn, searched), an outline of
// many siblings over a long document and one nested very deep (listed, the document described),
// and a long string shown on a page (drawn, searched, read as text blocks). Prints the median time
// of each, the time per thousand items, and the growth from one size to the next against the
// growth of the count: a ratio near 1 is linear, one near the count's growth is quadratic. A read
// that the page budget cuts prints its error instead. Then the long string's text blocks read
// while their document closes part-way through: how long after the close the read answers. A
// word as the first argument times only the shapes whose title holds it ("annotations",
// "Outline", "string").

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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace kiv_pdf_core;
using Reloj = std::chrono::steady_clock;
using bench::escribir;
using bench::fallar;

constexpr int kRondas = 3;

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// `paginas` pages in one Kids array and an outline whose items are `n` siblings (hondo: each the
// only child of the one before), each leading to a page of its own choosing.
std::vector<unsigned char> indice(int n, int paginas, bool hondo) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  const int arbol = o.reservar(), raiz = o.reservar();
  const int contenido = o.agregar_flujo("", "");
  std::vector<int> hojas;
  std::string kids;
  for (int j = 0; j < paginas; ++j) {
    hojas.push_back(o.agregar("<< /Type /Page /Parent " + ref(arbol) + " /MediaBox [0 0 612 792] /Contents " +
                              ref(contenido) + " >>"));
    kids += ref(hojas.back()) + " ";
  }
  o.definir(arbol, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas) + " >>");
  std::vector<int> items(static_cast<std::size_t>(n));
  for (auto& item : items) item = o.reservar();
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    std::string e = "<< /Title (Capitulo " + std::to_string(i) + ") /Dest [" +
                    ref(hojas.at(static_cast<std::size_t>(i) * 7919 % hojas.size())) + " /Fit]";
    const int padre = hondo ? (i == 0 ? raiz : items[k - 1]) : raiz;
    e += " /Parent " + ref(padre);
    if (i + 1 < n)
      e += hondo ? " /First " + ref(items[k + 1]) + " /Last " + ref(items[k + 1]) : " /Next " + ref(items[k + 1]);
    if (!hondo && i > 0) e += " /Prev " + ref(items[k - 1]);
    o.definir(items[k], e + " >>");
  }
  o.definir(raiz, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " +
                      ref(hondo ? items.front() : items.back()) + " >>");
  return o.escribir("/Root 1 0 R");
}

// The median time of `obra` over the rounds, or its error's text.
struct Medida {
  double segundos = 0;
  std::string error;
};

Medida medir(const std::function<std::string()>& obra) {
  std::vector<double> t;
  for (int r = 0; r < kRondas; ++r) {
    const auto inicio = Reloj::now();
    std::string error = obra();
    t.push_back(std::chrono::duration<double>(Reloj::now() - inicio).count());
    if (!error.empty()) return {t.back(), error};
  }
  std::sort(t.begin(), t.end());
  return {t.at(t.size() / 2), {}};
}

template <class T>
std::string error_de(const engine::Resultado<T>& r) {
  return r ? std::string() : r.error().mensaje();
}

struct Lectura {
  const char* nombre;
  std::function<std::string(const engine::Engine&, types::DocumentId, int ronda)> obra;
};

// Each read of the shape at each size: a new document each time, so that nothing is cached.
const char* solo = nullptr;  // a word of the titles of the shapes to time; all of them without it
std::string nota;            // what the last read found, printed beside its time

void forma(const engine::Engine& motor, const std::filesystem::path& carpeta, const char* titulo, const char* unidad,
           const std::vector<int>& tamanos, const std::function<std::vector<unsigned char>(int)>& hacer,
           const std::vector<Lectura>& lecturas) {
  if (solo != nullptr && std::string(titulo).find(solo) == std::string::npos) return;
  std::printf("\n%s\n", titulo);
  std::vector<types::DocumentId> ids;
  for (const int n : tamanos) {
    const auto ruta = carpeta / (std::string(titulo).substr(0, 12) + std::to_string(n) + ".pdf");
    const auto abierto = motor.abrir_documento(escribir(ruta, hacer(n)));
    if (!abierto) fallar(abierto.error().mensaje());
    ids.push_back(abierto->id);
  }
  for (const auto& l : lecturas) {
    double anterior = 0;
    for (std::size_t k = 0; k < tamanos.size(); ++k) {
      int ronda = 0;
      const Medida m = medir([&] { return l.obra(motor, ids[k], ronda++); });
      std::printf("  %-14s %9d %-8s %8.3f s  %8.2f ms per thousand", l.nombre, tamanos[k], unidad, m.segundos,
                  1000.0 * m.segundos / (tamanos[k] / 1000.0));
      if (k > 0 && anterior > 0)
        std::printf("  x%.2f for x%.1f items (ratio %.2f)", m.segundos / anterior,
                    static_cast<double>(tamanos[k]) / tamanos[k - 1],
                    m.segundos / anterior / (static_cast<double>(tamanos[k]) / tamanos[k - 1]));
      if (!nota.empty()) std::printf("  (%s)", nota.c_str());
      if (!m.error.empty()) std::printf("  stopped: %s", m.error.c_str());
      nota.clear();
      std::printf("\n");
      anterior = m.segundos;
    }
  }
  for (const auto id : ids) motor.cerrar_documento(id);
}

// The read of the string's text blocks, closed at fractions of the time the whole read takes. The
// close cuts the read as its budget does; MuPDF shows the string within one operator, where no
// cut reaches, so a close while MuPDF extracts the text waits for that.
void cierre_durante_bloques(const engine::Engine& motor, const std::filesystem::path& carpeta, int n) {
  const char* titulo = "A long string read as text blocks, its document closed part-way";
  if (solo != nullptr && std::string(titulo).find(solo) == std::string::npos) return;
  std::printf("\n%s (%d bytes)\n", titulo, n);
  const auto ruta = escribir(carpeta / ("cierre" + std::to_string(n) + ".pdf"),
                             pruebas::pdf_cadena_larga(static_cast<std::size_t>(n)));
  const auto abrir = [&] {
    const auto abierto = motor.abrir_documento(ruta);
    if (!abierto) fallar(abierto.error().mensaje());
    return abierto->id;
  };
  const auto id = abrir();
  const auto inicio = Reloj::now();
  // A read the page budget cuts is closed at fractions of the time it took to be cut.
  const std::string fallo = error_de(motor.bloques_texto(id, 0));
  const double entera = std::chrono::duration<double>(Reloj::now() - inicio).count();
  motor.cerrar_documento(id);
  std::printf("  whole read %8.3f s%s%s\n", entera, fallo.empty() ? "" : ", stopped: ", fallo.c_str());
  for (const double parte : {0.2, 0.3, 0.4, 0.5, 0.6, 0.8}) {
    const auto otro = abrir();
    Reloj::time_point respondida;
    std::string error;
    std::thread lectura([&] {
      const auto r = motor.bloques_texto(otro, 0);
      respondida = Reloj::now();
      error = error_de(r);
    });
    const auto empezada = Reloj::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(parte * entera));
    const auto cerrada = Reloj::now();
    motor.cerrar_documento(otro);
    lectura.join();
    std::printf("  closed at %4.0f%% (%7.3f s): answered %7.3f s after the close%s%s\n", 100 * parte,
                std::chrono::duration<double>(cerrada - empezada).count(),
                std::chrono::duration<double>(respondida - cerrada).count(), error.empty() ? "" : ", ", error.c_str());
  }
}

// The fixtures' folder, removed however the program ends.
std::filesystem::path carpeta_de_fixtures;

void quitar_fixtures() {
  std::error_code error;
  std::filesystem::remove_all(carpeta_de_fixtures, error);
}

}  // namespace

int main(int argc, char** argv) {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  if (argc > 1) solo = argv[1];
  carpeta_de_fixtures = std::filesystem::temp_directory_path() / ("kiv-bench-formas-" + std::to_string(getpid()));
  const auto& carpeta = carpeta_de_fixtures;
  std::filesystem::create_directories(carpeta);
  std::atexit(quitar_fixtures);
  engine::Engine motor;
  // A new scale each round draws instead of answering from the cache.
  const auto dibujar = [](const engine::Engine& m, types::DocumentId id, int ronda) {
    return error_de(m.renderizar_pagina(id, 0, 1.0f + 0.01f * static_cast<float>(ronda)));
  };
  const auto buscar = [](const engine::Engine& m, types::DocumentId id, int) { return error_de(m.buscar(id, "AAB")); };
  // The description, then the outline; its items are counted down its first branch.
  const auto describir_listar = [](const engine::Engine& m, types::DocumentId id, int) {
    const auto info = m.info_documento(id);
    if (!info) return info.error().mensaje();
    const auto items = m.indice(id);
    if (!items) return items.error().mensaje();
    std::size_t listados = 0;
    for (const auto* nivel = &*items; !nivel->empty(); nivel = &nivel->front().children) listados += nivel->size();
    nota = std::to_string(listados) + " listed";
    return std::string();
  };

  forma(motor, carpeta, "A page of annotations without appearances", "annots", {5000, 10000, 20000},
        [](int n) { return pruebas::pdf_anotaciones(static_cast<std::size_t>(n)); },
        {{"draw", dibujar}, {"search", buscar}});
  forma(motor, carpeta, "Outline siblings over 2,000 pages", "items", {25000, 50000, 100000},
        [](int n) { return indice(n, 2000, false); }, {{"describe+list", describir_listar}});
  forma(motor, carpeta, "Outline nested one item a level", "levels", {10000, 50000, 100000},
        [](int n) { return indice(n, 10, true); }, {{"describe+list", describir_listar}});
  forma(motor, carpeta, "A long string shown on a page", "bytes", {2500000, 5000000, 10000000},
        [](int n) { return pruebas::pdf_cadena_larga(static_cast<std::size_t>(n)); },
        {{"draw", dibujar}, {"search", buscar}, {"text blocks", [](const engine::Engine& m, types::DocumentId id, int) {
                                                   return error_de(m.bloques_texto(id, 0));
                                                 }}});
  cierre_durante_bloques(motor, carpeta, 10000000);
  return 0;
}
