/*
 * Pins the exact text in which a list of FirmaGuardada is stored and which texts are accepted when
 * it is read back. Writing is checked both indented, as the file holds it, and compact; a list
 * that was read is compared by writing it compact again, so the records need no equality operator.
 */
#include "kiv_pdf_core/json/archivo.hpp"
#include "kiv_pdf_core/types/firma_guardada.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core::types {
namespace {

using Lista = std::vector<FirmaGuardada>;

TEST(Biblioteca, FileWrittenByteForByte) {
  EXPECT_EQ(json::texto_archivo(Lista{}), "[]");
  const Lista una{{"0017a2b4c5d6e7f80001", "Ana \"A\"", "dibujada", 320, 96}};
  const std::string archivo =
      "[\n"
      "  {\n"
      "    \"id\": \"0017a2b4c5d6e7f80001\",\n"
      "    \"nombre\": \"Ana \\\"A\\\"\",\n"
      "    \"tipo\": \"dibujada\",\n"
      "    \"ancho\": 320,\n"
      "    \"alto\": 96\n"
      "  }\n"
      "]";
  EXPECT_EQ(json::texto_archivo(una), archivo);
  const auto leida = json::leer_archivo<Lista>(archivo);
  ASSERT_TRUE(leida);
  EXPECT_EQ(json::a_texto(*leida), json::a_texto(una));
  EXPECT_EQ(json::a_texto(una),
            R"([{"id":"0017a2b4c5d6e7f80001","nombre":"Ana \"A\"","tipo":"dibujada","ancho":320,"alto":96}])");
}

TEST(Biblioteca, FileReading) {
  struct Caso {
    const char* texto;
    const char* esperado;  // the list written compact, or "error"
  };
  // A record may come as an array, its fields taken by position, or as an object with its keys in
  // any order and unknown ones such as `extra` skipped. Missing or repeated keys, a byte order
  // mark, text after the list and a negative width are each refused.
  const Caso casos[] = {
      {"[]", "[]"},
      {" \n[]\r\n\t", "[]"},
      {R"([["a","b","otro",1,2],{"alto":4,"ancho":3,"tipo":"imagen","nombre":"d","id":"c","extra":null}])",
       R"([{"id":"a","nombre":"b","tipo":"otro","ancho":1,"alto":2},{"id":"c","nombre":"d","tipo":"imagen","ancho":3,"alto":4}])"},
      // Any fault anywhere fails the whole list.
      {R"([{"id":"a","nombre":"b","tipo":"imagen","ancho":1,"alto":2},{"id":"c","nombre":"d","tipo":"imagen","ancho":3}])",
       "error"},
      {R"([{"id":"a","id":"a","nombre":"b","tipo":"imagen","ancho":1,"alto":2}])", "error"},
      {"\xEF\xBB\xBF[]", "error"},
      {"[] []", "error"},
      {"[],", "error"},
      {R"({"id":"a"})", "error"},
      {R"([["a","b","imagen",1]])", "error"},
      {R"([{"id":"a","nombre":"b","tipo":"imagen","ancho":-1,"alto":2}])", "error"},
  };
  for (const auto& c : casos) {
    const auto leida = json::leer_archivo<Lista>(c.texto);
    EXPECT_EQ(leida ? json::a_texto(*leida) : "error", c.esperado) << c.texto;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::types
