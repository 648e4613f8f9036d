/*
 * Checks that a secret owns its bytes, gives them up when moved, copies them through a clone, and
 * stays out of the messages of failed reads.
 */
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/json/leer.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core {
namespace {

TEST(Secreto, OwnsItsBytesAndMovesWithoutLeavingACopy) {
  Secreto pin("1234");
  EXPECT_EQ(pin.ver(), "1234");
  EXPECT_STREQ(pin.c_str(), "1234");
  Secreto movido = std::move(pin);
  EXPECT_EQ(movido.ver(), "1234");
  EXPECT_TRUE(pin.vacio());  // NOLINT(bugprone-use-after-move): the moved-from value is empty
  EXPECT_STREQ(pin.c_str(), "");
  // The clone needs storage of its own: assigning 5678 to its source must leave 1234 in it.
  Secreto copia = movido.clonar();
  movido = Secreto("5678");
  EXPECT_EQ(copia.ver(), "1234");
  EXPECT_EQ(movido.ver(), "5678");
  // The length is passed because a plain literal would end at the NUL.
  EXPECT_EQ(Secreto(std::string_view("a\0b", 3)).ver(), std::string_view("a\0b", 3));
}

TEST(Secreto, WipedTextsAreEmpty) {
  std::string texto(100, 'x');
  borrar(texto);
  EXPECT_TRUE(texto.empty());

  json::Valor args = json::Valor::parse(R"({"id":1,"origen":{"tipo":"p12","contrasena":"clave"},"lista":["a",["b"]]})");
  json::borrar_textos(args);
  // Strings become empty at any depth while keys and numbers stay; the expected keys are in
  // alphabetical order, so lista precedes origen.
  EXPECT_EQ(args.dump(), R"({"id":1,"lista":["",[""]],"origen":{"contrasena":"","tipo":""}})");
}

TEST(Secreto, AFailingReadDoesNotQuoteTheInput) {
  EXPECT_EQ(json::leer<Secreto>(json::Valor("clave"))->ver(), "clave");
  EXPECT_EQ(json::leer<Secreto>(json::Valor(1234)).error().mensaje, "invalid type: integer, expected a string");
  EXPECT_EQ(json::leer<Secreto>(json::Valor(nullptr)).error().mensaje, "invalid type: null, expected a string");
}

}  // namespace
}  // namespace kiv_pdf_core
