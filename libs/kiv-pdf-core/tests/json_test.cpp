/*
 * Exercises the JSON layer from text to C++ values and back, using small types declared here.
 * Tables found by type drive both directions: the writer follows their order, while the reader
 * accepts objects or arrays and reports the first problem in a fixed wording. Most tests pass a
 * text through leer and a_texto and compare the result or the error message as one string. The
 * rest cover strict reading of files, the nesting limit, the indented layout and the objects that
 * describe engine errors.
 */
#include "kiv_pdf_core/json/analizar.hpp"
#include "kiv_pdf_core/json/archivo.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/leer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <variant>

namespace kiv_pdf_core::json {
namespace {

// Records of this file's own, so the framework is tested apart from the records of the system.

enum class Sabor : std::uint8_t { Fresa, Limon };

// The names stand in the order of the enumerators, Fresa being 0 and Limon 1. The
// std::type_identity parameter selects the overload by type, so no value of the type is needed.
constexpr auto casos_json(std::type_identity<Sabor>) { return std::array<std::string_view, 2>{"fresa", "limon"}; }

// Brings together a required number, an optional, an enumeration and two fields with defaults.
// Tests initialise it by position, so the order of the members matters.
struct Helado {
  std::uint32_t bolas = 0;
  std::optional<std::string> nombre;
  Sabor sabor = Sabor::Fresa;
  bool cono = false;
  float precio = 0;
};

// The table order is the order of the written keys and of the positions in the array form. A
// con_defecto field may be absent from an object or from the end of an array, and then keeps its
// initial value; a campo may not, except that a missing optional key reads as null.
constexpr auto tabla_json(std::type_identity<Helado>) {
  return registro("Helado", campo("bolas", &Helado::bolas), campo("nombre", &Helado::nombre),
                  campo("sabor", &Helado::sabor), con_defecto("cono", &Helado::cono),
                  con_defecto("precio", &Helado::precio));
}

// The alternatives are told apart in JSON by a tag, and each has a table of its own.
struct Figura {
  struct Circulo {
    float r = 0;
  };
  struct Caja {
    float ancho = 0;
    float alto = 0;
  };
  std::variant<Circulo, Caja> caso;
};

// The name given to caso is what appears in messages about a wrong number of elements.
constexpr auto tabla_json(std::type_identity<Figura::Circulo>) {
  return caso("Figura::Circulo", campo("r", &Figura::Circulo::r));
}

constexpr auto tabla_json(std::type_identity<Figura::Caja>) {
  return caso("Figura::Caja", campo("ancho", &Figura::Caja::ancho), campo("alto", &Figura::Caja::alto));
}

Leido<Figura> leer_json(std::type_identity<Figura>, const Valor& valor) {
  // The tags must follow the order of the variant's alternatives: circulo for Circulo, caja for
  // Caja.
  return leer_etiquetado<Figura>(valor, Etiquetas<2>{"Figura", {"circulo", "caja"}});
}

// This is not the inverse of the reader: a circle's radius goes under "detalle" and a box loses
// its measures. Figura can therefore not be checked by a round trip, and TagAmongFields looks at
// the value that was read.
void escribir_json(std::string& out, const Figura& figura) {
  if (const auto* c = std::get_if<Figura::Circulo>(&figura.caso)) escribir_etiquetado(out, "tipo", "circulo", c->r);
  else escribir_etiquetado(out, "tipo", "caja");
}

// Reads `texto` as T and writes it back, or gives the reader's message.
template <class T>
std::string ida_y_vuelta(const std::string& texto) {
  // Just the errors of leer become text here, so the input itself has to be well-formed JSON.
  auto leido = leer<T>(Valor::parse(texto));
  return leido ? a_texto(*leido) : "error: " + leido.error().mensaje;
}

struct Caso {
  const char* entrada;
  const char* esperado;  // the value written back, or "error: " and the reader's message
};

// The reader is a std::function so that both instances of ida_y_vuelta and a local lambda can be
// passed.
void comprobar(const std::function<std::string(const std::string&)>& lector, std::initializer_list<Caso> casos) {
  // The input is printed on failure because all rows share this one assertion.
  for (const Caso& c : casos) EXPECT_EQ(lector(c.entrada), c.esperado) << c.entrada;
}

TEST(JsonEscritor, NumbersAndTexts) {
  // The float parameter fixes the type that is written; 0.1 as a double would be a different
  // number from 0.1f.
  const auto f32 = [](float f) { return a_texto(f); };
  // A whole float keeps a decimal part, so it can be told from an integer in the text.
  EXPECT_EQ(f32(3.0f), "3.0");
  EXPECT_EQ(f32(0.1f), "0.1");
  // The sign of negative zero is kept.
  EXPECT_EQ(f32(-0.0f), "-0.0");
  EXPECT_EQ(f32(16777216.0f), "16777216.0");
  EXPECT_EQ(f32(1e10f), "1e+10");
  // JSON has no notation for infinities or NaN, so they are written as null.
  EXPECT_EQ(f32(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(f32(-std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(f32(std::nanf("")), "null");
  EXPECT_EQ(a_texto(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(a_texto(std::int32_t{-90}), "-90");
  // std::uint8_t is a character type in C++, yet its values must come out as numbers.
  EXPECT_EQ(a_texto(std::array<std::uint8_t, 3>{255, 0, 7}), "[255,0,7]");

  EXPECT_EQ(a_texto(std::string("a\"b\\c/\n\r\t\b\f\x01\x1f\x7f")), R"("a\"b\\c/\n\r\t\b\f\u0001\u001f)"
                                                                    "\x7f\"");
  EXPECT_EQ(a_texto(std::string("ñé€😀")), "\"ñé€😀\"");
  // Bytes that are not UTF-8 (a stray byte, a truncated sequence, an encoded surrogate).
  EXPECT_EQ(a_texto(std::string("a\xff"
                                "b\xe2\x82")),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // An encoded surrogate is invalid from its first byte on, so each of its three bytes is replaced
  // by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(a_texto(std::string("\xed\xa0\x80")), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  EXPECT_TRUE(es_utf8("ñ😀"));
  // C0 AF is an overlong encoding of the slash, which UTF-8 forbids.
  EXPECT_FALSE(es_utf8("\xc0\xaf"));
}

TEST(JsonEscritor, RecordsListsAndTags) {
  // An empty optional is written as null and its key is kept, so the record has the same keys
  // whatever its values.
  EXPECT_EQ(a_texto(Helado{2, std::nullopt, Sabor::Limon, true, 1.5f}),
            R"({"bolas":2,"nombre":null,"sabor":"limon","cono":true,"precio":1.5})");
  EXPECT_EQ(a_texto(std::vector<std::vector<std::uint32_t>>{{1, 2}, {}}), "[[1,2],[]]");
  // The circle carries its radius as "detalle", while the box has its tag and nothing else.
  EXPECT_EQ(a_texto(std::vector<Figura>{{Figura::Circulo{2}}, {Figura::Caja{}}}),
            R"([{"tipo":"circulo","detalle":2.0},{"tipo":"caja"}])");
}

// Covers the object and array forms of a record. In an array, [1,null,"fresa"] is enough because
// the last two fields have defaults, but [1] is refused although nombre is optional. Key names
// match by exact case, so "Cono" counts as unknown and cono stays false.
TEST(JsonLector, RecordForms) {
  // Key order here means byte order and not the order of the text: in {"sabor":"Z","cono":1} the
  // error is about cono, since c sorts before s, and the missing bolas is not mentioned.
  comprobar(ida_y_vuelta<Helado>,
            {
                {R"({"bolas":2,"nombre":"x","sabor":"limon","cono":true,"precio":3})",
                 R"({"bolas":2,"nombre":"x","sabor":"limon","cono":true,"precio":3.0})"},
                // Absent optional and defaulted fields; keys in any order, unknown keys ignored.
                {R"({"sabor":"fresa","bolas":1,"otro":[1],"Cono":true})",
                 R"({"bolas":1,"nombre":null,"sabor":"fresa","cono":false,"precio":0.0})"},
                {R"([1,null,"fresa"])", R"({"bolas":1,"nombre":null,"sabor":"fresa","cono":false,"precio":0.0})"},
                {R"([1,"x","limon",true])", R"({"bolas":1,"nombre":"x","sabor":"limon","cono":true,"precio":0.0})"},
                {R"([1,null,"fresa",true,2,9])", "error: invalid length 6, expected struct Helado with 5 elements"},
                // An optional field without default still needs its position.
                {R"([1])", "error: invalid length 1, expected struct Helado with 5 elements"},
                {R"([])", "error: invalid length 0, expected struct Helado with 5 elements"},
                {"null", "error: invalid type: null, expected struct Helado"},
                {R"("x")", R"(error: invalid type: string "x", expected struct Helado)"},
                {R"({"sabor":"fresa"})", "error: missing field `bolas`"},
                {R"({})", "error: missing field `bolas`"},
                // Present members are examined in key order before missing fields are reported.
                {R"({"sabor":"Z","cono":1})", "error: invalid type: integer `1`, expected a boolean"},
                {R"({"sabor":"Z"})", "error: unknown variant `Z`, expected `fresa` or `limon`"},
                {R"({"bolas":1,"sabor":"fresa","cono":null})", "error: invalid type: null, expected a boolean"},
                {R"({"bolas":1,"sabor":"fresa","nombre":5})", "error: invalid type: integer `5`, expected a string"},
            });
}

TEST(JsonLector, NumbersAndEnumerations) {
  // The wording tells two failures apart: 3.0 and 1e2 have the wrong type even though they are
  // whole, while -1 and 4294967296 are integers outside the range.
  comprobar(ida_y_vuelta<std::uint32_t>, {
                                             {"3", "3"},
                                             {"4294967295", "4294967295"},
                                             {"3.0", "error: invalid type: floating point `3.0`, expected u32"},
                                             {"1e2", "error: invalid type: floating point `100.0`, expected u32"},
                                             {"-1", "error: invalid value: integer `-1`, expected u32"},
                                             {"4294967296", "error: invalid value: integer `4294967296`, expected u32"},
                                             {R"("1")", R"(error: invalid type: string "1", expected u32)"},
                                             {"true", "error: invalid type: boolean `true`, expected u32"},
                                         });
  // 18446744073709551615 is the largest 64-bit value. One more no longer fits an integer and is
  // parsed as floating point, so the message is about the type and not the range.
  comprobar(ida_y_vuelta<std::uint64_t>,
            {
                {"18446744073709551615", "18446744073709551615"},
                {"0", "0"},
                {"18446744073709551616", "error: invalid type: floating point `18446744073709551616.0`, expected u64"},
            });
  // The lower bound is accepted and the first value above the upper bound is refused.
  comprobar(ida_y_vuelta<std::int32_t>, {
                                            {"-2147483648", "-2147483648"},
                                            {"2147483648", "error: invalid value: integer `2147483648`, expected i32"},
                                        });
  comprobar(ida_y_vuelta<std::uint8_t>, {{"255", "255"}, {"256", "error: invalid value: integer `256`, expected u8"}});
  // Integers are accepted for floats. 16777217 is 2^24 + 1, which a float cannot hold, so it
  // rounds to 16777216; 1e39 is above the largest float, becomes infinite and is written as null.
  comprobar(ida_y_vuelta<float>, {
                                     {"3", "3.0"},
                                     {"-7", "-7.0"},
                                     {"0.1", "0.1"},
                                     {"16777217", "16777216.0"},
                                     {"1e39", "null"},
                                     {"-1e39", "null"},
                                     {"3.4028235e38", "3.4028235e+38"},
                                     {"null", "error: invalid type: null, expected f32"},
                                     {R"("1.5")", R"(error: invalid type: string "1.5", expected f32)"},
                                 });
  // A case without data may be a plain name or an object with that name as its one key and null as
  // its value; writing gives the plain name in either case.
  comprobar(ida_y_vuelta<Sabor>,
            {
                {R"("limon")", R"("limon")"},
                {R"({"limon":null})", R"("limon")"},
                {R"("Limon")", "error: unknown variant `Limon`, expected `fresa` or `limon`"},
                {R"({"limon":1})", "error: invalid type: integer `1`, expected unit"},
                {R"({})", "error: invalid value: map, expected map with a single key"},
                {R"({"fresa":null,"limon":null})", "error: invalid value: map, expected map with a single key"},
                {"3", "error: invalid type: integer `3`, expected string or map"},
            });
}

TEST(JsonLector, ListsAndFixedArrays) {
  // Reading stops at the first bad element, so the message names "a" and not the -1 after it.
  comprobar(ida_y_vuelta<std::vector<std::uint32_t>>,
            {
                {"[]", "[]"},
                {"[1,2]", "[1,2]"},
                {"null", "error: invalid type: null, expected a sequence"},
                {"{}", "error: invalid type: map, expected a sequence"},
                {R"([1,"a",-1])", R"(error: invalid type: string "a", expected u32)"},
            });
  // A fixed array needs exactly its length: a shorter one is not filled up and a longer one is not
  // cut.
  comprobar(ida_y_vuelta<std::array<float, 2>>,
            {
                {"[1,2.5]", "[1.0,2.5]"},
                {"[1]", "error: invalid length 1, expected an array of length 2"},
                {"[1,2,3]", "error: invalid length 3, expected an array of length 2"},
                {R"({"x":1,"y":2})", "error: invalid type: map, expected an array of length 2"},
            });
  // The elements are read before the surplus is noticed: [256,0,0,0] fails on 256, while
  // [255,0,0,0] has good elements and fails on its length of 4.
  comprobar(ida_y_vuelta<std::array<std::uint8_t, 3>>,
            {
                {"[255,0,0]", "[255,0,0]"},
                {"[256,0,0,0]", "error: invalid value: integer `256`, expected u8"},
                {"[255,0,0,0]", "error: invalid length 4, expected an array of length 3"},
                {"[1.0,0,0]", "error: invalid type: floating point `1.0`, expected u8"},
            });
}

TEST(JsonLector, TagAmongFields) {
  // Gives the case and all its measures as text, which the writer for Figura would leave out.
  const auto medidas = [](const std::string& texto) -> std::string {
    auto leido = leer<Figura>(Valor::parse(texto));
    if (!leido) return "error: " + leido.error().mensaje;
    if (const auto* c = std::get_if<Figura::Caja>(&leido->caso))
      return "caja " + a_texto(c->ancho) + " " + a_texto(c->alto);
    // Figura has two alternatives, so after the test for Caja this one must be a Circulo.
    return "circulo " + a_texto(std::get<Figura::Circulo>(leido->caso).r);
  };
  // In the array form the tag comes first and is not counted: ["caja",1] has length 1 where 2 are
  // expected. A key that belongs to another case is unknown to this one, so the text under "r"
  // does no harm to a box.
  comprobar(
      medidas,
      {
          {R"({"alto":2,"tipo":"caja","ancho":1,"r":"ignored"})", "caja 1.0 2.0"},
          {R"(["caja",1,2])", "caja 1.0 2.0"},
          {R"(["circulo",4])", "circulo 4.0"},
          {R"(["caja",1])", "error: invalid length 1, expected struct variant Figura::Caja with 2 elements"},
          {R"(["caja"])", "error: invalid length 0, expected struct variant Figura::Caja with 2 elements"},
          {R"(["circulo",1,2])", "error: invalid length 2, expected struct variant Figura::Circulo with 1 element"},
          {R"({"tipo":"caja","ancho":1})", "error: missing field `alto`"},
          {R"({"r":1})", "error: missing field `tipo`"},
          {"[]", "error: missing field `tipo`"},
          // The case name is looked at first, wherever "tipo" stands.
          {R"({"alto":"x","tipo":"Caja"})", "error: unknown variant `Caja`, expected `circulo` or `caja`"},
          {R"({"tipo":6})", "error: invalid type: integer `6`, expected variant identifier"},
          {R"("caja")", R"(error: invalid type: string "caja", expected internally tagged enum Figura)"},
      });
}

TEST(JsonLector, QuoteOfTheInputCanBeLeftOut) {
  // The message quotes the value found in the input; sin_cita gives the same failure without that
  // quote but keeps its kind and what was expected.
  const Fallo f = tipo_invalido(Valor("1234"), "u64");
  EXPECT_EQ(f.mensaje, R"(invalid type: string "1234", expected u64)");
  EXPECT_EQ(f.sin_cita().mensaje, "invalid type: string, expected u64");
  EXPECT_EQ(valor_invalido(Valor(-1), "u64").sin_cita().mensaje, "invalid value: integer, expected u64");
  const std::array<std::string_view, 2> casos{"a", "b"};
  // The accepted names stay in the message because they come from the program's own list and not
  // from the input.
  EXPECT_EQ(variante_desconocida("1234", casos).sin_cita().mensaje, "unknown variant, expected `a` or `b`");
  // A missing field is named from the table, so there is no input to leave out and the message is
  // unchanged.
  EXPECT_EQ(falta_campo("x").sin_cita().mensaje, "missing field `x`");
}

TEST(JsonArchivo, StrictReading) {
  // The exact message is dropped here, as these cases ask just whether the text is accepted.
  const auto leer_helado = [](const std::string& texto) -> std::string {
    auto leido = leer_archivo<Helado>(texto);
    return leido ? a_texto(*leido) : "error";
  };
  const std::string bien = R"({"bolas":1,"sabor":"fresa"})";
  const std::string escrito = R"({"bolas":1,"nombre":null,"sabor":"fresa","cono":false,"precio":0.0})";
  // Space, tab, carriage return and line feed are the white space JSON allows, and they may stand
  // before and after the value.
  EXPECT_EQ(leer_helado(" \t\r\n" + bien + " \t\r\n"), escrito);
  EXPECT_EQ(leer_helado(bien + " x"), "error");
  // A second value after the first is refused just like any other trailing text.
  EXPECT_EQ(leer_helado(bien + bien), "error");
  // The three bytes are the UTF-8 byte order mark, which is not accepted as leading white space.
  EXPECT_EQ(leer_helado("\xEF\xBB\xBF" + bien), "error");
  EXPECT_EQ(leer_helado(R"({"bolas":1,"sabor":"fresa","bolas":2})"), "error");
  // The repeated key is one the record does not know; it would otherwise be ignored, so duplicates
  // have to be found before the table is applied.
  EXPECT_EQ(leer_helado(R"({"bolas":1,"sabor":"fresa","otro":1,"otro":2})"), "error");
  EXPECT_EQ(leer_helado(R"({"bolas":1,"sabor":"fresa")"), "error");

  // The check reaches into nested values: the repeat is in the second object of a list.
  EXPECT_EQ(analizar_archivo(R"([{"x":1},{"x":1,"x":2}])").error().mensaje, "duplicate field `x`");
  // Keys are compared within one object, so the same name in a sibling or in an enclosing object
  // is no duplicate.
  EXPECT_EQ(analizar_archivo(R"([{"x":[{"y":1}]},{"x":{"x":1}}])")->dump(), R"([{"x":[{"y":1}]},{"x":{"x":1}}])");
}

// Repeats abre and cierra the same number of times around a 1. When abre opens several containers,
// cierra must close them in reverse order, as "[{\"n\":" does with "}]", and every repetition then
// adds two levels.
std::string anidado(std::size_t niveles, std::string_view abre, std::string_view cierra) {
  std::string texto;
  for (std::size_t i = 0; i < niveles; ++i) texto += abre;
  texto += "1";
  for (std::size_t i = 0; i < niveles; ++i) texto += cierra;
  return texto;
}

TEST(JsonAnalizar, RefusesNestingDeeperThanTheLimitBeforeBuildingIt) {
  // The text spells out the limit while the cases below take it from kProfundidadMaxima, so both
  // must agree when the limit changes.
  const std::string kHondo = "recursion limit exceeded: JSON nested deeper than 512 levels";
  // The limit itself must parse and one level more must fail, for lists and for objects. The very
  // deep inputs must end in the same error, without exhausting the stack.
  const struct {
    std::string texto;
    std::string fallo;  // empty: parses
  } casos[] = {
      {anidado(kProfundidadMaxima, "[", "]"), ""},
      {anidado(kProfundidadMaxima + 1, "[", "]"), kHondo},
      {anidado(50000, "[", "]"), kHondo},
      {anidado(kProfundidadMaxima, "{\"a\":", "}"), ""},
      {anidado(kProfundidadMaxima + 1, "{\"a\":", "}"), kHondo},
      {anidado(20000, "[{\"n\":", "}]"), kHondo},
      // Depth counts what is open at once, not how many containers there are.
      {"[" +
           [] {
             std::string t;
             for (int i = 0; i < 10000; ++i) t += "[],";
             // The last element has no comma after it, as JSON allows none there. The result is
             // 10001 empty lists side by side, never more than two levels deep.
             return t + "[]";
           }() +
           "]",
       ""},
  };
  for (const auto& c : casos) {
    const auto valor = analizar(c.texto);
    if (c.fallo.empty()) {
      // The streamed message is evaluated just when the expectation fails, so error() is not
      // called on a good result. The text is cut to 40 characters because some inputs have many
      // thousands.
      EXPECT_TRUE(valor) << c.texto.substr(0, 40) << ": " << valor.error().mensaje;
    } else {
      // This must end the test on failure, because the next line reads the error, which a good
      // result does not have.
      ASSERT_FALSE(valor) << c.texto.substr(0, 40);
      EXPECT_EQ(valor.error().mensaje, c.fallo) << c.texto.substr(0, 40);
    }
  }
  // A text that is not JSON is refused without quoting it (it may carry a password).
  const auto roto = analizar(R"({"clave":"secreto" x})");
  ASSERT_FALSE(roto);
  // Just the beginning is compared, so the test does not depend on the reported position.
  EXPECT_TRUE(roto.error().mensaje.starts_with("invalid JSON at byte ")) << roto.error().mensaje;
  EXPECT_EQ(roto.error().mensaje.find("secreto"), std::string::npos);
  // The files' strict reading goes through the same limit; messages keep their last value of a key.
  EXPECT_EQ(analizar_archivo(anidado(600, "[", "]")).error().mensaje, kHondo);
  // The looser parser accepts a repeated key and the later value wins, where analizar_archivo
  // would report a duplicate field.
  EXPECT_EQ(analizar(R"({"x":1,"x":2})")->dump(), R"({"x":2})");
}

TEST(JsonArchivo, PrettyLayout) {
  // An empty list stays on one line, also when it is nested, as "l" shows below; other containers
  // put each member on its own line, indented by two spaces per level.
  EXPECT_EQ(legible("[]"), "[]");
  EXPECT_EQ(legible(R"([{"id":"a","n":1},{"id":"b","l":[]}])"),
            "[\n  {\n    \"id\": \"a\",\n    \"n\": 1\n  },\n  {\n    \"id\": \"b\",\n    \"l\": []\n  }\n]");
  // Brackets, commas, colons and escaped quotes inside texts stay as they are.
  EXPECT_EQ(legible(R"({"a":"x,[]:{}\"y\\","b":[1,2]})"),
            "{\n  \"a\": \"x,[]:{}\\\"y\\\\\",\n  \"b\": [\n    1,\n    2\n  ]\n}");
}

TEST(JsonError, EngineErrorObjects) {
  using C = EngineError::Caso;
  // Each error is written in two ways that differ in key order: a_valor builds a value whose keys
  // are sorted, and a_texto writes straight from the table.
  struct CasoError {
    EngineError error;
    std::string valor;  // what a rejected call carries: keys in byte order
    std::string texto;  // as a field of a record: keys in table order
  };
  // An error without detail has no "detalle" key, while an empty detail is still written as "".
  // System messages are fetched at run time because their wording depends on the platform. U+FFFD
  // stands in ordinary literals between the raw ones, since raw strings do not process escapes.
  const CasoError casos[] = {
      {EngineError(C::NotFound), R"({"tipo":"NotFound"})", R"({"tipo":"NotFound"})"},
      {EngineError(C::Corrupt, ""), R"({"detalle":"","tipo":"Corrupt"})", R"({"tipo":"Corrupt","detalle":""})"},
      {EngineError(C::Internal, "a\"\xff"),
       R"({"detalle":"a\")"
       "\xEF\xBF\xBD"
       R"(","tipo":"Internal"})",
       R"({"tipo":"Internal","detalle":"a\")"
       "\xEF\xBF\xBD"
       R"("})"},
      {EngineError::page_out_of_range(7, 3), R"({"detalle":{"count":3,"page":7},"tipo":"PageOutOfRange"})",
       R"({"tipo":"PageOutOfRange","detalle":{"page":7,"count":3}})"},
      {EngineError(C::Escritura, "disco lleno"), R"({"detalle":"disco lleno","tipo":"Escritura"})",
       R"({"tipo":"Escritura","detalle":"disco lleno"})"},
      {EngineError(C::Cancelado), R"({"tipo":"Cancelado"})", R"({"tipo":"Cancelado"})"},
      // A failed write names its cause beside the system's text.
      {EngineError::escritura(EACCES, "a.pdf: "),
       R"({"causa":"EACCES","detalle":"a.pdf: )" + std::system_category().message(EACCES) + R"(","tipo":"Escritura"})",
       R"({"tipo":"Escritura","detalle":"a.pdf: )" + std::system_category().message(EACCES) + R"(","causa":"EACCES"})"},
      {EngineError::escritura("WordGrande", "grande"),
       R"({"causa":"WordGrande","detalle":"grande","tipo":"Escritura"})",
       R"({"tipo":"Escritura","detalle":"grande","causa":"WordGrande"})"},
      // A number the system has no name for is given as the number.
      {EngineError::escritura(999999),
       R"({"causa":"999999","detalle":")" + std::system_category().message(999999) + R"(","tipo":"Escritura"})",
       R"({"tipo":"Escritura","detalle":")" + std::system_category().message(999999) + R"(","causa":"999999"})"},
  };
  for (const auto& c : casos) {
    // The error's name is printed on failure to tell which row it was, as several rows share the
    // name Escritura but differ in cause.
    EXPECT_EQ(a_valor(c.error).dump(), c.valor) << c.error.nombre();
    EXPECT_EQ(a_texto(c.error), c.texto) << c.error.nombre();
  }
  // With no error the field is null instead of an object with an empty tag.
  EXPECT_EQ(a_texto(std::optional<EngineError>()), "null");
}

}  // namespace
}  // namespace kiv_pdf_core::json
