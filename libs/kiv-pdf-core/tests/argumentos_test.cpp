/*
 * Checks how command arguments arriving as JSON become typed values, and the exact text of the
 * refusal when they cannot. Single keys of several types are read through small functions held in
 * a table; then a whole record is read through its own field table, so that the order of the
 * checks shows. Results are reduced to a string, value or error, so that one equality covers
 * success and failure alike.
 */
#include "kiv_pdf_core/comandos/argumentos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace kiv_pdf_core::comandos {
namespace {

using json::Valor;

// The value read back as text, or the rejection.
template <class T>
std::string resultado(const std::expected<T, std::string>& leido) {
  if (!leido) return leido.error();
  // The optional string needs a branch of its own because std::to_string takes no optional. An
  // absent value prints as "(none)", which keeps it apart from an empty password, printed as "".
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return leido->value_or("(none)");
  else if constexpr (std::is_same_v<T, std::string>) return *leido;
  else return std::to_string(*leido);
}

TEST(Argumentos, RejectionTexts) {
  struct Caso {
    const char* args;
    std::function<std::string(const Valor&)> leer;
    const char* esperado;
  };
  // Gives back a reader bound to one command name, since the name is part of the expected text.
  // The inner function holds just the pointer, which stays good because string literals live as
  // long as the program.
  const auto id = [](const char* comando) {
    return [comando](const Valor& a) { return resultado(arg<std::uint64_t>(comando, "id", a)); };
  };
  const auto contrasena = [](const Valor& a) {
    return resultado(arg<std::optional<std::string>>("imprimir", "contrasena", a));
  };
  // Both ends of the unsigned range are read: 0 and 18446744073709551615, which is 2^64 - 1. A
  // whole integer outside the range is an invalid value, but 3.0 is an invalid type, even with
  // nothing after the point. Keys match by exact case, and an array counts as lacking the key.
  const Caso casos[] = {
      {R"({"id":0})", id("info_documento"), "0"},
      {R"({"id":18446744073709551615,"extra":true})", id("info_documento"), "18446744073709551615"},
      {R"({})", id("info_documento"),
       "invalid args `id` for command `info_documento`: command info_documento missing required key id"},
      {R"({"Id":1})", id("indice"), "invalid args `id` for command `indice`: command indice missing required key id"},
      {R"([1])", id("indice"), "invalid args `id` for command `indice`: command indice missing required key id"},
      {R"({"id":-1})", id("cerrar_documento"),
       "invalid args `id` for command `cerrar_documento`: invalid value: integer `-1`, expected u64"},
      {R"({"id":1.5})", id("buscar"),
       "invalid args `id` for command `buscar`: invalid type: floating point `1.5`, expected u64"},
      {R"({"id":3.0})", id("buscar"),
       "invalid args `id` for command `buscar`: invalid type: floating point `3.0`, expected u64"},
      {R"({"id":"1"})", id("buscar"),
       R"(invalid args `id` for command `buscar`: invalid type: string "1", expected u64)"},
      {R"({"id":null})", id("buscar"), "invalid args `id` for command `buscar`: invalid type: null, expected u64"},
      {R"({"ruta":"/tmp/a b.pdf"})",
       [](const Valor& a) { return resultado(arg<std::string>("abrir_documento", "ruta", a)); }, "/tmp/a b.pdf"},
      {R"({"ruta":7})", [](const Valor& a) { return resultado(arg<std::string>("abrir_documento", "ruta", a)); },
       "invalid args `ruta` for command `abrir_documento`: invalid type: integer `7`, expected a string"},
      {R"({"hay":1})", [](const Valor& a) { return resultado(arg<bool>("marcar_cambios", "hay", a)); },
       "invalid args `hay` for command `marcar_cambios`: invalid type: integer `1`, expected a boolean"},
      {R"({"pagina":4294967296})",
       [](const Valor& a) { return resultado(arg<std::uint32_t>("bloques_texto", "pagina", a)); },
       "invalid args `pagina` for command `bloques_texto`: invalid value: integer `4294967296`, expected u32"},
      {R"({})", contrasena, "(none)"},
      {R"({"contrasena":null})", contrasena, "(none)"},
      {R"({"contrasena":""})", contrasena, ""},
      {R"({"contrasena":false})", contrasena,
       "invalid args `contrasena` for command `imprimir`: invalid type: boolean `false`, expected a string"},
  };
  for (const Caso& c : casos) EXPECT_EQ(c.leer(Valor::parse(c.args)), c.esperado) << c.args;
}

// Keys whose byte order differs from their reading order.
struct Dos {
  std::uint64_t zeta = 0;
  std::filesystem::path alfa;
};

// The parameter carries the type alone, so no Dos is built to find its table. Moving a field here
// moves the point at which a fault is reported.
constexpr auto tabla_json(std::type_identity<Dos>) {
  return json::registro("Dos", json::campo("zeta", &Dos::zeta), json::campo("alfa", &Dos::alfa));
}

TEST(Argumentos, ARecordIsReadInItsTablesOrderUpToTheFirstFault) {
  const auto leer = [](const char* args) -> std::string {
    auto leido = leer_args<Dos>("prueba", Valor::parse(args));
    if (!leido) return leido.error();
    return std::to_string(leido->zeta) + " " + leido->alfa.string();
  };
  EXPECT_EQ(leer(R"({"alfa":"/a","zeta":7,"otra":null})"), "7 /a");
  // Both keys are wrong and alfa comes first in the text, yet the error names zeta, the first
  // field of the table.
  EXPECT_EQ(leer(R"({"alfa":1,"zeta":"x"})"),
            R"(invalid args `zeta` for command `prueba`: invalid type: string "x", expected u64)");
  EXPECT_EQ(leer(R"({"alfa":1})"),
            "invalid args `zeta` for command `prueba`: command prueba missing required key zeta");
  EXPECT_EQ(
      leer(R"({"zeta":1,"alfa":"a\u0000b"})"),
      R"(invalid args `alfa` for command `prueba`: invalid value: string "a\u0000b", expected a path without NUL)");
  EXPECT_EQ(rechazo_args<Dos>("prueba", Valor::parse(R"({"zeta":1,"alfa":"a"})")), std::nullopt);
  // A command without arguments takes whatever it is sent, objects or not.
  for (const char* cualquiera : {"{}", "[1,2]", "null", R"({"id":-1})"}) {
    EXPECT_EQ(rechazo_args<SinArgumentos>("plataforma", Valor::parse(cualquiera)), std::nullopt) << cualquiera;
  }
  EXPECT_EQ(leer_args<ArgumentosId>("indice", Valor::parse(R"({"id":4})"))->id, 4u);
}

}  // namespace
}  // namespace kiv_pdf_core::comandos
