// Renders the same pages of a generated many-page document through the engine (each page a
// cache miss) and directly through MuPDF (page, pixmap, PNG), at scales 1 and 2, and prints the
// median time per page of both, their ratio and the time of a cache hit. Both paths are set up
// alike: each draws on a thread that lives for the whole run (the engine's kept thread, the
// direct one here), in a process whose allocator is set up as the program sets it up.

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
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace kiv_pdf_core;
using Reloj = std::chrono::steady_clock;
using bench::fallar;
using bench::Hilo;

constexpr int kPaginasDocumento = 60;
constexpr int kPaginasMedidas = 20;
constexpr int kRondas = 11;

std::vector<unsigned char> documento() {
  static const char* const kFrases[] = {
      "El presente contrato se celebra entre las partes que abajo firman, de buena fe y sin vicios.",
      "Clausula tercera: el pago se hara en doce cuotas iguales, mensuales y consecutivas de valor.",
      "Las partes declaran conocer y aceptar las condiciones generales anexas a este documento.",
  };
  pruebas::ConstructorPdf pdf;
  for (int p = 0; p < kPaginasDocumento; ++p) {
    pruebas::Pagina pagina;
    for (int linea = 0; linea < 55; ++linea)
      pagina.textos.push_back({56, 760.0 - linea * 13.0, kFrases[(p + linea) % 3], 10});
    pdf.pagina(pagina);
  }
  return pdf.bytes();
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.at(v.size() / 2);
}

struct Tiempos {
  std::vector<double> motor, directo, acierto;  // seconds, one per page rendered
};

template <class F>
double medir(F&& obra) {
  const auto inicio = Reloj::now();
  obra();
  return std::chrono::duration<double>(Reloj::now() - inicio).count();
}

// One round on freshly opened documents, so that every engine render is a cache miss. Each page
// goes through the engine and then straight through MuPDF on the direct thread (page, pixmap,
// PNG), so that both paths see the same machine; then the engine is asked for it again, a hit.
// The engine's time is the caller's, channel and reply included; the direct time is the work's.
void ronda(const engine::Engine& motor, Hilo& directo, const std::filesystem::path& ruta,
           const std::vector<unsigned char>& bytes, float escala, Tiempos& t) {
  const auto abierto = motor.abrir_documento(ruta);
  if (!abierto) fallar(abierto.error().mensaje());
  mupdf::DocumentoPdf doc;
  directo.correr([&] {
    auto abierto_directo = mupdf::abrir_pdf(bytes);
    if (!abierto_directo) fallar(abierto_directo.error().mensaje);
    doc = std::move(*abierto_directo);
  });
  fz_document* fz = &doc->super;
  // Kept to the end of the round, as the engine's cache keeps its pages, so that both paths
  // leave the heap in the same state.
  std::vector<std::vector<unsigned char>> hechas;
  for (std::uint32_t p = 0; p < kPaginasMedidas; ++p) {
    t.motor.push_back(medir([&] {
      if (auto r = motor.renderizar_pagina(abierto->id, p, escala); !r) fallar(r.error().mensaje());
    }));
    directo.correr([&] {
      t.directo.push_back(medir([&] {
        auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, fz, static_cast<int>(p));
        if (!pagina) fallar(pagina.error().mensaje);
        auto pixmap = mupdf::dibujar_pagina(pagina->get(), escala);
        if (!pixmap) fallar(pixmap.error().mensaje);
        std::vector<unsigned char> png;
        if (auto hecho = mupdf::escribir_png(pixmap->get(), png); !hecho) fallar(hecho.error().mensaje);
        hechas.push_back(std::move(png));
      }));
    });
    t.acierto.push_back(medir([&] {
      if (auto r = motor.renderizar_pagina(abierto->id, p, escala); !r) fallar(r.error().mensaje());
    }));
  }
  motor.cerrar_documento(abierto->id);
  directo.correr([&] {
    doc.reset();
    hechas.clear();
  });
}

}  // namespace

int main() {
  kiv_pdf::arranque::ajustar_asignador();  // as the program sets it up
  const auto bytes = documento();
  const auto ruta = std::filesystem::temp_directory_path() / ("kiv-bench-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(ruta, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const engine::Engine motor;
  Hilo directo;

  std::printf("pages 1-%d of %d, %d rounds, median time per page\n", kPaginasMedidas, kPaginasDocumento, kRondas);
  for (const float escala : {1.0f, 2.0f}) {
    // A first round warms the font and glyph caches that MuPDF shares between threads.
    Tiempos calentar;
    ronda(motor, directo, ruta, bytes, escala, calentar);
    Tiempos t;
    for (int r = 0; r < kRondas; ++r) ronda(motor, directo, ruta, bytes, escala, t);
    const double m = mediana(t.motor), d = mediana(t.directo), a = mediana(t.acierto);
    std::printf("scale %.0f: engine %.3f ms, direct %.3f ms, ratio %.3f; cache hit %.1f us\n", escala, m * 1e3, d * 1e3,
                m / d, a * 1e6);
  }
  std::filesystem::remove(ruta);
}
