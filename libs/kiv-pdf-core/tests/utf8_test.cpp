/*
 * Tests the text helpers at the edges of what UTF-8 and UTF-16 allow. Both decoders take the bytes
 * that remain and return one step: a code point, or nothing if the input is ill-formed, and the
 * number of bytes to move on by. A shared routine runs their case tables. The other tests cover
 * trimming, cutting at a character boundary, the range of scalar values, and making display
 * controls visible.
 */
#include "kiv_pdf_core/utf8.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace kiv_pdf_core::utf8 {
namespace {

// One decoding step per case: what it reads and how many bytes it takes.
struct CasoPaso {
  const char* que;
  std::string_view bytes;
  std::optional<char32_t> punto;
  // Also set when there is no code point, since a caller needs it to step past the bad bytes.
  std::size_t largo;
};

// Takes the decoder as a function pointer so that UTF-8 and UTF-16 share one check; the case's
// description is printed when an expectation fails.
void comprobar_pasos(Paso (*paso)(std::string_view), std::initializer_list<CasoPaso> casos) {
  for (const CasoPaso& c : casos) {
    const Paso p = paso(c.bytes);
    EXPECT_EQ(p.punto, c.punto) << c.que;
    EXPECT_EQ(p.largo, c.largo) << c.que;
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
  // Some literals are split because a hex escape takes in every hex digit that follows: joined to
  // "firma", \xA0 would swallow the f. The last case shows that an ill-formed byte is kept as text
  // while the spaces around it go.
  struct Caso {
    std::string_view entrada, salida;
  } casos[] = {
      {"   ", ""},
      {"", ""},
      {" \t hola  mundo \n", "hola  mundo"},
      {"\xC2\xA0"
       "firma"
       "\xE3\x80\x80",
       "firma"},  // no-break space, ideographic space
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero width space is not white space
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : casos) EXPECT_EQ(recortar_blancos(c.entrada), c.salida) << c.entrada;
}

// Every caller (the JSON writer, the trimming, the signing errors' lists, the library's names)
// decodes through this one step.
TEST(Utf8, DecodesOnlyWellFormedSequences) {
  // An ill-formed step takes the bytes that could still have begun a valid sequence, and at least
  // one in these cases. E2 82 followed by A takes 2, leaving the A to be read by itself; E0 80
  // takes 1, because 80 cannot follow E0.
  comprobar_pasos(decodificar, {
                                   {"ASCII", "A", U'A', 1},
                                   {"NUL", std::string_view("\0", 1), U'\0', 1},
                                   {"two bytes", "\xC3\xB1", U'\u00F1', 2},
                                   {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
                                   {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600', 4},
                                   {"last before the surrogates", "\xED\x9F\xBF", U'\uD7FF', 3},
                                   {"first after the surrogates", "\xEE\x80\x80", U'\uE000', 3},
                                   {"highest code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
                                   {"C0 80, the overlong NUL", "\xC0\x80", std::nullopt, 1},
                                   {"overlong two bytes", "\xC1\xBF", std::nullopt, 1},
                                   {"overlong three bytes", "\xE0\x80\xAF", std::nullopt, 1},
                                   {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::nullopt, 1},
                                   {"high surrogate", "\xED\xA0\x80", std::nullopt, 1},
                                   {"low surrogate", "\xED\xBF\xBF", std::nullopt, 1},
                                   {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 1},
                                   {"lead byte F5", "\xF5\x80\x80\x80", std::nullopt, 1},
                                   {"byte FF", "\xFF", std::nullopt, 1},
                                   {"lone continuation", "\x80", std::nullopt, 1},
                                   {"cut two-byte sequence", "\xC3", std::nullopt, 1},
                                   {"cut three-byte sequence", "\xE2\x82", std::nullopt, 2},
                                   {"cut four-byte sequence", "\xF0\x9F\x98", std::nullopt, 3},
                                   {"broken by ASCII",
                                    "\xE2\x82"
                                    "A",
                                    std::nullopt, 2},
                                   {"only its own bytes", "\xC3\xB1\xFF", U'\u00F1', 2},
                               });
}

TEST(Utf8, CutsWhereACharacterBegins) {
  const std::string_view texto = "a\xC3\xB1\xF0\x9F\x98\x80";  // a, ñ, 😀
  // Indexed by the requested length. The characters begin at bytes 0, 1 and 3 and the text ends at
  // 7, so a cut at 2 falls back to 1, cuts at 4 to 6 fall back to 3, and 8 is limited to 7.
  const std::size_t esperado[] = {0, 1, 1, 3, 3, 3, 3, 7, 7};
  for (std::size_t largo = 0; largo < std::size(esperado); ++largo)
    EXPECT_EQ(corte(texto, largo), esperado[largo]) << largo;
}

TEST(Utf8, DecodesUtf16PairsAndRefusesLoneSurrogates) {
  // Units are read high byte first. For the pair D83D DE00, 0x3D shifted left by 10 is 0xF400;
  // adding 0x200 and 0x10000 gives 0x1F600. A high half without its low half takes just its own 2
  // bytes, so the unit after it is not lost.
  comprobar_pasos(decodificar_utf16,
                  {
                      {"one unit", std::string_view("\x00\x41", 2), U'A', 2},
                      {"a pair", std::string_view("\xD8\x3D\xDE\x00", 4), U'\U0001F600', 4},
                      {"a high half then no low", std::string_view("\xD8\x3D\x00\x41", 4), std::nullopt, 2},
                      {"a high half at the end", "\xD8\x3D\xDE", std::nullopt, 2},
                      {"a low half alone", std::string_view("\xDE\x00\xD8\x3D", 4), std::nullopt, 2},
                      {"beyond the surrogates", "\xFF\xFD", U'\uFFFD', 2},
                  });
}

TEST(Utf8, ScalarValuesExcludeSurrogatesAndWhatLiesBeyond) {
  // Both loops test the values on either side of each limit; the signed type lets -1 be tried as
  // well.
  for (const long long c : {0LL, 0xD7FFLL, 0xE000LL, 0x10FFFFLL}) EXPECT_TRUE(es_escalar(c)) << c;
  for (const long long c : {-1LL, 0xD800LL, 0xDFFFLL, 0x110000LL}) EXPECT_FALSE(es_escalar(c)) << c;
}

TEST(Utf8, ControlsThatWouldActOnTheDisplayAreShownAsEscapes) {
  // Controls become their code point in angle brackets, and an ill-formed byte becomes U+FFFD. The
  // NUL case passes its length, 12 + 1 + 11 = 24, so the text after the NUL is included. The
  // neighbours case guards the ends of the escaped ranges: U+2029 and U+202F lie just outside
  // U+202A to U+202E, and U+2065 and U+206A just outside U+2066 to U+2069.
  const struct {
    const char* caso;
    std::string_view texto, visto;
  } casos[] = {
      {"a right-to-left override",
       "\u202E"
       "etnamriF anA",
       "<U+202E>etnamriF anA"},
      {"a line feed", "Ana\nFirmante", "Ana<U+000A>Firmante"},
      {"a NUL", std::string_view("Ana Firmante\0 (Beto RSA)", 24), "Ana Firmante<U+0000> (Beto RSA)"},
      {"marks and isolates", "\u200E\u200F\u202A\u2066\u2069", "<U+200E><U+200F><U+202A><U+2066><U+2069>"},
      {"letters of any script stay", "Ana P\u00E9rez \u05D0\u05D1 \u0627", "Ana P\u00E9rez \u05D0\u05D1 \u0627"},
      {"neighbours of the controls stay", " \u2010\u2029\u202F\u2065\u206A", " \u2010\u2029\u202F\u2065\u206A"},
      {"ill-formed bytes", "a\xFF", "a\uFFFD"},
  };
  for (const auto& c : casos) EXPECT_EQ(a_la_vista(c.texto), c.visto) << c.caso;
}

}  // namespace
}  // namespace kiv_pdf_core::utf8
