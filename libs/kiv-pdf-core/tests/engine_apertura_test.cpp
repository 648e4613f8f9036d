// Opening a file runs beside the engine thread, and a file whose cross-reference streams declare
// field widths no entry can hold is refused before MuPDF reads them (MuPDF 1.21 would read every
// declared byte, one at a time, for minutes).

#include "kiv_pdf_core/engine.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace kiv_pdf_core::engine {
namespace {

using C = EngineError::Caso;

TEST(EngineOpening, HugeFieldWidthsAreRefusedAndAnotherDocumentIsAnsweredMeanwhile) {
  pruebas::CarpetaTemporal carpeta;
  Engine motor;
  const auto normal = motor.abrir_documento(carpeta.archivo("n.pdf", pruebas::pdf_simple(2)));
  ASSERT_TRUE(normal);
  const auto hostil = carpeta.archivo(
      "w.pdf", pruebas::pdf_xref_con_anchos(std::vector<std::string>(6, "[2000000000 2000000000 2000000000]")));
  auto abierto = std::async(std::launch::async, [&] { return motor.abrir_documento(hostil); });
  EXPECT_EQ(motor.info_documento(normal->id)->page_count, 2u);
  EXPECT_TRUE(motor.renderizar_pagina(normal->id, 1, 1));
  const auto rechazado = abierto.get();
  ASSERT_FALSE(rechazado);
  // In our own words alone, as the refusal was made before MuPDF read the file.
  EXPECT_EQ(rechazado.error(),
            EngineError(
                C::Corrupt,
                "las referencias cruzadas declaran campos de 2000000000 bytes, más de los 8 que caben en una entrada"))
      << rechazado.error().mensaje();

  // A refused open takes no id.
  const auto siguiente = motor.abrir_documento(carpeta.archivo("s.pdf", pruebas::pdf_simple(1)));
  ASSERT_TRUE(siguiente) << siguiente.error().mensaje();
  EXPECT_EQ(siguiente->id, normal->id + 1);
  EXPECT_EQ(motor.info_documento(siguiente->id)->page_count, 1u);
  EXPECT_TRUE(motor.info_documento(normal->id));
}

// An engine in a process of its own whose address space is bounded opens documents until memory
// runs out: each refusal says so (never a damaged file, never an internal failure), and once the
// documents are closed it opens and reads another. Each document holds its file's bytes, 4 MiB of
// them in a stream no page uses, so a few hundred fill the bound.
TEST(EngineOpening, OpensThatFindNoMemoryAnswerSoAndTheEngineServesAgainOnceDocumentsClose) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any bound leaves";
#endif
  constexpr rlim_t kEspacio = rlim_t{1} << 30;
  constexpr int kAperturas = 2000;
  constexpr int kRechazos = 3;  // once memory has run out a few times, the point is made
  pruebas::CarpetaTemporal carpeta;
  pruebas::ConstructorPdf pdf;
  pdf.pagina({.textos = {{.texto = "Hola"}}});
  pdf.objetos().agregar_flujo("", std::string(std::size_t{4} << 20, ' '));
  const auto ruta = carpeta.archivo("grande.pdf", pdf.bytes());
  const auto en_su_proceso = [&] {
    const rlimit limite{kEspacio, kEspacio};
    if (::setrlimit(RLIMIT_AS, &limite) != 0) std::_Exit(2);
    Engine motor;
    std::vector<types::DocumentId> abiertos;
    int rechazos = 0;
    for (int i = 0; i < kAperturas && rechazos < kRechazos; ++i) {
      auto r = motor.abrir_documento(ruta);
      if (r) {
        abiertos.push_back(r->id);
        continue;
      }
      ++rechazos;
      if (r.error().caso() != C::SinMemoria) {
        std::fprintf(stderr, "refused as %s: %s\n", r.error().nombre(), r.error().mensaje().c_str());
        std::_Exit(1);
      }
    }
    if (rechazos == 0) {
      std::fprintf(stderr, "memory never ran out\n");
      std::_Exit(1);
    }
    for (const auto id : abiertos) motor.cerrar_documento(id);
    const auto otro = motor.abrir_documento(ruta);
    if (!otro || !motor.bloques_texto(otro->id, 0)) {
      std::fprintf(stderr, "not served after the closes\n");
      std::_Exit(1);
    }
    std::_Exit(0);
  };
  // A process started afresh: a fork of this one would carry its threads' locks but not the threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(en_su_proceso(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv_pdf_core::engine
