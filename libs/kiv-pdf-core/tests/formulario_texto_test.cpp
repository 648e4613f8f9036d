// Texts of form fields: string entries decoded whatever their encoding, and full names climbed
// through parents that may be missing, unnamed or cyclic.

#include "formulario/texto.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_pdf_core::formulario {
namespace {

// Opens a finished set of objects as a real document, with `raiz` as the trailer's /Root, so the
// tests hand over dictionaries that MuPDF has parsed rather than ones built in memory. Objects are
// then fetched by the numbers the builder gave out.
struct Objetos {
  mupdf::DocumentoPdf doc;
  explicit Objetos(const pruebas::ObjetosPdf& o, int raiz)
      : doc(mupdf::abrir_pdf(o.escribir("/Root " + std::to_string(raiz) + " 0 R")).value()) {}
  mupdf::Objeto objeto(int n) { return mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc.get(), n).value(); }
};

TEST(TextoDeDict, DecodesEachEncodingAndRefusesWhatIsNotAString) {
  const struct {
    std::string valor;
    std::optional<std::string> texto;
  } casos[] = {
      {"(Juan)", "Juan"},
      {"<FEFF004100F1006F>", "A\xC3\xB1o"},
      {"<FEFFD83DDE00>", "\xF0\x9F\x98\x80"},
      {"<FEFF0041D800>", "A\xEF\xBF\xBD"},  // unpaired surrogate
      {"<FEFF004100>", "A"},                // last odd byte ignored
      {"<EFBBBF41C3B1FF>", "A\xC3\xB1\xEF\xBF\xBD"},
      {"<41F1>", "A\xC3\xB1"},  // bytes as U+0000..U+00FF
      {"()", ""},
      {"/Juan", std::nullopt},
      {"12", std::nullopt},
      {"99 0 R", std::nullopt},
  };
  // Each value is spliced unquoted into its own catalog, so the PDF parser decides its type:
  // `(Juan)` becomes a string, `/Juan` a name, and `99 0 R` a reference to an object this document
  // does not define. The last three cases must give no text, while `()` gives an empty one.
  for (const auto& c : casos) {
    pruebas::ObjetosPdf o;
    const int raiz = o.agregar("<< /Type /Catalog /T " + c.valor + " >>");
    Objetos d(o, raiz);
    EXPECT_EQ(texto_de_dict(d.objeto(raiz).get(), PDF_NAME(T)), c.texto) << c.valor;
  }
  // A null dictionary is accepted input and gives no text.
  EXPECT_EQ(texto_de_dict(nullptr, PDF_NAME(T)), std::nullopt);
}

TEST(NombreCompleto, JoinsTheNamesRootFirstAndStopsAt32) {
  pruebas::ObjetosPdf o;
  const int raiz = o.agregar("<< /Fields [] >>");
  // The chain climbs from b through sin_t and a to raiz. The two objects without /T add neither a
  // name nor a stray dot, which leaves "a.ñ".
  const int a = o.agregar("<< /T (a) /Parent " + std::to_string(raiz) + " 0 R >>");
  const int sin_t = o.agregar("<< /Parent " + std::to_string(a) + " 0 R >>");
  const int b = o.agregar("<< /T <FEFF00F1> /Parent " + std::to_string(sin_t) + " 0 R >>");
  // Both numbers are reserved first because each dictionary has to name the other.
  const int ciclo_1 = o.reservar(), ciclo_2 = o.reservar();
  o.definir(ciclo_1, "<< /T (x) /Parent " + std::to_string(ciclo_2) + " 0 R >>");
  o.definir(ciclo_2, "<< /T (y) /Parent " + std::to_string(ciclo_1) + " 0 R >>");
  // Forty named levels, n0 at the root; `arriba` ends up as the deepest, n39.
  int arriba = o.agregar("<< /T (n0) >>");
  for (int i = 1; i < 40; ++i)
    arriba = o.agregar("<< /T (n" + std::to_string(i) + ") /Parent " + std::to_string(arriba) + " 0 R >>");
  const int perdido = o.agregar("<< /T (z) /Parent 999 0 R >>");
  const int catalogo = o.agregar("<< /Type /Catalog >>");
  Objetos d(o, catalogo);

  EXPECT_EQ(nombre_completo(d.objeto(b).get()), "a.\xC3\xB1");
  EXPECT_EQ(nombre_completo(d.objeto(raiz).get()), "");
  EXPECT_EQ(nombre_completo(d.objeto(perdido).get()), "z");
  // Climbing from x gives x, y, x, y and so on until 32 names are taken; written root first, that
  // is sixteen times "y.x".
  std::string ciclo;
  for (int i = 0; i < 16; ++i) ciclo += i == 0 ? "y.x" : ".y.x";
  EXPECT_EQ(nombre_completo(d.objeto(ciclo_1).get()), ciclo);
  // Of the forty names the 32 nearest the field remain, so n39 back to n8 are kept and n0 to n7
  // are lost.
  std::string largo;
  for (int i = 8; i < 40; ++i) largo += (i == 8 ? "n" : ".n") + std::to_string(i);
  EXPECT_EQ(nombre_completo(d.objeto(arriba).get()), largo);
}

}  // namespace
}  // namespace kiv_pdf_core::formulario
