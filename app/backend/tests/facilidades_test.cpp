// The shell facilities' argument readings, up to the point where a dialog or another program would
// be reached: a call whose arguments fail is refused before anything is shown or started.

#include "shell/facilidades.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_pdf::shell {
namespace {

using json = nlohmann::json;

// Runs one facility and hands back its answer. The callback writes to a local by reference, so
// this helper suits only calls that answer before atender_facilidad returns.
puente::Desenlace llamar(const std::string& nombre, const json& args) {
  std::optional<puente::Desenlace> desenlace;
  Facilidades facilidades;
  atender_facilidad(&facilidades, nombre, args,
                    puente::Respuesta([&](puente::Desenlace d) { desenlace = std::move(d); }));
  // A non-fatal check, since the fatal ones cannot be used in a function that returns a value;
  // without an answer the caller gets a default Desenlace.
  EXPECT_TRUE(desenlace) << nombre << " answered later";
  return desenlace.value_or(puente::Desenlace{});
}

TEST(Facilidades, ArgumentsAreReadByTheCommandsReader) {
  struct Caso {
    const char* nombre;
    json args;
    std::string texto;
  };
  // Each text is the complete message. A fault inside a nested value is reported under the outer
  // argument: a filter without `nombre` is blamed on `filtros`. The path with a NUL is built with
  // its length of 7, because a plain literal would end at the NUL and pass as "/tmp".
  const Caso casos[] = {
      {"shell:rutas.carpeta",
       {{"ruta", 1}},
       "invalid args `ruta` for command `shell:rutas.carpeta`: invalid type: integer `1`, expected a string"},
      {"shell:rutas.base", json::object(),
       "invalid args `ruta` for command `shell:rutas.base`: command shell:rutas.base missing required key ruta"},
      {"shell:dialogo.mensaje",
       {{"mensaje", "m"}},
       "invalid args `titulo` for command `shell:dialogo.mensaje`: command shell:dialogo.mensaje missing required key "
       "titulo"},
      {"shell:dialogo.mensaje",
       {{"titulo", "t"}, {"mensaje", "m"}, {"tipo", "aviso!"}},
       "invalid args `tipo` for command `shell:dialogo.mensaje`: unknown variant `aviso!`, expected one of `info`, "
       "`aviso`, `error`"},
      {"shell:dialogo.confirmar",
       {{"titulo", "t"}, {"mensaje", "m"}, {"aceptar", false}},
       "invalid args `aceptar` for command `shell:dialogo.confirmar`: invalid type: boolean `false`, expected a "
       "string"},
      {"shell:dialogo.abrir",
       {{"multiple", "si"}},
       "invalid args `multiple` for command `shell:dialogo.abrir`: invalid type: string \"si\", expected a boolean"},
      {"shell:dialogo.abrir", json::parse(R"({"filtros":[{"extensiones":["pdf"]}]})"),
       "invalid args `filtros` for command `shell:dialogo.abrir`: missing field `nombre`"},
      {"shell:dialogo.guardar", json::parse(R"({"filtro":{"nombre":"PDF","extensiones":"pdf"}})"),
       "invalid args `filtro` for command `shell:dialogo.guardar`: invalid type: string \"pdf\", expected a sequence"},
      {"shell:abridor.abrir",
       {{"url", nullptr}},
       "invalid args `url` for command `shell:abridor.abrir`: invalid type: null, expected a string"},
      {"shell:abridor.mostrar",
       {{"ruta", std::string("/tmp\0/x", 7)}},
       "invalid args `ruta` for command `shell:abridor.mostrar`: invalid value: string \"/tmp\\u0000/x\", expected a "
       "path without NUL"},
      // The page's callers know this facility's own text.
      {"shell:rutas.unir",
       {{"partes", "/a"}},
       "invalid args `partes` for shell:rutas.unir: expected an array of strings"},
      {"shell:rutas.unir", json::parse(R"({"partes":["/a",2]})"),
       "invalid args `partes` for shell:rutas.unir: expected an array of strings"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre + std::string(" ") + c.args.dump());
    const puente::Desenlace d = llamar(c.nombre, c.args);
    EXPECT_FALSE(d.ok);
    // The error travels as a JSON string, so it is parsed before comparing; otherwise its quotes
    // and escapes would differ from the plain text.
    EXPECT_EQ(json::parse(d.json), json(c.texto));
  }
}

TEST(Facilidades, ReadArgumentsReachTheFacility) {
  // The space inside "b c" is kept as it is, and one slash goes between parts.
  EXPECT_EQ(llamar("shell:rutas.unir", {{"partes", {"/a", "b c", "d.pdf"}}}).json, R"("/a/b c/d.pdf")");
  // The key `extra` is not one the facility reads, and it does not cause a rejection.
  EXPECT_EQ(llamar("shell:rutas.carpeta", {{"ruta", "/a/b.pdf"}, {"extra", 1}}).json, R"("/a")");
  // An empty array instead of an object is accepted here, where no argument is read.
  EXPECT_EQ(llamar("shell:app.nombre", json::array()).json, R"("Kiv PDF")");
}

}  // namespace
}  // namespace kiv_pdf::shell
