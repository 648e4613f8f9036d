/*
 * Checks the DER layer in both directions. `der::decodificar` has to refuse encodings that break
 * DER's rules and say at which byte, while the encoders have to produce the shortest lengths and
 * integers and sorted sets. The last test covers `der_crudo`, a looser walker that goes by tags
 * and lengths without judging the values inside. Inputs and expected results are mostly written as
 * hex, so each case can be worked out by hand.
 */
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/der/der_crudo.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

namespace kiv_pdf_firma {
namespace {

using der::Bytes;
using pruebas::de_hex;

TEST(Der, RefusesWhatIsNotStrictDer) {
  // Offsets count from the first byte of the whole input, even for nested elements. Truncation is
  // reported where the available bytes end: in "3003020200 01" the child wants two content bytes,
  // but its parent ends at byte 5, so the error is there although another byte follows. For a
  // repeated set element the offset is the start of the second one.
  struct Caso {
    std::string_view nombre, hex, texto;
  } casos[] = {
      {"indefinite length", "3080020100 0000", "longitud indefinida at DER byte 1"},
      {"five length bytes", "04850000000001 00", "longitud demasiado larga at DER byte 1"},
      {"length past the end", "0405010203", "datos truncados at DER byte 5"},
      {"length overflowing", "0484FFFFFFFF00", "datos truncados at DER byte 7"},
      {"non-minimal length", "04810100", "longitud no mínima at DER byte 1"},
      {"high tag", "1F0100", "etiqueta de número alto at DER byte 0"},
      {"stray byte after the value", "3003020100 00", "bytes sobrantes at DER byte 5"},
      {"child longer than its parent", "3003020200 01", "datos truncados at DER byte 5"},
      {"a lone byte left in the content", "3004020100 05", "datos truncados at DER byte 6"},
      {"non-minimal integer", "30040202 0001", "valor no DER at DER byte 2"},
      {"boolean other than FF", "010101", "valor no DER at DER byte 0"},
      {"constructed octet string", "2403040100", "forma construida no DER at DER byte 0"},
      {"equal elements in a set", "3106020101 020101", "elemento repetido en un SET OF at DER byte 5"},
      {"empty input", "", "datos truncados at DER byte 0"},
  };
  for (const Caso& caso : casos) {
    std::string limpio(caso.hex);
    // The spaces only make the cases easier to read, so they go before the hex is converted.
    std::erase(limpio, ' ');
    auto e = der::decodificar(de_hex(limpio));
    ASSERT_FALSE(e) << caso.nombre;
    EXPECT_EQ(e.error().texto, caso.texto) << caso.nombre;
    EXPECT_EQ(der::a_error(e.error()).mensaje(), "formato no reconocido: " + std::string(caso.texto));
  }
}

TEST(Der, SetsAreSortedOnDecodingAndOnInsertion) {
  // The elements arrive as 3, 1, 128. Sets sort by encoded bytes, so 020101 and 020103 come before
  // 02020080, whose length byte is larger. Unsorted input is therefore accepted and put right when
  // encoded again.
  const Bytes entrada = de_hex("310A02010302010102020080");
  auto e = der::decodificar(entrada);
  ASSERT_TRUE(e);
  EXPECT_EQ(der::codificar(*e), de_hex("310A02010102010302020080"));
  EXPECT_EQ(Bytes(e->entero.begin(), e->entero.end()), entrada) << "the input slice stays as it was";

  der::Conjunto conjunto;
  for (const char* h : {"02020080", "020103", "020101"}) ASSERT_TRUE(conjunto.insertar(de_hex(h)));
  EXPECT_EQ(conjunto.codificar(), de_hex("310A020101020103"
                                         "02020080"));
  // The set goes on refusing equal elements after it has been encoded.
  auto repetido = conjunto.insertar(de_hex("020103"));
  ASSERT_FALSE(repetido);
  EXPECT_EQ(repetido.error().texto, "elemento repetido en un SET OF");
}

TEST(Der, EncodesExactLengthsAndMinimalIntegers) {
  // 0x7F is the longest content whose length fits in one byte, for a header of two. Above it a
  // count byte comes first: 200 is 81 C8 and 300 is 82 01 2C, so the totals are 203 and 304.
  EXPECT_EQ(der::tlv(0x04, Bytes(0x7F)).size(), 2u + 0x7F);
  const Bytes corto = der::tlv(0x04, Bytes(200)), largo = der::tlv(0x04, Bytes(300));
  EXPECT_EQ(corto.size(), 203u);
  EXPECT_EQ(Bytes(corto.begin(), corto.begin() + 3), de_hex("0481C8"));
  EXPECT_EQ(largo.size(), 304u);
  EXPECT_EQ(Bytes(largo.begin(), largo.begin() + 4), de_hex("0482012C"));
  // The magnitude is unsigned: 80 gets a zero byte in front, or it would read as negative, extra
  // leading zeros are dropped, and an empty magnitude encodes as zero.
  struct Caso {
    std::string_view magnitud, entero;
  } casos[] = {{"80", "02020080"}, {"000001", "020101"}, {"00", "020100"}, {"7F", "02017F"}, {"", "020100"}};
  for (const Caso& c : casos) EXPECT_EQ(der::entero_sin_signo(de_hex(c.magnitud)), de_hex(c.entero)) << c.magnitud;
  EXPECT_EQ(der::entero(1), de_hex("020101"));
  EXPECT_EQ(der::entero(128), de_hex("02020080"));
  // Each byte with its top bit set continues the number, seven bits at a time: 86 48 is 6 * 128 +
  // 72 = 840.
  EXPECT_EQ(der::oid_texto(de_hex("2A864886F70D010702")), "1.2.840.113549.1.7.2");
  EXPECT_EQ(der::oid_texto(de_hex("2B810400")), "1.3.132.0");
}

TEST(DerCrudo, WalksByTagAndLengthAlone) {
  using Lista = std::optional<std::vector<Bytes>>;
  // Copies the returned views into owned bytes before `entrada` goes out of scope.
  const auto hijos = [](std::string_view hex) -> Lista {
    const Bytes entrada = de_hex(hex);
    auto h = der::der_crudo::hijos(entrada);
    if (!h) return std::nullopt;
    std::vector<Bytes> out;
    for (auto v : *h) out.emplace_back(v.begin(), v.end());
    return out;
  };
  EXPECT_EQ(hijos("3000"), Lista(std::vector<Bytes>{}));
  // The second child, A0 01 00, holds a lone zero byte that is no element by itself. It passes
  // because children are measured and not opened.
  EXPECT_EQ(hijos("3006020101A0010000FF"), Lista(std::vector<Bytes>{de_hex("020101"), de_hex("A00100")}))
      << "bytes after the element are ignored";
  for (const char* malo : {"3004020100 05", "30800201000000", "3085000000000300", "1F0100", "30", "3003020200"}) {
    std::string limpio(malo);
    std::erase(limpio, ' ');
    EXPECT_FALSE(hijos(limpio)) << malo;
  }
  EXPECT_FALSE(der::der_crudo::primer_hijo(de_hex("3000")));
  const Bytes entero = de_hex("020101"), atributos = de_hex("A0023100");
  const std::vector<der::Vista> lista = {entero, atributos};
  // The first span holds just the integer, so nothing is found. With both elements the A0 one is
  // returned, and comparing `data()` shows that the result points at the caller's bytes and is not
  // a copy.
  EXPECT_FALSE(der::der_crudo::buscar_atributos(std::span(lista).first(1)));
  EXPECT_EQ(der::der_crudo::buscar_atributos(lista)->data(), atributos.data());
}

}  // namespace
}  // namespace kiv_pdf_firma
