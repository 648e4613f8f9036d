#include "kiv_pdf_firma/error.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_firma {
namespace {

using C = ErrorFirma::Caso;
using kiv_pdf_core::EngineError;

TEST(ErrorFirma, DisplayedTexts) {
  struct Caso {
    ErrorFirma error;
    const char* esperado;
  };
  const Caso casos[] = {
      {ErrorFirma(C::Contrasena), "la contraseña no es correcta"},
      {ErrorFirma(C::SinClave), "el archivo no trae una clave privada con su certificado"},
      {ErrorFirma(C::Formato, "unexpected tag at DER byte 12"), "formato no reconocido: unexpected tag at DER byte 12"},
      {ErrorFirma(C::Algoritmo, "DSA"), "algoritmo no soportado: DSA"},
      {ErrorFirma(C::Cancelado), "operación cancelada"},
      {ErrorFirma(C::Pin), "el PIN no es correcto"},
      {ErrorFirma(C::PinBloqueado), "el PIN está bloqueado"},
      {ErrorFirma(C::Dispositivo, "el Llavero solo existe en macOS"), "error del dispositivo: el Llavero solo existe en macOS"},
      {ErrorFirma::revocado({}), "el certificado está revocado: []"},
      {ErrorFirma::revocado({"Ana Pérez"}), "el certificado está revocado: [\"Ana Pérez\"]"},
      {ErrorFirma::revocado({"CA \"Raíz\"", "Sub\\CA"}), R"(el certificado está revocado: ["CA \"Raíz\"", "Sub\\CA"])"},
      {ErrorFirma::revocado({"a\tb\r\nc\x01\x7f"}), R"(el certificado está revocado: ["a\tb\r\nc\u{1}\u{7f}"])"},
      {ErrorFirma(C::Red, "dirección no válida: ftp://x"), "error de red: dirección no válida: ftp://x"},
      {ErrorFirma(C::SelloInvalido, "la huella no coincide"), "el sello de tiempo no es válido: la huella no coincide"},
      {ErrorFirma(EngineError(EngineError::Caso::ReservaChica)), "la firma no cabe en el espacio reservado"},
      {ErrorFirma(EngineError::page_out_of_range(3, 3)), "la página 3 no existe (el documento tiene 3)"},
      {ErrorFirma(C::Interno, ""), "error interno: "},
  };
  for (const auto& c : casos) EXPECT_EQ(c.error.mensaje(), c.esperado) << c.error.nombre();
}

TEST(ErrorFirma, JsonValues) {
  struct Caso {
    ErrorFirma error;
    const char* esperado;
  };
  const Caso casos[] = {
      {ErrorFirma(C::Pin), R"({"tipo":"Pin"})"},
      {ErrorFirma(C::Cancelado), R"({"tipo":"Cancelado"})"},
      {ErrorFirma(C::Red, "error"), R"({"detalle":"error","tipo":"Red"})"},
      {ErrorFirma(C::Interno, ""), R"({"detalle":"","tipo":"Interno"})"},
      {ErrorFirma::revocado({}), R"({"detalle":[],"tipo":"Revocado"})"},
      {ErrorFirma::revocado({"a", "b"}), R"({"detalle":["a","b"],"tipo":"Revocado"})"},
      {ErrorFirma(EngineError(EngineError::Caso::ReservaChica)), R"({"detalle":{"tipo":"ReservaChica"},"tipo":"Motor"})"},
      {ErrorFirma(EngineError::page_out_of_range(7, 3)),
       R"({"detalle":{"detalle":{"count":3,"page":7},"tipo":"PageOutOfRange"},"tipo":"Motor"})"},
      {ErrorFirma(EngineError(EngineError::Caso::Escritura, "sin espacio")),
       R"({"detalle":{"detalle":"sin espacio","tipo":"Escritura"},"tipo":"Motor"})"},
  };
  for (const auto& c : casos) EXPECT_EQ(a_valor(c.error).dump(), c.esperado) << c.error.nombre();
}

}  // namespace
}  // namespace kiv_pdf_firma
