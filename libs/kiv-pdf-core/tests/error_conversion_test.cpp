/*
 * Pins down the exact JSON text that a_valor produces for conversion errors, including those that
 * wrap an engine error.
 */
#include "kiv_pdf_core/convertir/error_conversion.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core::convertir {
namespace {

using C = ErrorConversion::Caso;
using E = EngineError::Caso;

TEST(ErrorConversion, JsonValues) {
  struct Caso {
    ErrorConversion error;
    const char* esperado;
  };
  // The optional keys follow the error's case and data: Ocupado gives only its type, while an
  // empty detail on Verificacion is still written. A wrapped engine error nests whole under the
  // outer detail, so page 9 of 2 appears two levels down, beside its own type.
  const Caso casos[] = {
      {ErrorConversion(C::Ocupado), R"({"tipo":"Ocupado"})"},
      {ErrorConversion(C::NoDisponible), R"({"tipo":"NoDisponible"})"},
      {ErrorConversion(C::LibreOffice, "soffice terminó con el código 1"),
       R"({"detalle":"soffice terminó con el código 1","tipo":"LibreOffice"})"},
      {ErrorConversion(C::Verificacion, ""), R"({"detalle":"","tipo":"Verificacion"})"},
      {ErrorConversion(C::LibreOffice, ErrorConversion::Causa::SinPdf, "LibreOffice terminó (exit code: 1)"),
       R"j({"causa":"SinPdf","detalle":"LibreOffice terminó (exit code: 1)","tipo":"LibreOffice"})j"},
      // A case without data takes no cause.
      {ErrorConversion(C::Ocupado, ErrorConversion::Causa::Inicio, "x"), R"({"tipo":"Ocupado"})"},
      {ErrorConversion(EngineError(E::FormatoNoAdmitido, "ningún archivo")),
       R"({"detalle":{"detalle":"ningún archivo","tipo":"FormatoNoAdmitido"},"tipo":"Motor"})"},
      {ErrorConversion(EngineError::page_out_of_range(9, 2)),
       R"({"detalle":{"detalle":{"count":2,"page":9},"tipo":"PageOutOfRange"},"tipo":"Motor"})"},
      // An engine error becomes a conversion error by one rule: cancellation stays cancellation.
      {ErrorConversion::desde_motor(EngineError(E::Cancelado)), R"({"tipo":"Cancelado"})"},
      {ErrorConversion::desde_motor(EngineError(E::Locked)), R"({"detalle":{"tipo":"Locked"},"tipo":"Motor"})"},
  };
  // The comparison is on the dumped text, so key order, spacing and unescaped accents count too.
  // Keys come out alphabetically (causa, detalle, tipo), and an expected string for a new case
  // must follow that order.
  for (const auto& c : casos) EXPECT_EQ(a_valor(c.error).dump(), c.esperado) << c.error.nombre();
}

}  // namespace
}  // namespace kiv_pdf_core::convertir
