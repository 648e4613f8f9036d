// The form's terminal fields as the signature work sees them: full names, inherited types and
// values, the depth limit, trees whose Kids loop, and the widget of a field.

#include "firma_digital/campo_firma.hpp"
#include "formulario/campos.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kiv_pdf_core::firma_digital {
namespace {

std::string r(int n) { return std::to_string(n) + " 0 R"; }

// A field reduced to what the tables compare. con_valor tells whether a value was found, not what
// it holds.
struct Visto {
  std::string nombre;
  bool es_firma;
  bool con_valor;
  friend bool operator==(const Visto&, const Visto&) = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print readable lists when
// a comparison fails.
void PrintTo(const Visto& v, std::ostream* os) {
  *os << v.nombre << (v.es_firma ? " sig" : "") << (v.con_valor ? " V" : "");
}

// A catalog whose AcroForm's Fields are what `campos` writes into `o` (it returns the array text).
mupdf::DocumentoPdf documento(const std::function<std::string(pruebas::ObjetosPdf&)>& campos) {
  // The catalog is added last because its /Fields text needs the numbers that campos hands out. It
  // has no /Pages: these tests read the form alone.
  pruebas::ObjetosPdf o;
  const std::string fields = campos(o);
  const int catalogo = o.agregar("<< /Type /Catalog /AcroForm << /Fields " + fields + " >> >>");
  return mupdf::abrir_pdf(o.escribir("/Root " + r(catalogo))).value();
}

// Keeps the order of campos_formulario, so the tables also fix the order in which the tree is
// walked.
std::vector<Visto> vistos(pdf_document* doc) {
  std::vector<Visto> salida;
  for (const auto& c : campos_formulario(doc)) salida.push_back({c.nombre, c.es_firma, c.valor.has_value()});
  return salida;
}

TEST(CamposFormulario, FlattensTheTreeWithInheritedTypesValuesAndNames) {
  const struct {
    const char* caso;
    std::function<std::string(pruebas::ObjetosPdf&)> campos;
    std::vector<Visto> esperados;
  } casos[] = {
      {"parent with two named kids",
       [](pruebas::ObjetosPdf& o) {
         // The parent's number is reserved first, since the kids name it in /Parent and it names
         // them in /Kids.
         const int a = o.reservar();
         const int b = o.agregar("<< /T (B) /Parent " + r(a) + " >>"),
                   c = o.agregar("<< /T (C) /Parent " + r(a) + " >>");
         o.definir(a, "<< /T (A) /Kids [" + r(b) + " " + r(c) + "] >>");
         return "[" + r(a) + "]";
       },
       {{"A.B", false, false}, {"A.C", false, false}}},
      {"signature field with two widgets",
       [](pruebas::ObjetosPdf& o) {
         // Kids without /T are the field's looks on the page, not fields, so two of them still
         // give one entry.
         const int w1 = o.agregar("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>");
         const int w2 = o.agregar("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>");
         return "[" + r(o.agregar("<< /FT /Sig /T (Firma 1) /Kids [" + r(w1) + " " + r(w2) + "] >>")) + "]";
       },
       {{"Firma 1", true, false}}},
      {"type inherited, overridden by a text field",
       [](pruebas::ObjetosPdf& o) {
         // The kid s has no /FT and takes /Sig from P, while the /Tx of t overrides it.
         const int s = o.agregar("<< /T (s) >>"), t = o.agregar("<< /T (t) /FT /Tx >>");
         return "[" + r(o.agregar("<< /T (P) /FT /Sig /Kids [" + r(s) + " " + r(t) + "] >>")) + "]";
       },
       {{"P.s", true, false}, {"P.t", false, false}}},
      {"value inherited; a string value does not count",
       [](pruebas::ObjetosPdf& o) {
         // The string in b does not hide the dictionary inherited from P, so b still counts as
         // having a value. The number 5 in c is no value either, and c has no parent to inherit
         // one from.
         const int firma = o.agregar("<< /Type /Sig >>");
         const int a = o.agregar("<< /T (a) >>"), b = o.agregar("<< /T (b) /V (texto) >>");
         const int sueltos = o.agregar("<< /T (c) /FT /Sig /V 5 >>");
         return "[" + r(o.agregar("<< /T (P) /FT /Sig /V " + r(firma) + " /Kids [" + r(a) + " " + r(b) + "] >>")) +
                " " + r(sueltos) + "]";
       },
       {{"P.a", true, true}, {"P.b", true, true}, {"c", true, false}}},
      {"kids mixing fields and widgets",
       [](pruebas::ObjetosPdf& o) {
         // The named kid is a field of its own, and the bare widget makes M terminal as well, so
         // both are listed, the kid first.
         const int campo = o.agregar("<< /T (x) >>"), widget = o.agregar("<< /Subtype /Widget >>");
         return "[" + r(o.agregar("<< /T (M) /Kids [" + r(campo) + " " + r(widget) + "] >>")) + "]";
       },
       {{"M.x", false, false}, {"M", false, false}}},
      {"fields without names and UTF-16 names",
       [](pruebas::ObjetosPdf& o) {
         // A parent without /T adds neither a name nor a dot. FEFF marks UTF-16, and 00D1 becomes
         // the UTF-8 bytes C3 91. A field with no name anywhere is still listed, with an empty
         // one.
         const int hijo = o.agregar("<< /T <FEFF00D1> >>");
         return "[" + r(o.agregar("<< /Kids [" + r(hijo) + "] >>")) + " " + r(o.agregar("<< /FT /Sig >>")) + "]";
       },
       {{"\xC3\x91", false, false}, {"", true, false}}},
      {"Kids naming the node itself twice",
       [](pruebas::ObjetosPdf& o) {
         // Both references back to the node are dropped, so the leaf appears once as yo.hoja, not
         // also as yo.yo.hoja.
         const int yo = o.reservar();
         const int hoja = o.agregar("<< /T (hoja) /FT /Sig >>");
         o.definir(yo, "<< /T (yo) /Kids [" + r(yo) + " " + r(yo) + " " + r(hoja) + "] >>");
         return "[" + r(yo) + "]";
       },
       {{"yo.hoja", true, false}}},
      {"two nodes that are each other's kids",
       [](pruebas::ObjetosPdf& o) {
         // No path ends in a leaf, so the list is empty. Each node is named more than once on
         // purpose: with only a depth limit to stop it, the walk would at least double its visits
         // at every level.
         const int a = o.reservar(), b = o.reservar();
         o.definir(a, "<< /T (a) /Kids [" + r(b) + " " + r(b) + "] >>");
         o.definir(b, "<< /T (b) /Kids [" + r(a) + " " + r(a) + " " + r(b) + "] >>");
         return "[" + r(a) + " " + r(b) + "]";
       },
       {}},
      {"kids that are not dictionaries, a dangling field",
       [](pruebas::ObjetosPdf& o) {
         // Unusable entries are skipped, including references to objects that do not exist. P has
         // only such kids, so it counts as terminal itself.
         return "[null 7 (x) 99 0 R " + r(o.agregar("<< /T (P) /Kids [null 3 98 0 R] >>")) + "]";
       },
       {{"P", false, false}}},
  };
  for (const auto& c : casos) {
    auto doc = documento(c.campos);
    EXPECT_EQ(vistos(doc.get()), c.esperados) << c.caso;
  }
}

// A chain of named fields from depth 0 down to `ultima`.
std::string cadena(pruebas::ObjetosPdf& o, int ultima) {
  // Built from the bottom up, because each parent needs its kid's number. An ultima of 2 creates
  // n2, n1 and n0 in that order and returns the reference to n0.
  int debajo = o.agregar("<< /T (n" + std::to_string(ultima) + ") /FT /Sig >>");
  for (int d = ultima - 1; d >= 0; --d)
    debajo = o.agregar("<< /T (n" + std::to_string(d) + ") /Kids [" + r(debajo) + "] >>");
  return "[" + r(debajo) + "]";
}

TEST(CamposFormulario, AFieldAtDepth32IsSeenOneAt33IsNot) {
  auto hasta_32 = documento([](pruebas::ObjetosPdf& o) { return cadena(o, 32); });
  const auto campos = vistos(hasta_32.get());
  ASSERT_EQ(campos.size(), 1u);
  EXPECT_TRUE(campos[0].nombre.ends_with(".n31.n32"));
  // One level more and the list is empty: the signature field at 33 is out of reach, and its
  // parent at 32 is not reported in its place.
  auto hasta_33 = documento([](pruebas::ObjetosPdf& o) { return cadena(o, 33); });
  EXPECT_TRUE(vistos(hasta_33.get()).empty());
}

TEST(BuscarWidget, TakesTheMergedFieldElseItsFirstKidElseTheField) {
  pruebas::ObjetosPdf o;
  // Object 5 is the field called solo below, so following /Kids here would return a wrong but
  // existing number instead of this field's own.
  const int fusionado = o.agregar("<< /T (a) /Subtype /Widget /Kids [5 0 R] >>");
  const int w1 = o.agregar("<< /Subtype /Widget >>"), w2 = o.agregar("<< /Subtype /Widget >>");
  const int con_kids = o.agregar("<< /T (b) /Kids [" + r(w1) + " " + r(w2) + "] >>");
  const int solo = o.agregar("<< /T (c) >>");
  const int catalogo = o.agregar("<< /Type /Catalog >>");
  auto doc = mupdf::abrir_pdf(o.escribir("/Root " + r(catalogo))).value();
  // Makes a reference to the field, as a /Fields entry would hold, and reduces the widget found to
  // its object number so it can be compared.
  const auto numero_de_widget = [&](int campo) {
    auto objeto = mupdf::llamar<mupdf::Objeto>(pdf_new_indirect, doc.get(), campo, 0).value();
    return pdf_to_num(mupdf::contexto(), formulario::buscar_widget(objeto.get()).get());
  };
  EXPECT_EQ(numero_de_widget(fusionado), fusionado);
  EXPECT_EQ(numero_de_widget(con_kids), w1);
  EXPECT_EQ(numero_de_widget(solo), solo);
  EXPECT_EQ(formulario::buscar_widget(nullptr).get(), nullptr);
}

TEST(NombreLibre, TakesTheFirstNumberNoFullNameUses) {
  EXPECT_EQ(nombre_libre({}), "Firma 1");
  // The gap at 2 is filled; the search does not go on from the highest number in use.
  EXPECT_EQ(nombre_libre({"Firma 1", "Firma 3"}), "Firma 2");
  // Names are compared whole and exactly: a parent prefix, a lower-case letter or a trailing space
  // makes a different name, so Firma 1 is still free.
  EXPECT_EQ(nombre_libre({"A.Firma 1", "firma 1", "Firma 1 "}), "Firma 1");
}

}  // namespace
}  // namespace kiv_pdf_core::firma_digital
