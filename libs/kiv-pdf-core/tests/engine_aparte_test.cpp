// Pages that never end drawing: they hold up only their own document, a close stops them, and a
// page past its budget answers as a failed render.

#include "kiv_pdf_core/engine.hpp"
#include "engine/peticion.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace kiv_pdf_core::engine {
namespace {

using C = EngineError::Caso;
using namespace std::chrono_literals;

// An engine thread with a page budget of the test's choosing.
struct MotorConPresupuesto {
  canal::Emisor emisor;
  std::thread hilo;

  explicit MotorConPresupuesto(std::chrono::steady_clock::duration presupuesto) {
    auto [e, r] = canal::crear();
    emisor = std::move(e);
    hilo = std::thread([r = std::move(r), presupuesto]() mutable { bucle_motor(std::move(r), presupuesto); });
  }
  ~MotorConPresupuesto() {
    emisor = canal::Emisor();
    hilo.join();
  }
};

struct Desbocada {
  const char* nombre;
  std::vector<unsigned char> (*bytes)();
  bool sin_fin;  // its text also takes hours to extract (the flood's strokes hold none)
};

const Desbocada kDesbocadas[] = {
    {"abanico.pdf", [] { return pruebas::pdf_formularios_en_abanico(); }, true},
    {"inundacion.pdf", [] { return pruebas::pdf_inundacion_de_operadores(2'000'000); }, false},
};

TEST(EngineRunawayPages, APagePastItsBudgetIsAFailedRenderAndTheEngineGoesOn) {
  pruebas::CarpetaTemporal carpeta;
  MotorConPresupuesto motor(300ms);
  const auto normal = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo("n.pdf", pruebas::pdf_simple()));
  ASSERT_TRUE(normal);
  for (const auto& d : kDesbocadas) {
    const auto abierto = pedir(motor.emisor, trabajo_abrir_documento, carpeta.archivo(d.nombre, d.bytes()));
    ASSERT_TRUE(abierto) << d.nombre << ": " << abierto.error().mensaje();
    const EngineError agotada(C::Internal, kPaginaAgotada);
    const auto pagina = pedir(motor.emisor, trabajo_renderizar_pagina, abierto->id, 0u, 1.0f);
    ASSERT_FALSE(pagina) << d.nombre;
    EXPECT_EQ(pagina.error(), agotada) << d.nombre << ": " << pagina.error().mensaje();
    if (d.sin_fin) {
      const auto hallazgos = pedir(motor.emisor, trabajo_buscar, abierto->id, std::string("x"));
      ASSERT_FALSE(hallazgos) << d.nombre;
      EXPECT_EQ(hallazgos.error(), agotada) << d.nombre;
    }
    // A failed page is not kept: asking again draws again.
    EXPECT_EQ(pedir(motor.emisor, trabajo_renderizar_pagina, abierto->id, 0u, 1.0f).error(), agotada) << d.nombre;
    EXPECT_TRUE(pedir(motor.emisor, trabajo_info_documento, abierto->id)) << d.nombre;
    EXPECT_TRUE(pedir(motor.emisor, trabajo_info_documento, normal->id)) << d.nombre;
  }
}

TEST(EngineRunawayPages, OtherDocumentsAreAnsweredMeanwhileAndACloseStopsThePage) {
  pruebas::CarpetaTemporal carpeta;
  Engine motor;
  const auto normal = motor.abrir_documento(carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(normal);
  const auto abanico = motor.abrir_documento(carpeta.archivo("a.pdf", pruebas::pdf_formularios_en_abanico()));
  ASSERT_TRUE(abanico);
  const auto id = abanico->id;
  // The page and a search of the same document, each drawing for hours unless stopped.
  std::atomic<int> terminadas{0};
  auto pagina = std::async(std::launch::async, [&] {
    auto r = motor.renderizar_pagina(id, 0, 1);
    ++terminadas;
    return r;
  });
  auto busqueda = std::async(std::launch::async, [&] {
    auto r = motor.buscar(id, "x");
    ++terminadas;
    return r;
  });

  for (std::uint32_t i = 0; i < 2; ++i) {
    const auto otra = motor.renderizar_pagina(normal->id, i, 1);
    ASSERT_TRUE(otra) << otra.error().mensaje();
    EXPECT_EQ(otra->ancho, 612u);
  }
  EXPECT_EQ(motor.info_documento(normal->id)->page_count, 2u);
  EXPECT_EQ(terminadas, 0);

  motor.cerrar_documento(id);
  const EngineError cerrado(C::NoSuchDoc);
  EXPECT_EQ(pagina.get().error(), cerrado);
  EXPECT_EQ(busqueda.get().error(), cerrado);
  EXPECT_EQ(motor.renderizar_pagina(id, 0, 1).error(), cerrado);
  EXPECT_TRUE(motor.renderizar_pagina(normal->id, 0, 2));
}

}  // namespace
}  // namespace kiv_pdf_core::engine
