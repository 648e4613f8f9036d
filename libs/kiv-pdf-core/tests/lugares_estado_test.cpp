/*
 * Builds small PDFs in memory and checks what the engine reads from them about signatures,
 * permissions and certification. A case supplies catalog entries as text, `con_catalogo` puts them
 * in a one-page document, `abrir` opens the bytes through MuPDF, and the function under test takes
 * the raw document pointer. The permission cases encrypt a ready-made PDF instead. Several form
 * trees are cyclic or deeper than the walk goes, so these tests also hold the walk to ending
 * quickly and to its depth limit.
 */
#include "lugares/estado.hpp"

#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv_pdf_core::lugares {
namespace {

// A document that does not open throws, which gtest reports as a failed test, so a broken fixture
// is not mistaken for a wrong answer. The caller owns the returned document and must keep it alive
// while using `get()`.
mupdf::DocumentoPdf abrir(const std::vector<unsigned char>& bytes) {
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) throw std::runtime_error(doc.error().mensaje);
  return std::move(*doc);
}

// A one-page document whose catalog carries `catalogo`; `objetos` may add what it refers to.
template <class Objetos>
mupdf::DocumentoPdf con_catalogo(Objetos&& objetos) {
  // The callback gets the builder's own object store, so the numbers it receives are valid in this
  // file. It must run before `bytes()`, which writes out the objects it added.
  pruebas::ConstructorPdf pdf;
  pdf.pagina({});
  pdf.catalogo(objetos(pdf.objetos()));
  return abrir(pdf.bytes());
}

// An indirect reference in PDF syntax with generation 0: `ref(5)` is `5 0 R`.
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// `arbol` is a plain function pointer, so the lambdas of the table cannot capture anything.
struct CasoFirmas {
  const char* nombre;
  std::string (*arbol)(pruebas::ObjetosPdf&);  // returns the catalog entries
  bool hay_campo, hay_firma;
};

// FT and V are inherited down the tree and may sit on different levels, so a field is judged by
// the two combined. A signature counts when V is a dictionary, even an empty one; a field of type
// Sig without such a V counts as a field alone.
const CasoFirmas kCasosFirmas[] = {
    {"no AcroForm", [](pruebas::ObjetosPdf&) { return std::string(); }, false, false},
    {"AcroForm without Fields", [](pruebas::ObjetosPdf&) { return std::string("/AcroForm << >>"); }, false, false},
    {"a text field",
     [](pruebas::ObjetosPdf& o) {
       return "/AcroForm << /Fields [" + ref(o.agregar("<< /FT /Tx /V (hola) /T (a) >>")) + "] >>";
     },
     false, false},
    {"an empty signature field",
     [](pruebas::ObjetosPdf& o) { return "/AcroForm << /Fields [" + ref(o.agregar("<< /FT /Sig /T (f) >>")) + "] >>"; },
     true, false},
    {"a signed field",
     [](pruebas::ObjetosPdf& o) {
       const int v = o.agregar("<< /Type /Sig /Filter /Adobe.PPKLite >>");
       return "/AcroForm << /Fields [" + ref(o.agregar("<< /FT /Sig /T (f) /V " + ref(v) + " >>")) + "] >>";
     },
     true, true},
    {"FT on the parent, V on a widget kid",
     [](pruebas::ObjetosPdf& o) {
       // Parent and kid refer to each other, so the parent's number is reserved before the kid is
       // written and its body is defined afterwards.
       const int padre = o.reservar();
       const int hijo = o.agregar("<< /Parent " + ref(padre) + " /V << /Type /Sig >> /Subtype /Widget >>");
       o.definir(padre, "<< /FT /Sig /T (f) /Kids [" + ref(hijo) + "] >>");
       return "/AcroForm << /Fields [" + ref(padre) + "] >>";
     },
     true, true},
    {"V on the parent, FT on the kid",
     [](pruebas::ObjetosPdf& o) {
       // The kid has the type and the parent the value; neither is a signed field without the
       // other.
       const int hijo = o.agregar("<< /FT /Sig >>");
       return "/AcroForm << /Fields [" + ref(o.agregar("<< /V << >> /Kids [" + ref(hijo) + "] >>")) + "] >>";
     },
     true, true},
    {"a V that is a string",
     [](pruebas::ObjetosPdf& o) {
       // V is present but is a string, so the field is reported and the signature is not.
       return "/AcroForm << /Fields [" + ref(o.agregar("<< /FT /Sig /V (firmado) >>")) + "] >>";
     },
     true, false},
    {"FT that is not a name overrides an inherited Sig",
     [](pruebas::ObjetosPdf& o) {
       const int hijo = o.agregar("<< /FT (Sig) >>");
       return "/AcroForm << /Fields [" + ref(o.agregar("<< /FT /Sig /Kids [" + ref(hijo) + "] >>")) + "] >>";
     },
     true, false},
    {"null and dangling entries are skipped",
     [](pruebas::ObjetosPdf& o) {
       // Reserved and left undefined, so the reference points to nothing. The walk has to go on
       // past it and the null to find the third entry.
       const int colgante = o.reservar();
       return "/AcroForm << /Fields [null " + ref(colgante) + " " + ref(o.agregar("<< /FT /Sig >>")) + "] >>";
     },
     true, false},
};

TEST(SignatureState, FieldsAndSignaturesOfTheFormTree) {
  for (const auto& c : kCasosFirmas) {
    const auto doc = con_catalogo(c.arbol);
    const auto r = tiene_firmas_digitales(doc.get());
    EXPECT_EQ(r.hay_campo, c.hay_campo) << c.nombre;
    EXPECT_EQ(r.hay_firma, c.hay_firma) << c.nombre;
  }
}

// A chain of `niveles` fields below the top one, the signed signature field at the bottom.
std::string cadena(pruebas::ObjetosPdf& o, int niveles) {
  // Built from the bottom up, each turn wrapping the last field in a new parent. The top field is
  // at depth 0, so `niveles` is the depth of the signed one. The wrappers carry no FT, so nothing
  // but the bottom field can set either flag.
  int debajo = o.agregar("<< /FT /Sig /V << /Type /Sig >> >>");
  for (int i = 0; i < niveles; ++i) debajo = o.agregar("<< /Kids [" + ref(debajo) + "] >>");
  return "/AcroForm << /Fields [" + ref(debajo) + "] >>";
}

// Pins both sides of the limit: depth 32 is still read, while at 33 not even the field is
// reported.
TEST(SignatureState, FieldsBelowDepth32AreNotSeen) {
  const auto a_32 = con_catalogo([](pruebas::ObjetosPdf& o) { return cadena(o, 32); });
  EXPECT_TRUE(tiene_firmas_digitales(a_32.get()).hay_firma);
  const auto a_33 = con_catalogo([](pruebas::ObjetosPdf& o) { return cadena(o, 33); });
  EXPECT_FALSE(tiene_firmas_digitales(a_33.get()).hay_campo);
}

// Regression: Kids that refer back to their own field made the walk exponential in the depth
// limit and froze the engine thread on open.
TEST(SignatureState, KidsThatReferToThemselvesEndAtOnce) {
  // The field lists itself twice, so a walk bounded by depth alone would double its paths at each
  // level, towards 2^32 of them. One visit is enough to report the field.
  const auto doc = con_catalogo([](pruebas::ObjetosPdf& o) {
    const int yo = o.reservar();
    o.definir(yo, "<< /FT /Sig /Kids [" + ref(yo) + " " + ref(yo) + "] >>");
    return "/AcroForm << /Fields [" + ref(yo) + "] >>";
  });
  const auto r = tiene_firmas_digitales(doc.get());
  EXPECT_TRUE(r.hay_campo);
  EXPECT_FALSE(r.hay_firma);
}

TEST(SignatureState, ADeepCyclicTreeEndsAtOnce) {
  const auto doc = con_catalogo([](pruebas::ObjetosPdf& o) {
    // Forty fields, each with the next one twice among its kids; the last leads back to the
    // first. The signed field hangs from the last one, past depth 32 on the first way down.
    constexpr int kNodos = 40;
    // All numbers are reserved first because each field names the next one, and the last names the
    // first.
    std::vector<int> nodos;
    for (int i = 0; i < kNodos; ++i) nodos.push_back(o.reservar());
    const int firma = o.agregar("<< /FT /Sig /V << >> >>");
    for (int i = 0; i < kNodos; ++i) {
      // The modulo closes the ring: field 39 refers back to field 0.
      const std::string siguiente = ref(nodos.at((i + 1) % kNodos));
      std::string kids = siguiente + " " + siguiente;
      if (i == kNodos - 1) kids += " " + ref(firma);
      o.definir(nodos.at(i), "<< /T (n" + std::to_string(i) + ") /Kids [" + kids + "] >>");
    }
    // From field 0 the signed field is at depth 40, out of reach; from field 20, field 39 is at
    // depth 19 and the signed one just below. Going depth first, fields 20 to 32 have already been
    // met on the first way, at depths 20 to 32. Merely remembering them as seen would cut the
    // second way short, so a field reached at a smaller depth has to be walked again.
    return "/AcroForm << /Fields [" + ref(nodos.at(0)) + " " + ref(nodos.at(20)) + "] >>";
  });
  // Reached at depth 19 through the second top-level field.
  EXPECT_TRUE(tiene_firmas_digitales(doc.get()).hay_firma);
}

// In a PDF permission word the bit worth 8 allows changing the contents and the one worth 32
// allows annotating. -4 ends in hex FC and has both; -44 and -3884 end in D4 and -3904 in C0,
// which have neither.
TEST(SignatureState, PermissionWords) {
  struct Caso {
    int p;
    bool editar, anotar;
  } casos[] = {{-3904, false, false}, {-4, true, true}, {-3884, false, false}, {-44, false, false}};
  for (const auto& c : casos) {
    const auto doc = abrir(pruebas::cifrar(pruebas::pdf_simple(), {.propietario = "d", .permisos = c.p}));
    // The word is written as a signed number but read as unsigned, -4 becoming 4294967292, hence
    // the cast. ASSERT stops here because the answers below mean nothing if the word itself was
    // misread.
    ASSERT_EQ(permisos_cifrado(doc.get()), static_cast<std::uint32_t>(c.p)) << c.p;
    const auto r = permisos(doc.get());
    EXPECT_EQ(r.editar, c.editar) << c.p;
    EXPECT_EQ(r.anotar, c.anotar) << c.p;
  }
  // Without encryption there is no word at all, which differs from a word of 0, and everything is
  // allowed.
  const auto plano = abrir(pruebas::pdf_simple());
  EXPECT_EQ(permisos_cifrado(plano.get()), std::nullopt);
  EXPECT_TRUE(permisos(plano.get()).editar);
  EXPECT_TRUE(permisos(plano.get()).anotar);
}

TEST(SignatureState, CertificationLevels) {
  // An empty `nivel` means the document is not certified. Once DocMDP exists there is a level: 2
  // when no P can be found, the number when P is one, a real 3.0 giving 3, and 0 when P is
  // something else. References with another method are passed over, so in the case with three of
  // them the UR3 entry's 1 is ignored and the 3 wins over the later 1.
  struct Caso {
    const char* nombre;
    std::string perms;  // the catalog's entries
    std::optional<std::uint32_t> nivel;
  } casos[] = {
      {"no Perms", "", std::nullopt},
      {"Perms without DocMDP", "/Perms << /UR3 << >> >>", std::nullopt},
      {"no Reference", "/Perms << /DocMDP << /Type /Sig >> >>", 2},
      {"no DocMDP method", "/Perms << /DocMDP << /Reference [<< /TransformMethod /FieldMDP >>] >> >>", 2},
      {"P 1", "/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>] >> >>", 1},
      {"first DocMDP wins",
       "/Perms << /DocMDP << /Reference [<< /TransformMethod /UR3 /TransformParams << /P 1 >> >> "
       "<< /TransformMethod /DocMDP /TransformParams << /P 3 >> >> "
       "<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>] >> >>",
       3},
      {"P as a real",
       "/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 3.0 >> >>] >> >>", 3},
      {"P as a name",
       "/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << /P /Dos >> >>] >> >>", 0},
      {"no TransformParams", "/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP >>] >> >>", 2},
      {"TransformParams without P",
       "/Perms << /DocMDP << /Reference [<< /TransformMethod /DocMDP /TransformParams << >> >>] >> >>", 2},
  };
  for (const auto& c : casos) {
    // This callback captures the case, which `con_catalogo` allows by taking any callable, and
    // adds no objects: the entries are written inline.
    const auto doc = con_catalogo([&](pruebas::ObjetosPdf&) { return c.perms; });
    EXPECT_EQ(nivel_certificacion(doc.get()), c.nivel) << c.nombre;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::lugares
