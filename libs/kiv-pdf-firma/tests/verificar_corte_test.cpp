// A verification stops at a cut (the document's close): no signature after it is checked.

#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace kiv_pdf_firma::verificacion::verificar {
namespace {

TEST(VerificacionCortada, NoSignatureIsCheckedOnceTheCutIsMade) {
  const auto pdf = kiv_pdf_core::pruebas::pdf_simple(1);
  const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  // Three different made-up signatures over the file's first bytes: each is checked on its own.
  std::vector<kiv_pdf_core::types::FirmaPdf> firmas(3);
  for (std::size_t i = 0; i < firmas.size(); ++i) {
    firmas[i].campo = "Firma" + std::to_string(i);
    firmas[i].byte_range = {0, 10, 20, 5};
    firmas[i].contents = kiv_pdf_core::BytesCompartidos(std::vector<std::uint8_t>{0x30, static_cast<std::uint8_t>(i)});
    firmas[i].sub_filter = "ETSI.CAdES.detached";
  }
  kiv_pdf_core::mupdf::Corte corte(std::chrono::hours(1));
  EXPECT_EQ(verificar_documento(bytes, firmas, {}, &corte).size(), firmas.size());
  corte.cortar();
  EXPECT_TRUE(verificar_documento(bytes, firmas, {}, &corte).empty());
}

}  // namespace
}  // namespace kiv_pdf_firma::verificacion::verificar
