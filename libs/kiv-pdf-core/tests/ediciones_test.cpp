/*
 * Pins how the JSON edit set of the `editar` command is read, down to the wording of each
 * rejection. `leer` goes through comandos::arg, which puts the command and argument names before
 * the reader's message, while `estilo` and `marca` call json::leer and get the bare message. All
 * three reduce the outcome to a string, so good and bad inputs share one kind of table. Structures
 * may come as objects by key or as arrays by position, and the tables cover both forms.
 */
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_pdf_core::editar {
namespace {

using json::Valor;

const std::string kRechazo = "invalid args `ediciones` for command `editar`: ";

// The edit set read from the argument, summed up, or the rejection.
std::string leer(const std::string& ediciones) {
  auto leido = comandos::arg<Ediciones>("editar", "ediciones", Valor::parse(R"({"ediciones":)" + ediciones + "}"));
  if (!leido) return leido.error();
  // The counts stand in the order textos, bloques, tapas, marcas, so `0 0 1 0` is a set with one
  // cover.
  return std::to_string(leido->textos.size()) + " " + std::to_string(leido->bloques.size()) + " " +
         std::to_string(leido->tapas.size()) + " " + std::to_string(leido->marcas.size());
}

// Writing the style back as JSON makes the defaults visible: an absent `interlineado` shows as
// null and the size 12 as 12.0.
std::string estilo(const std::string& valor) {
  auto leido = json::leer<EstiloTexto>(Valor::parse(valor));
  return leido ? json::a_texto(*leido) : leido.error().mensaje;
}

struct Caso {
  std::string entrada;
  std::string esperado;
};

// Valid although it leaves out `negrita`, `cursiva` and `interlineado`, the three members that may
// be absent.
const std::string kEstilo = R"({"familia":"helvetica","tamano":12,"color":[0,0,0],"alineacion":"izquierda"})";
const std::string kTapa = R"({"pagina":0,"rect":[0,0,1,1],"color":[0,0,0],"borrar":true})";

// An absent list is empty, but null is refused. Unknown keys are skipped without a look at their
// value, and case counts, so `"Textos":5` does no harm. The array form may stop early, as
// `[[],[]]` does, but not exceed four lists. In the row with two faults the one in `tapas` is
// reported, although `textos` is written first and holds a page of -1.
TEST(Ediciones, ListsAndTheirFaults) {
  const Caso casos[] = {
      {"{}", "0 0 0 0"},
      {"[]", "0 0 0 0"},
      {"[[],[]]", "0 0 0 0"},
      {R"({"extra":1,"Textos":5,"tapas":[)" + kTapa + "]}", "0 0 1 0"},
      {R"({"textos":[{"pagina":0,"rect":[10,10,200,40],"texto":"Hola","estilo":)" + kEstilo + "}]}", "1 0 0 0"},
      {R"([[[0,[10,10,200,40],"Hola",)" + kEstilo + "]]]", "1 0 0 0"},
      {R"({"textos":null})", kRechazo + "invalid type: null, expected a sequence"},
      {R"({"textos":{}})", kRechazo + "invalid type: map, expected a sequence"},
      // Members in key order: `tapas` before `textos`.
      {R"({"textos":[{"pagina":-1}],"tapas":[{"pagina":0,"rect":[0,0,1,1],"color":[0,0,0]}]})",
       kRechazo + "missing field `borrar`"},
      {R"({"bloques":[{"pagina":0,"rect":[0,0,1,1],"texto":"x","estilo":)" + kEstilo + "}]}",
       kRechazo + "missing field `indice`"},
      {"[[],[],[],[],[]]", kRechazo + "invalid length 5, expected struct Ediciones with 4 elements"},
  };
  for (const auto& c : casos) EXPECT_EQ(leer(c.entrada), c.esperado) << c.entrada;
}

TEST(Ediciones, TextStyle) {
  // The full form, with each member written out, that both short and complete inputs must give.
  const std::string leido =
      R"({"familia":"helvetica","negrita":false,"cursiva":false,"tamano":12.0,"color":[0,0,0],"alineacion":"izquierda","interlineado":null})";
  // A variant may be a string or an object with one null member, and its name is matched by case.
  // `["courier"]` reports length 3 though it has one element: positions 1 and 2, `negrita` and
  // `cursiva`, take their defaults, so the first gap that counts is `tamano` at 3. An object with
  // several members missing names the first in field order, here `familia`.
  const Caso casos[] = {
      {kEstilo, leido},
      {R"({"familia":"helvetica","tamano":12,"color":[0,0,0],"alineacion":"izquierda","interlineado":null})", leido},
      {R"(["times",true,false,10.5,[255,0,0],"centro",13])",
       R"({"familia":"times","negrita":true,"cursiva":false,"tamano":10.5,"color":[255,0,0],"alineacion":"centro","interlineado":13.0})"},
      {R"(["times",true,false,10.5,[255,0,0],"centro"])",
       R"({"familia":"times","negrita":true,"cursiva":false,"tamano":10.5,"color":[255,0,0],"alineacion":"centro","interlineado":null})"},
      {R"({"familia":{"times":null},"tamano":1,"color":[0,0,0],"alineacion":{"derecha":null}})",
       R"({"familia":"times","negrita":false,"cursiva":false,"tamano":1.0,"color":[0,0,0],"alineacion":"derecha","interlineado":null})"},
      {R"(["courier"])", "invalid length 3, expected struct EstiloTexto with 7 elements"},
      {R"({"color":[0,0,0],"alineacion":"centro"})", "missing field `familia`"},
      {R"({"familia":"Helvetica","tamano":12,"color":[0,0,0],"alineacion":"izquierda"})",
       "unknown variant `Helvetica`, expected one of `original`, `helvetica`, `times`, `courier`, `notosans`, "
       "`notoserif`"},
      {R"({"familia":"times","tamano":12,"color":[0,0,0],"alineacion":"izquierda","interlineado":"1.5"})",
       R"(invalid type: string "1.5", expected f32)"},
      {R"({"familia":"times","tamano":12,"color":[255,0],"alineacion":"izquierda"})",
       "invalid length 2, expected an array of length 3"},
      {R"({"familia":"times","tamano":12,"color":[300,0,0],"alineacion":"izquierda"})",
       "invalid value: integer `300`, expected u8"},
      {R"({"familia":"times","tamano":12,"color":"#ff0000","alineacion":"izquierda"})",
       R"(invalid type: string "#ff0000", expected an array of length 3)"},
      {R"({"familia":"times","tamano":12,"color":[0,0,0],"alineacion":"Centro"})",
       "unknown variant `Centro`, expected one of `izquierda`, `centro`, `derecha`, `justificada`"},
  };
  for (const auto& c : casos) EXPECT_EQ(estilo(c.entrada), c.esperado) << c.entrada;
}

// The mark read, summed up as its case and a few of its fields, or the reader's message.
std::string marca(const std::string& valor) {
  auto leido = json::leer<Marca>(Valor::parse(valor));
  if (!leido) return leido.error().mensaje;
  // One overload serves the text marks, so the variant index put in front is what tells
  // `subrayado` (1) from `tachado` (2). Reordering the alternatives of `caso` changes these
  // numbers and breaks the table.
  struct Describir {
    std::string operator()(const MarcaDeTexto& m) const {
      return "texto " + json::a_texto(m.pagina) + " " + json::a_texto(m.quads) + " " + json::a_texto(m.opacidad);
    }
    std::string operator()(const Marca::Rectangulo& m) const { return "rectangulo " + json::a_texto(m.rect); }
    std::string operator()(const Marca::Linea& m) const {
      return "linea " + json::a_texto(m.a) + json::a_texto(m.b) + (m.flecha ? " flecha" : "");
    }
    std::string operator()(const Marca::Trazo& m) const { return "trazo " + json::a_texto(m.trazos); }
    std::string operator()(const Marca::Nota& m) const {
      return "nota " + json::a_texto(m.x) + " " + json::a_texto(m.y) + " " + m.texto + " " + json::a_texto(m.color);
    }
  };
  return std::to_string(leido->caso.index()) + " " + std::visit(Describir{}, leido->caso);
}

// The array form puts the case name first and does not count it: `["linea",0]` has length 1.
// Objects skip keys the case does not use, such as `grosor` in a `subrayado`, while one element
// too many in an array is refused. Whole numbers are taken for coordinates, so 10 reads as 10.0,
// but 2.0 is refused as a page.
TEST(Marcas, CasesInEitherForm) {
  const std::string quad = "[0,0,1,0,0,1,1,1]";
  const Caso casos[] = {
      {R"({"tipo":"nota","pagina":0,"x":10,"y":20,"texto":"Revisar","color":[255,200,0]})",
       "6 nota 10.0 20.0 Revisar [255,200,0]"},
      {R"(["nota",0,10,20,"Revisar",[255,200,0]])", "6 nota 10.0 20.0 Revisar [255,200,0]"},
      {R"({"color":[0,0,0],"opacidad":0.5,"quads":[)" + quad + R"(],"pagina":2,"tipo":"subrayado","grosor":3})",
       "1 texto 2 [[0.0,0.0,1.0,0.0,0.0,1.0,1.0,1.0]] 0.5"},
      {R"(["tachado",0,[],[0,0,0],1])", "2 texto 0 [] 1.0"},
      {R"({"tipo":"linea","pagina":0,"a":[0,0],"b":[5,5],"flecha":true,"color":[0,0,0],"grosor":1,"opacidad":1,"rect":9})",
       "4 linea [0.0,0.0][5.0,5.0] flecha"},
      {R"(["trazo",0,[[],[[1,2],[3,4]]],[0,0,0],1,1])", "5 trazo [[],[[1.0,2.0],[3.0,4.0]]]"},
      {R"(["rectangulo",0,{"x0":1,"y0":2,"x1":3,"y1":4},[0,0,0],1,1])",
       R"(3 rectangulo {"x0":1.0,"y0":2.0,"x1":3.0,"y1":4.0})"},
      // The case name comes first, wherever "tipo" stands.
      {R"({"color":5,"tipo":"Nota"})",
       "unknown variant `Nota`, expected one of `resaltado`, `subrayado`, `tachado`, `rectangulo`, `linea`, `trazo`, "
       "`nota`"},
      {R"({"tipo":6})", "invalid type: integer `6`, expected variant identifier"},
      {R"({"pagina":0})", "missing field `tipo`"},
      {"[]", "missing field `tipo`"},
      {R"({"tipo":"resaltado","pagina":0,"quads":[],"color":[0,0,0]})", "missing field `opacidad`"},
      {R"({"tipo":"resaltado","pagina":0,"opacidad":1})", "missing field `quads`"},
      {R"(["linea",0])", "invalid length 1, expected struct variant Marca::Linea with 7 elements"},
      {R"(["linea"])", "invalid length 0, expected struct variant Marca::Linea with 7 elements"},
      {R"(["rectangulo",0,[0,0,1,1],[0,0,0],1,1,0])",
       "invalid length 6, expected struct variant Marca::Rectangulo with 5 elements"},
      {R"(["rectangulo",0,[0,0,1,1,1],[0,0,0],1,1])", "invalid length 5, expected struct RectPt with 4 elements"},
      {R"(["resaltado",0,[[0,0,1,0,0,1,1]],[0,0,0],1])", "invalid length 7, expected an array of length 8"},
      {R"(["resaltado",0,[[0,0,1,0,0,1,1,1,1]],[0,0,0],1])", "invalid length 9, expected an array of length 8"},
      {R"(["nota",0,1,1,"x",[255,0,0,0]])", "invalid length 4, expected an array of length 3"},
      {R"(["nota",0,1,1,"x",[256,0,0]])", "invalid value: integer `256`, expected u8"},
      {R"(["nota",-1,1,1,"x",[0,0,0]])", "invalid value: integer `-1`, expected u32"},
      {R"(["nota",2.0,1,1,"x",[0,0,0]])", "invalid type: floating point `2.0`, expected u32"},
      {R"(["linea",0,[0,0],[1,1],1,[0,0,0],1,1])", "invalid type: integer `1`, expected a boolean"},
      {R"(["nota",0,1,1,null,[0,0,0]])", "invalid type: null, expected a string"},
      {R"(["trazo",0,null,[0,0,0],1,1])", "invalid type: null, expected a sequence"},
      {R"("nota")", R"(invalid type: string "nota", expected internally tagged enum Marca)"},
  };
  for (const auto& c : casos) EXPECT_EQ(marca(c.entrada), c.esperado) << c.entrada;
  EXPECT_EQ(leer(R"({"marcas":[]})"), "0 0 0 0");
  // One bad mark rejects the whole set, even after a good one, and the message does not say which
  // mark it was.
  EXPECT_EQ(leer(R"({"marcas":[["nota",0,1,1,"x",[0,0,0]],["nota"]]})"),
            kRechazo + "invalid length 0, expected struct variant Marca::Nota with 5 elements");
}

}  // namespace
}  // namespace kiv_pdf_core::editar
