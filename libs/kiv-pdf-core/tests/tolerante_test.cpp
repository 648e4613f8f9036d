/*
 * Pins down how the lenient readers treat PDF values that are null, of the wrong kind, unreadable
 * or absent: they answer with an empty result, a null pointer, false or zero instead of an error.
 * The tests build a small PDF around an array given as text, open it with MuPDF, and pass the
 * loaded array or its companion dictionary to the readers. References in that text rely on the
 * fixed object numbers of the builder function, so its order of additions matters.
 */
#include "kiv_pdf_core/mupdf/tolerante.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/pdf_builder.hpp"

namespace kiv_pdf_core::mupdf::tolerante {
namespace {

// A file whose object 1 is the array under test. Object 2 is the integer 42, object 3 a
// dictionary that refers to 2 and 4; object 4 is written under a wrong number, so a reference to it cannot be read, and
// object 5 does not exist. Object 7 is the name /Sig.
struct Arreglo {
  // Members are destroyed in reverse order, so both objects are released before the document they
  // were loaded from.
  mupdf::DocumentoPdf doc;
  mupdf::Objeto array;
  mupdf::Objeto diccionario;
};

// Objects are numbered in the order they are added, and the reserved slot uses up 5, which makes
// the catalog 6 and /Sig 7. Inserting another object earlier would shift the numbers that the test
// arrays and /Root refer to.
Arreglo arreglo(std::string_view texto) {
  pruebas::ObjetosPdf o;
  o.agregar(std::string(texto));
  o.agregar("42");
  o.agregar("<< /P 7 /V null /N 2.6 /I 2 0 R /K 4 0 R >>");
  o.agregar("(dañado)");
  o.reservar();
  o.agregar("<< /Type /Catalog >>");
  o.agregar("/Sig");
  auto bytes = o.escribir("/Root 6 0 R");
  const std::string texto_pdf(bytes.begin(), bytes.end());
  const auto donde = texto_pdf.find("\n4 0 obj");
  // Overwrites the digit after the newline, turning "4 0 obj" into "9 0 obj". The length is
  // unchanged, so the other offsets in the cross-reference table still hold, while the entry for 4
  // now leads to an object with another number.
  bytes.at(donde + 1) = '9';
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) throw std::runtime_error(doc.error().mensaje);
  auto array = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), 1);
  auto dic = mupdf::llamar<mupdf::Objeto>(pdf_load_object, doc->get(), 3);
  if (!array || !dic) throw std::runtime_error("objects not loaded");
  return {std::move(*doc), std::move(*array), std::move(*dic)};
}

// Indices run from 0 to 9: the reference to 42 is at 5, the unreadable one at 6, the missing one
// at 7 and the dictionary at 8.
constexpr std::string_view kMezcla = "[1 null 3.5 /Nombre (texto) 2 0 R 4 0 R 5 0 R 3 0 R -2.5]";

TEST(Tolerante, EntriesOfAnArray) {
  const auto a = arreglo(kMezcla);
  using F = std::optional<float>;
  using I = std::optional<int>;
  // The three readers differ on non-numbers: numero is empty for a name, string or dictionary,
  // where real and entero give 0. All three are empty for null, unreadable, missing or
  // out-of-range entries. Halves round upward, so 3.5 gives 4 and -2.5 gives -2.
  struct Caso {
    int i;
    F numero, real;
    I entero;
  };
  const Caso casos[] = {
      {0, 1.0f, 1.0f, 1},    {1, {}, {}, {}},        // null
      {2, 3.5f, 3.5f, 4},                            // MuPDF's rounding of a real
      {3, {}, 0.0f, 0},                              // a name reads as 0 where non-numbers do
      {4, {}, 0.0f, 0},      {5, 42.0f, 42.0f, 42},  // through a reference
      {6, {}, {}, {}},                               // unreadable object
      {7, {}, {}, {}},                               // reference to a missing object
      {8, {}, 0.0f, 0},                              // a dictionary
      {9, -2.5f, -2.5f, -2}, {10, {}, {}, {}},       // past the end
      {-1, {}, {}, {}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(numero_en(a.array.get(), c.i), c.numero) << c.i;
    EXPECT_EQ(real_en(a.array.get(), c.i), c.real) << c.i;
    EXPECT_EQ(entero_en(a.array.get(), c.i), c.entero) << c.i;
  }
}

TEST(Tolerante, RangesOfRealsWithZerosOrAllOrNothing) {
  const auto nulo = arreglo("[1 null 3]");
  // Ranges exclude their end: 0 to 3 covers indices 0, 1 and 2.
  EXPECT_EQ(reales_o_cero(nulo.array.get(), 0, 3), (std::vector<float>{1, 0, 3}));
  EXPECT_EQ(reales(nulo.array.get(), 0, 3), std::nullopt);
  EXPECT_EQ(reales(nulo.array.get(), 2, 3), (std::vector<float>{3}));

  const auto mezcla = arreglo(kMezcla);
  // Indices 3 to 11 give nine values; 10 and 11 lie past the end and still count as zeros.
  EXPECT_EQ(reales_o_cero(mezcla.array.get(), 3, 12), (std::vector<float>{0, 0, 42, 0, 0, 0, -2.5f, 0, 0}));
  // A name and a string count as 0 here without failing the range; the next range fails because
  // index 6 is unreadable.
  EXPECT_EQ(reales(mezcla.array.get(), 2, 6), (std::vector<float>{3.5f, 0, 0, 42}));
  EXPECT_EQ(reales(mezcla.array.get(), 5, 7), std::nullopt);
  EXPECT_EQ(reales(mezcla.array.get(), 9, 11), std::nullopt);  // runs past the end
  EXPECT_EQ(reales(nullptr, 0, 4), std::nullopt);
}

TEST(Tolerante, NextDictionarySkipsEverythingElse) {
  const auto a = arreglo("[1 << /A 1 >> 4 0 R null 3 0 R 5 0 R /D << >>]");
  std::vector<int> indices;
  // The search includes its starting index, so the step past the last hit is what keeps the loop
  // from finding the same dictionary forever.
  for (auto e = siguiente_diccionario(a.array.get(), 0); e; e = siguiente_diccionario(a.array.get(), e->first + 1)) {
    EXPECT_TRUE(pdf_is_dict(mupdf::contexto(), e->second));
    indices.push_back(e->first);
  }
  EXPECT_EQ(indices, (std::vector<int>{1, 4, 7}));
  EXPECT_EQ(siguiente_diccionario(a.array.get(), 8), std::nullopt);
  EXPECT_EQ(siguiente_diccionario(nullptr, 0), std::nullopt);
}

TEST(Tolerante, DictionaryValuesIntegersAndKinds) {
  const auto a = arreglo("[3 0 R 4 0 R]");
  pdf_obj* d = a.diccionario.get();
  EXPECT_EQ(entero(valor(d, PDF_NAME(P))), 7);
  EXPECT_EQ(entero(valor(d, PDF_NAME(I))), 42);
  EXPECT_EQ(entero(pdf_dict_get(mupdf::contexto(), d, PDF_NAME(I))), 42);  // the reference itself
  // 2.6 is rounded to 3, not cut to 2.
  EXPECT_EQ(entero(valor(d, PDF_NAME(N))), 3);
  EXPECT_EQ(valor(d, PDF_NAME(V)), nullptr);  // null counts as missing
  EXPECT_EQ(valor(d, PDF_NAME(K)), nullptr);  // unreadable
  EXPECT_EQ(valor(d, PDF_NAME(Encrypt)), nullptr);
  EXPECT_EQ(valor(nullptr, PDF_NAME(P)), nullptr);
  // The plain lookup hands over the reference itself, so here the integer reader has to cope with
  // an object that cannot be loaded.
  EXPECT_EQ(entero(pdf_dict_get(mupdf::contexto(), d, PDF_NAME(K))), std::nullopt);
  EXPECT_EQ(entero(nullptr), std::nullopt);

  EXPECT_TRUE(es_diccionario(d));
  EXPECT_TRUE(es_diccionario(pdf_array_get(mupdf::contexto(), a.array.get(), 0)));
  EXPECT_FALSE(es_diccionario(pdf_array_get(mupdf::contexto(), a.array.get(), 1)));
  EXPECT_FALSE(es_diccionario(valor(d, PDF_NAME(P))));
  EXPECT_FALSE(es_diccionario(nullptr));
}

TEST(Tolerante, NamesMatchWholeAndThroughReferences) {
  const auto a = arreglo("[/Sig /Si /Sigs (Sig) null 7 0 R 2 0 R 4 0 R 5 0 R]");
  struct Caso {
    int i;
    std::string_view nombre;
    bool es;
  };
  // Comparing /Sig with "Si" and /Si and /Sigs with "Sig" rules out a prefix match in either
  // direction. Index 9 is past the end of the nine entries.
  const Caso casos[] = {
      {0, "Sig", true},  {0, "Si", false},  {1, "Sig", false}, {2, "Sig", false},
      {3, "Sig", false},                    // a string with the same letters
      {4, "Sig", false}, {5, "Sig", true},  // through a reference
      {6, "Sig", false}, {7, "Sig", false}, {8, "Sig", false}, {9, "Sig", false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(es_nombre(pdf_array_get(mupdf::contexto(), a.array.get(), c.i), c.nombre), c.es)
        << c.i << " " << c.nombre;
  EXPECT_FALSE(es_nombre(nullptr, "Sig"));
}

}  // namespace
}  // namespace kiv_pdf_core::mupdf::tolerante
