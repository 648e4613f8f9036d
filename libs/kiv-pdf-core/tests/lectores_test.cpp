// The readers of the geometry records, export options, byte lists and stamps, as the commands take
// them from their arguments.

#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/convertir/opciones_imagenes.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/types/estampas.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kiv_pdf_core::comandos {
namespace {

using json::Valor;

// Reads the argument `clave` of `{clave: valor}` as T and writes it back, or gives the rejection.
template <class T>
std::function<std::string(const char*)> lector(const char* comando, const char* clave) {
  // Both names are captured by value, so the returned function outlives this call. `valor` is
  // spliced in unquoted, so it must be JSON text itself: a string argument needs its own quotes.
  return [=](const char* valor) -> std::string {
    const Valor args = Valor::parse(std::string(R"({")") + clave + R"(":)" + valor + "}");
    auto leido = arg<T>(comando, clave, args);
    return leido ? json::a_texto(*leido) : leido.error();
  };
}

// `esperado` is either the value as written back or the whole rejection text. The two are compared
// alike, so a case meant to pass fails with the reader's message on show.
struct Caso {
  const char* valor;
  std::string esperado;
};

// EXPECT rather than ASSERT lets the rest of the table run after a mismatch, and the JSON of the
// failing case is printed to tell it from its neighbours.
void comprobar(const std::function<std::string(const char*)>& leer, std::initializer_list<Caso> casos) {
  for (const Caso& c : casos) EXPECT_EQ(leer(c.valor), c.esperado) << c.valor;
}

// A rectangle may come as four numbers by position or as an object by name, and both are written
// back as the same object.
TEST(Lectores, Rectangles) {
  const std::string rechazo = "invalid args `rect` for command `color_fondo`: ";
  const std::string rect = R"({"x0":10.0,"y0":20.0,"x1":110.0,"y1":60.0})";
  // In an object the order is free and the extra `w` is ignored, but names are case-sensitive:
  // `X0` leaves `x0` missing. Corners are kept as given, so x0 110 with x1 10.5 is not swapped.
  // 1e39 lies past the largest 32-bit float, about 3.4e38; it is accepted and comes back as null,
  // since JSON has no infinity.
  comprobar(lector<types::RectPt>("color_fondo", "rect"),
            {
                {"[10,20,110,60]", rect},
                {R"({"y1":60,"x1":110,"y0":20,"x0":10,"w":5})", rect},
                {"[110,60,10.5,20]", R"({"x0":110.0,"y0":60.0,"x1":10.5,"y1":20.0})"},
                {"[1e39,0,0,-1e39]", R"({"x0":null,"y0":0.0,"x1":0.0,"y1":null})"},
                {"[10,20,110]", rechazo + "invalid length 3, expected struct RectPt with 4 elements"},
                {"[10,20,110,60,1]", rechazo + "invalid length 5, expected struct RectPt with 4 elements"},
                {R"({"x0":10,"y0":20,"x1":110})", rechazo + "missing field `y1`"},
                {R"({"X0":10,"y0":20,"x1":110,"y1":60})", rechazo + "missing field `x0`"},
                {"null", rechazo + "invalid type: null, expected struct RectPt"},
            });
  // An absent key is told apart from a null one: null reaches the type check above, while `{}` is
  // refused for the missing key, under the same prefix.
  EXPECT_EQ(arg<types::RectPt>("color_fondo", "rect", Valor::parse("{}")).error(),
            rechazo + "command color_fondo missing required key rect");
}

// Each rejection names the command and the argument, so the three readers here have a prefix of
// their own.
TEST(Lectores, PointsPageReferencesAndBytes) {
  const std::string punto = "invalid args `a` for command `seleccion_texto`: ";
  // Unlike a rectangle, a point has a single form, the array of two: an object with `x` and `y` is
  // refused as a map.
  comprobar(lector<types::Punto>("seleccion_texto", "a"),
            {
                {"[10,20]", "[10.0,20.0]"},
                {"[10,20,30]", punto + "invalid length 3, expected an array of length 2"},
                {R"({"x":1,"y":2})", punto + "invalid type: map, expected an array of length 2"},
            });
  const std::string paginas = "invalid args `paginas` for command `componer`: ";
  // By position the order is document, page, rotation, so `[1,0,-90]` is page 0 of document 1
  // turned by -90. One list may mix arrays and objects. 2147483648 is one past the largest i32,
  // and it is rejected rather than wrapped to a negative rotation.
  comprobar(lector<std::vector<types::PaginaRef>>("componer", "paginas"),
            {
                {R"([[1,0,-90],{"rotacion":90,"page":2,"doc":1}])",
                 R"([{"doc":1,"page":0,"rotacion":-90},{"doc":1,"page":2,"rotacion":90}])"},
                {"[[1,0]]", paginas + "invalid length 2, expected struct PaginaRef with 3 elements"},
                // Present members are examined before missing ones.
                {R"([{"page":"0","rotacion":0}])", paginas + R"(invalid type: string "0", expected u32)"},
                {"[[1,0,2147483648]]", paginas + "invalid value: integer `2147483648`, expected i32"},
                {"null", paginas + "invalid type: null, expected a sequence"},
            });
  const std::string png = "invalid args `png` for command `firmas_guardar_dibujo`: ";
  // An empty list is a valid list of bytes. 256 is one past the largest byte and refuses the whole
  // argument, where a silent cut would have stored 0.
  comprobar(lector<std::vector<std::uint8_t>>("firmas_guardar_dibujo", "png"),
            {
                {"[137,80,78,71]", "[137,80,78,71]"},
                {"[]", "[]"},
                {"[137,80,256]", png + "invalid value: integer `256`, expected u8"},
            });
  // The byte reader is also called directly, with no command or argument name around it, on both
  // ends of the range.
  EXPECT_EQ(json::a_texto(*json::leer_bytes(Valor::parse("[0,255]"))), "[0,255]");
}

TEST(Lectores, PictureExportOptions) {
  // Tail shared by the refusals of `base`, whatever the cause: empty, too long, a slash, a NUL or
  // a dot name.
  const std::string kNombre = R"(expected a file name of 1 to 200 bytes, not "." or "..", without "/" or NUL)";
  const std::string rechazo = "invalid args `opciones` for command `convertir_a_imagenes`: ";
  // The fields are joined by hand with spaces. Format, resolution and pages pass through the JSON
  // writer, which is why `png` shows in quotes, while folder and base are printed raw.
  const auto leer = [](const char* valor) -> std::string {
    auto leido = arg<convertir::OpcionesImagenes>("convertir_a_imagenes", "opciones",
                                                  Valor::parse(std::string(R"({"opciones":)") + valor + "}"));
    if (!leido) return leido.error();
    return json::a_texto(leido->formato) + " " + json::a_texto(leido->ppp) + " " + json::a_texto(leido->paginas) + " " +
           leido->carpeta.string() + " " + leido->base.texto;
  };
  // `"png"` and `{"jpg":null}` are two spellings of a variant without data, so `{"jpg":1}` is
  // refused for its payload. An empty page list is accepted but null is not, and this reader lets
  // 700 through as a resolution. Only the exact names `.` and `..` are barred: `..x` is an
  // ordinary file name and passes.
  comprobar(
      leer,
      {
          {R"({"formato":"png","ppp":150,"paginas":[2,0],"carpeta":"/tmp/fotos","base":"informe"})",
           R"("png" 150 [2,0] /tmp/fotos informe)"},
          {R"([{"jpg":null},700,[],"/tmp","x"])", R"("jpg" 700 [] /tmp x)"},
          {R"(["PNG",150,[],"/tmp","x"])", rechazo + "unknown variant `PNG`, expected `png` or `jpg`"},
          {R"([{"jpg":1},150,[],"/tmp","x"])", rechazo + "invalid type: integer `1`, expected unit"},
          {R"(["png",150,null,"/tmp","x"])", rechazo + "invalid type: null, expected a sequence"},
          {R"(["png",150,[],"/tmp"])", rechazo + "invalid length 4, expected struct OpcionesImagenes with 5 elements"},
          // The folder is a path: a NUL would cut it.
          {R"(["png",150,[],"/tmp\u0000/x","x"])",
           rechazo + R"(invalid value: string "/tmp\u0000/x", expected a path without NUL)"},
          {R"(["png",150,[],7,"x"])", rechazo + "invalid type: integer `7`, expected a string"},
          // The stem is one file name inside that folder.
          {R"(["png",150,[],"/tmp","a\u0000x"])", rechazo + R"(invalid value: string "a\u0000x", )" + kNombre},
          {R"(["png",150,[],"/tmp","../x"])", rechazo + R"(invalid value: string "../x", )" + kNombre},
          {R"(["png",150,[],"/tmp",".."])", rechazo + R"(invalid value: string "..", )" + kNombre},
          {R"(["png",150,[],"/tmp","."])", rechazo + R"(invalid value: string ".", )" + kNombre},
          {R"(["png",150,[],"/tmp",""])", rechazo + R"(invalid value: string "", )" + kNombre},
          {R"(["png",150,[],"/tmp","..x"])", R"("png" 150 [] /tmp ..x)"},
          {R"(["png",150,[],"/tmp",7])", rechazo + "invalid type: integer `7`, expected a string"},
      });
  // The limit is inclusive: 200 bytes pass and 201 do not. The rejection quotes the name in full,
  // without shortening it.
  const std::string largo(200, 'n');
  EXPECT_EQ(leer((R"(["png",150,[],"/t",")" + largo + "\"]").c_str()), R"("png" 150 [] /t )" + largo);
  EXPECT_EQ(leer((R"(["png",150,[],"/t",")" + largo + "n\"]").c_str()),
            rechazo + "invalid value: string \"" + largo + "n\", " + kNombre);
}

TEST(Lectores, StampsAndDateTexts) {
  // Prints page, signature and rotation of each stamp, closed by a semicolon. The rectangle must
  // be readable but is left out of the text, so these cases do not check its values.
  const auto estampas = [](const char* valor) -> std::string {
    auto leido = arg<std::vector<types::EstampaUi>>("firmar", "estampas",
                                                    Valor::parse(std::string(R"({"estampas":)") + valor + "}"));
    if (!leido) return leido.error();
    std::string out;
    for (const auto& e : *leido) out += json::a_texto(e.pagina) + " " + e.firma + " " + json::a_texto(e.rotacion) + ";";
    return out;
  };
  const std::string rechazo = "invalid args `estampas` for command `firmar`: ";
  // The rotation may be left out in both forms and then reads as 0.0: `[1,[0,0,10,10],"ab"]` gives
  // `1 ab 0.0;`. The length message still speaks of 4 elements, the full count, and a fifth one is
  // refused. `firma` has to be a string, so null does not stand for an absent one.
  comprobar(
      estampas,
      {
          {R"([{"pagina":0,"rect":[0,0,10,10],"firma":"ab"}])", "0 ab 0.0;"},
          {R"([[1,[0,0,10,10],"ab"],[2,[0,0,10,10],"cd",90]])", "1 ab 0.0;2 cd 90.0;"},
          {R"([[1,[0,0,10,10],"ab",90,1]])", rechazo + "invalid length 5, expected struct EstampaUi with 4 elements"},
          {R"([{"pagina":0,"rect":[0,0,10,10],"firma":null}])", rechazo + "invalid type: null, expected a string"},
      });
  // A date text has no optional member: four of its five elements are refused. Written back, the
  // members follow the order of the positional form, whatever order the object had, and whole
  // coordinates gain a decimal, 72 becoming 72.0.
  comprobar(
      lector<std::vector<types::TextoFecha>>("firmar", "textos"),
      {
          {R"([{"texto":"1 de mayo","tamano":10,"y":700.5,"x":72,"pagina":0}])",
           R"([{"pagina":0,"x":72.0,"y":700.5,"tamano":10.0,"texto":"1 de mayo"}])"},
          {R"([[0,1,2,3]])",
           "invalid args `textos` for command `firmar`: invalid length 4, expected struct TextoFecha with 5 elements"},
      });
}

}  // namespace
}  // namespace kiv_pdf_core::comandos
