// Opening a file runs beside the engine thread, and a file whose cross-reference streams declare
// field widths no entry can hold is refused before MuPDF reads them (MuPDF 1.21 would read every
// declared byte, one at a time, for minutes).

#include "kiv_pdf_core/engine.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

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
  const auto hostil = carpeta.archivo("w.pdf", pruebas::pdf_xref_con_anchos(std::vector<std::string>(6, "[2000000000 2000000000 2000000000]")));
  auto abierto = std::async(std::launch::async, [&] { return motor.abrir_documento(hostil); });
  EXPECT_EQ(motor.info_documento(normal->id)->page_count, 2u);
  EXPECT_TRUE(motor.renderizar_pagina(normal->id, 1, 1));
  const auto rechazado = abierto.get();
  ASSERT_FALSE(rechazado);
  // In our own words alone, as the refusal was made before MuPDF read the file.
  EXPECT_EQ(rechazado.error(),
            EngineError(C::Corrupt, "las referencias cruzadas declaran campos de 2000000000 bytes, más de los 8 que caben en una entrada"))
      << rechazado.error().mensaje();

  // A refused open takes no id.
  const auto siguiente = motor.abrir_documento(carpeta.archivo("s.pdf", pruebas::pdf_simple(1)));
  ASSERT_TRUE(siguiente) << siguiente.error().mensaje();
  EXPECT_EQ(siguiente->id, normal->id + 1);
  EXPECT_EQ(motor.info_documento(siguiente->id)->page_count, 1u);
  EXPECT_TRUE(motor.info_documento(normal->id));
}

}  // namespace
}  // namespace kiv_pdf_core::engine
