/*
 * Pins down what an `ErrorFirma` gives to the outside: the sentence shown to a person and the JSON
 * value with its type, cause and detail. The first two tests are tables that compare whole
 * strings, so a change of wording, key or escape shows up here. The last test covers the names of
 * the causes and the error that `con_guarda` makes from an exception.
 */
#include "kiv_pdf_firma/error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace kiv_pdf_firma {
namespace {

using C = ErrorFirma::Caso;
using K = ErrorFirma::Causa;
using kiv_pdf_core::EngineError;

TEST(ErrorFirma, DisplayedTexts) {
  struct Caso {
    ErrorFirma error;
    const char* esperado;
  };
  const Caso casos[] = {
      {ErrorFirma(C::Contrasena), "la contraseña no es correcta"},
      {ErrorFirma(C::SinClave), "el archivo no trae una clave privada con su certificado"},
      {ErrorFirma(C::Formato, K::Der, "unexpected tag at DER byte 12"),
       "formato no reconocido: unexpected tag at DER byte 12"},
      {ErrorFirma(C::Algoritmo, K::AlgoritmoClave, "DSA"), "algoritmo no soportado: DSA"},
      {ErrorFirma(C::Cancelado), "operación cancelada"},
      {ErrorFirma(C::Pin), "el PIN no es correcto"},
      {ErrorFirma(C::PinBloqueado), "el PIN está bloqueado"},
      {ErrorFirma(C::Dispositivo, K::SoloMacos, "el Llavero solo existe en macOS"),
       "error del dispositivo: el Llavero solo existe en macOS"},
      {ErrorFirma::revocado({}), "el certificado está revocado: []"},
      {ErrorFirma::revocado({"Ana Pérez"}), "el certificado está revocado: [\"Ana Pérez\"]"},
      {ErrorFirma::revocado({"CA \"Raíz\"", "Sub\\CA"}), R"(el certificado está revocado: ["CA \"Raíz\"", "Sub\\CA"])"},
      {ErrorFirma::revocado({"a\tb\r\nc\x01\x7f"}), R"(el certificado está revocado: ["a\tb\r\nc\u{1}\u{7f}"])"},
      {ErrorFirma(C::Red, K::Direccion, "dirección no válida: ftp://x"), "error de red: dirección no válida: ftp://x"},
      {ErrorFirma(C::SelloInvalido, K::Huella, "la huella no coincide"),
       "el sello de tiempo no es válido: la huella no coincide"},
      {ErrorFirma(EngineError(EngineError::Caso::ReservaChica)), "la firma no cabe en el espacio reservado"},
      {ErrorFirma(EngineError::page_out_of_range(3, 3)), "la página 3 no existe (el documento tiene 3)"},
      {ErrorFirma(C::Interno, K::Azar, ""), "error interno: "},
  };
  for (const auto& c : casos) EXPECT_EQ(c.error.mensaje(), c.esperado) << c.error.nombre();
}

TEST(ErrorFirma, JsonValues) {
  // Keys are expected in alphabetical order because the dumped text is compared as it is.
  // `detalle` changes shape with the case: a string for text cases, an array for revoked names,
  // and a nested object for engine errors, which may hold a `detalle` of its own, as in page 7 of
  // 3.
  struct Caso {
    ErrorFirma error;
    const char* esperado;
  };
  const Caso casos[] = {
      {ErrorFirma(C::Pin), R"({"tipo":"Pin"})"},
      {ErrorFirma(C::Cancelado), R"({"tipo":"Cancelado"})"},
      {ErrorFirma(C::Red, K::Conexion, "error"), R"({"causa":"Conexion","detalle":"error","tipo":"Red"})"},
      {ErrorFirma(C::Interno, K::Inesperado, ""), R"({"causa":"Inesperado","detalle":"","tipo":"Interno"})"},
      // A text case built without its data has neither; a case without data takes no cause.
      {ErrorFirma(C::Red), R"({"detalle":"","tipo":"Red"})"},
      {ErrorFirma(C::Pin, K::Conexion, "x"), R"({"tipo":"Pin"})"},
      {ErrorFirma::revocado({}), R"({"detalle":[],"tipo":"Revocado"})"},
      {ErrorFirma::revocado({"a", "b"}), R"({"detalle":["a","b"],"tipo":"Revocado"})"},
      {ErrorFirma(EngineError(EngineError::Caso::ReservaChica)),
       R"({"detalle":{"tipo":"ReservaChica"},"tipo":"Motor"})"},
      {ErrorFirma(EngineError::page_out_of_range(7, 3)),
       R"({"detalle":{"detalle":{"count":3,"page":7},"tipo":"PageOutOfRange"},"tipo":"Motor"})"},
      {ErrorFirma(EngineError(EngineError::Caso::Escritura, "sin espacio")),
       R"({"detalle":{"detalle":"sin espacio","tipo":"Escritura"},"tipo":"Motor"})"},
  };
  for (const auto& c : casos) EXPECT_EQ(a_valor(c.error).dump(), c.esperado) << c.error.nombre();
}

// The page words a cause by its name: each has its own, and the catch-all guard's internal error has one.
TEST(ErrorFirma, EachCauseHasItsOwnName) {
  std::set<std::string> vistos;
  // The loop takes the causes to be numbered without gaps from 1 up to `Inesperado`. A new cause
  // has to be declared before `Inesperado` to be checked here.
  for (int n = 1; n <= static_cast<int>(K::Inesperado); ++n) {
    const std::string nombre = nombre_causa(static_cast<K>(n));
    EXPECT_FALSE(nombre.empty()) << n;
    // `insert` gives false in `second` when the name is already in the set, which is how two
    // causes sharing a name are caught.
    EXPECT_TRUE(vistos.insert(nombre).second) << nombre;
  }
  // `Ninguna` has an empty name, and an error without a cause has no "causa" key in its JSON.
  EXPECT_STREQ(nombre_causa(K::Ninguna), "");
  // The lambda states its return type because its body just throws and gives nothing to deduce it
  // from. The exception must come back as an `ErrorFirma` in the `expected` instead of leaving
  // `con_guarda`.
  const auto guardado =
      kiv_pdf_core::con_guarda("firmar", []() -> std::expected<int, ErrorFirma> { throw std::runtime_error("roto"); });
  // The empty default is returned if the key is absent, so a missing cause fails the comparison
  // instead of throwing.
  EXPECT_EQ(a_valor(guardado.error()).value("causa", ""), "Inesperado");
}

}  // namespace
}  // namespace kiv_pdf_firma
