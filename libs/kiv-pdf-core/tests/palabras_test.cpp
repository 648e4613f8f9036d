#include "lugares/palabras.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_core::lugares::palabras {
namespace {

TEST(Palabras, FoldsOnlyTheListedLowerCaseVowels) {
  struct Caso {
    std::string_view texto, esperado;
  };
  const Caso casos[] = {
      {"Señalización", "Señalizacion"},
      {"ÉXITO", "ÉXITO"},
      {"àáâä èéêë ìíîï òóôö ùúûü", "aaaa eeee iiii oooo uuuu"},
      {"ãõñçåæøýÿ", "ãõñçåæøýÿ"},
      {"Firmé aquí", "Firme aqui"},
      {"", ""},
      {"a\xC3", "a\xC3"},  // a cut sequence passes unchanged
      {"\xC3\x28\xA9", "\xC3\x28\xA9"},
  };
  for (const auto& c : casos) EXPECT_EQ(plegar_acentos(c.texto), c.esperado) << c.texto;
}

TEST(Palabras, SplitsOnEverythingButLettersDigitsAndFullStops) {
  using V = std::vector<std::string>;
  struct Caso {
    std::string_view linea;
    V esperado;
  };
  const Caso casos[] = {
      {"Firma:______", V{"Firma"}},
      {"R.U.T.", V{"R.U.T."}},
      {"p.p. Juan", V{"p.p.", "Juan"}},
      {"D.N.I:", V{"D.N.I"}},
      {"  \t ", V{}},
      {"", V{}},
      {"firma—fecha / lugar", V{"firma", "fecha", "lugar"}},
      {"Nº 12", V{"Nº", "12"}},       // º is a letter
      {"x² Ⅻ ٣", V{"x²", "Ⅻ", "٣"}},  // other, letter and decimal numbers
      {"Υπογραφή:", V{"Υπογραφή"}},
      {"签名：日期", V{"签名", "日期"}},  // the full-width colon separates
      {"ab\xFF"
       "cd",
       V{"ab", "cd"}},  // a byte that is not UTF-8 separates
  };
  for (const auto& c : casos) EXPECT_EQ(partir(c.linea), c.esperado) << c.linea;
}

}  // namespace
}  // namespace kiv_pdf_core::lugares::palabras
