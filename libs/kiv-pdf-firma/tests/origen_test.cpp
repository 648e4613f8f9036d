/*
 * Checks how the `origen` argument of `firmar_digital` is read from JSON into one of three cases,
 * and which text comes back when it is refused. One helper turns both outcomes into a string: a
 * short description of the case read, or the error. Accepted and rejected inputs can therefore
 * share one table of input and expected text. The second test plants a recognisable number in the
 * input and searches the error text for it.
 */
#include "kiv_pdf_firma/firmantes/origen.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_firma {
namespace {

namespace json = kiv_pdf_core::json;

// The source read, described, or the rejection of the argument.
std::string leer(const std::string& origen) {
  // The text is pasted unquoted as the member's value, so each input must itself be valid JSON: a
  // bare string has to bring its own quotes.
  auto leido = kiv_pdf_core::comandos::arg<Origen>("firmar_digital", "origen",
                                                   json::Valor::parse(R"({"origen":)" + origen + "}"));
  if (!leido) return leido.error();
  // One overload for each alternative of the variant; `std::visit` does not compile if an
  // alternative has no overload to take it.
  struct Describir {
    std::string operator()(const Origen::P12& o) const {
      return "p12 " + o.ruta.string() + " " + std::string(o.contrasena.ver());
    }
    std::string operator()(const Origen::Llavero& o) const { return "llavero " + o.huella; }
    std::string operator()(const Origen::Token& o) const {
      return "token " + o.modulo.string() + " " + std::to_string(o.ranura) + " " + o.id + " " +
             std::string(o.pin.ver());
    }
  };
  return std::visit(Describir{}, leido->caso);
}

TEST(Origen, CasesInEitherForm) {
  const std::string prefijo = "invalid args `origen` for command `firmar_digital`: ";
  // The first row shows that member order is free and that the unknown member `otra` is ignored.
  // 18446744073709551615 is 2^64-1, the largest u64, which a signed or floating-point step would
  // lose. In the array form the count leaves out the tag, so `["p12","/a.p12"]` is reported as
  // length 1.
  const std::pair<std::string, std::string> casos[] = {
      {R"({"contrasena":"c","tipo":"p12","ruta":"/a.p12","otra":1})", "p12 /a.p12 c"},
      {R"(["p12","/a.p12","c"])", "p12 /a.p12 c"},
      {R"({"tipo":"llavero","huella":"ab"})", "llavero ab"},
      {R"({"pin":"1234","id":"a1","ranura":18446744073709551615,"modulo":"/m.so","tipo":"token"})",
       "token /m.so 18446744073709551615 a1 1234"},
      {R"(["token","/m.so",2,"a1","1234"])", "token /m.so 2 a1 1234"},
      {R"({"tipo":"P12","ruta":"/a.p12","contrasena":"c"})",
       prefijo + "unknown variant, expected one of `p12`, `llavero`, `token`"},
      {R"({"ruta":"/a.p12","contrasena":"c"})", prefijo + "missing field `tipo`"},
      {R"({"tipo":"p12","ruta":"/a.p12"})", prefijo + "missing field `contrasena`"},
      {R"(["p12","/a.p12"])", prefijo + "invalid length 1, expected struct variant Origen::P12 with 2 elements"},
      {R"(["p12","/a.p12","c","d"])",
       prefijo + "invalid length 3, expected struct variant Origen::P12 with 2 elements"},
      {R"({"tipo":"token","modulo":"/m.so","ranura":-1,"id":"a1","pin":"1"})",
       prefijo + "invalid value: integer, expected u64"},
      {R"({"tipo":"token","modulo":"/m.so","ranura":1.5,"id":"a1","pin":"1"})",
       prefijo + "invalid type: floating point, expected u64"},
      {R"({"tipo":"token","modulo":"/m.so","ranura":"2","id":"a1","pin":"1"})",
       prefijo + "invalid type: string, expected u64"},
      {R"("p12")", prefijo + "invalid type: string, expected internally tagged enum Origen"},
      // The key file and the module are paths: a NUL would cut them.
      {R"(["p12","/a.p12\u0000x","c"])", prefijo + "invalid value: string, expected a path without NUL"},
      {R"(["token","/m.so\u0000x",2,"a1","1234"])", prefijo + "invalid value: string, expected a path without NUL"},
  };
  for (const auto& [entrada, esperado] : casos) EXPECT_EQ(leer(entrada), esperado) << entrada;
}

TEST(Origen, APasswordOrPinNeverReachesTheErrorText) {
  // The number stands in for a secret in several roles: a value of the wrong type, a valid PIN
  // beside a field that fails, an unknown tag, and a fraction or negative slot.
  const char* casos[] = {
      R"({"tipo":"p12","ruta":"/a.p12","contrasena":9876543210})",
      R"({"tipo":"p12","ruta":9876543210,"contrasena":"x"})",
      R"(["p12","/a.p12",9876543210])",
      R"({"tipo":"token","modulo":"/m.so","ranura":"9876543210","id":"a1","pin":"9876543210"})",
      R"(["token","/m.so","9876543210","a1","9876543210"])",
      R"(["token","/m.so",2,"a1",9876543210])",
      R"(["9876543210","x"])",
      R"({"tipo":"9876543210"})",
      R"({"tipo":"token","modulo":"/m.so","ranura":9876543210.5,"id":"a1","pin":"9876543210"})",
      R"({"tipo":"token","modulo":"/m.so","ranura":-9876543210,"id":"a1","pin":"9876543210"})",
  };
  for (const char* entrada : casos) {
    const std::string texto = leer(entrada);
    // `leer` also returns text when the input is accepted, so this proves the rejection before the
    // search below means anything.
    EXPECT_TRUE(texto.starts_with("invalid args `origen`")) << texto;
    EXPECT_EQ(texto.find("9876543210"), std::string::npos) << texto;
  }
}

}  // namespace
}  // namespace kiv_pdf_firma
