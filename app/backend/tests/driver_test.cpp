// kiv-pdf-comandos as the back end's end-to-end tests use it: JSON lines in, JSON lines out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures/pdf_builder.hpp"

namespace {

using json = nlohmann::json;

// The driver's output lines as written, without their ends.
std::vector<std::string> conversar_texto(const std::string& entrada) {
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's input.
  const std::string ruta = "/tmp/kiv-driver-" + std::to_string(::getpid()) + ".jsonl";
  std::ofstream(ruta) << entrada;
  std::vector<std::string> lineas;
  // The driver reads from a file, so all its lines are there from the start and its input ends
  // after the last one. That end is what makes it exit.
  FILE* salida = ::popen((std::string(KIV_PDF_COMANDOS) + " < '" + ruta + "'").c_str(), "r");
  char bufer[4096];
  std::string linea;
  while (std::fgets(bufer, sizeof bufer, salida) != nullptr) {
    // Collects the pieces of a line longer than the buffer, and the line is stored once its
    // newline has been read.
    linea += bufer;
    if (linea.ends_with('\n')) {
      linea.pop_back();
      lineas.push_back(std::move(linea));
      // A string that was moved from has unspecified content, so it is emptied before the next
      // line is added to it.
      linea.clear();
    }
  }
  // A non-zero exit status fails whichever test called this, even if the answers are right. The
  // clean-ending test below depends on it.
  EXPECT_EQ(::pclose(salida), 0);
  std::remove(ruta.c_str());
  return lineas;
}

// For tests that look at values. Parsing loses the exact spelling of a line, so a test that cares
// about it calls conversar_texto.
std::vector<json> conversar(const std::string& entrada) {
  std::vector<json> lineas;
  for (const std::string& l : conversar_texto(entrada)) lineas.push_back(json::parse(l));
  return lineas;
}

TEST(Driver, AnswersEveryLineAsThePageWouldSeeIt) {
  // Six lines go in and five answers are expected, because the blank line gets none. The line that
  // is not JSON does get one, with a null "n", since no number could be read from it.
  const auto lineas = conversar(R"({"n":1,"cmd":"plataforma","args":{}})"
                                "\n"
                                R"({"n":2,"cmd":"marcar_cambios","args":{}})"
                                "\n"
                                "\n"
                                R"({"n":3,"cmd":"Plataforma","args":{}})"
                                "\n"
                                R"({"n":"x","cmd":"archivos_pendientes"})"
                                "\n"
                                R"(no es json)"
                                "\n");
  // Looks the answers up in a set, so their order is free. The library's dump writes the keys
  // alphabetically, which is why the expected texts start with "error" or "n".
  std::set<std::string> vistas;
  for (const json& l : lineas) vistas.insert(l.dump());
  EXPECT_EQ(lineas.size(), 5u);
  EXPECT_TRUE(vistas.contains(R"({"n":1,"ok":true,"valor":"linux"})"));
  EXPECT_TRUE(vistas.contains(
      R"({"error":"invalid args `hay` for command `marcar_cambios`: command marcar_cambios missing required key hay","n":2,"ok":false})"));
  EXPECT_TRUE(vistas.contains(R"({"error":"command Plataforma not found","n":3,"ok":false})"));
  // The request's number may be a string, which comes back as sent, and "args" may be left out.
  EXPECT_TRUE(vistas.contains(R"({"n":"x","ok":true,"valor":[]})"));
  EXPECT_EQ(lineas.back().at("n"), nullptr);
  EXPECT_FALSE(lineas.back().at("ok"));
}

TEST(Driver, RefusesLinesNestedTooDeepAndGoesOn) {
  // Writes all the openings, then all the closings: two levels of "[" and "]" give "[[]]".
  const auto hondo = [](std::size_t niveles, std::string_view abre, std::string_view cierra) {
    std::string texto;
    for (std::size_t i = 0; i < niveles; ++i) texto += abre;
    for (std::size_t i = 0; i < niveles; ++i) texto += cierra;
    return texto;
  };
  // The depth is put in an array, in objects and in "n" itself, so the limit must hold wherever
  // the nesting sits in the line.
  const std::string lineas_hondas[] = {
      R"({"n":1,"cmd":"plataforma","args":)" + hondo(50000, "[", "]") + "}",
      R"({"n":2,"cmd":"plataforma","args":)" + hondo(50000, R"({"a":)", "}") + "}",
      R"({"cmd":"plataforma","args":{},"n":)" + hondo(20000, "[", "]") + "}",
  };
  std::string entrada;
  for (const auto& l : lineas_hondas) entrada += l + "\n";
  entrada += R"({"n":4,"cmd":"plataforma","args":{}})"
             "\n";
  const auto lineas = conversar(entrada);
  // The three refusals are identical texts, which a plain set would merge into one. The multiset
  // keeps the count. They carry a null "n" even where the line had a number.
  std::multiset<std::string> vistas;
  for (const json& l : lineas) vistas.insert(l.dump());
  EXPECT_EQ(lineas.size(), 4u);
  EXPECT_EQ(
      vistas.count(
          R"({"error":"línea no válida: recursion limit exceeded: JSON nested deeper than 512 levels","n":null,"ok":false})"),
      3u);
  EXPECT_TRUE(vistas.contains(R"({"n":4,"ok":true,"valor":"linux"})"));
}

// A client pairs answers with requests by "n": each answer carries its request's token as sent,
// or the line is refused saying why, never another number.
TEST(Driver, AnswersCarryTheRequestsNumberAsSentOrRefuseIt) {
  // The first two numbers are the largest unsigned and the smallest signed value of 64 bits, and
  // must come back digit for digit. The others do not fit: 2^64 + 1, a fraction too small for a
  // double, and 2.5.
  const struct {
    std::string n;
    std::string respuesta;
  } casos[] = {
      {"18446744073709551615", R"({"n":18446744073709551615,"ok":true,"valor":"linux"})"},
      {"-9223372036854775808", R"({"n":-9223372036854775808,"ok":true,"valor":"linux"})"},
      {"18446744073709551617",
       R"({"n":null,"ok":false,"error":"línea no válida: \"n\" ha de ser un número entero de 64 bits"})"},
      {"-1e-400", R"({"n":null,"ok":false,"error":"línea no válida: \"n\" ha de ser un número entero de 64 bits"})"},
      {"2.5", R"({"n":null,"ok":false,"error":"línea no válida: \"n\" ha de ser un número entero de 64 bits"})"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.n);
    // Compares the raw line, because parsing the answer first could hide a changed number. This
    // also fixes the order of its keys.
    EXPECT_EQ(conversar_texto(R"({"n":)" + c.n +
                              R"(,"cmd":"plataforma","args":{}})"
                              "\n"),
              std::vector<std::string>{c.respuesta});
  }
}

TEST(Driver, EndsAtOnceOnAnEmptyInput) { EXPECT_TRUE(conversar("").empty()); }

// The input ends while the calls still run: the driver answers each, waits for their work to let
// go of what it held, and ends cleanly (a leak the checker finds at the exit fails it).
TEST(Driver, InputThatEndsWhileCallsRunIsAnsweredAndEndsCleanly) {
  const std::string pdf = "/tmp/kiv-driver-largo-" + std::to_string(::getpid()) + ".pdf";
  const auto bytes = kiv_pdf_core::pruebas::pdf_cadena_larga(200000);
  std::ofstream(pdf, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Dumping the path as JSON adds the quotes and any escapes it needs inside the line built by
  // hand.
  const std::string ruta = json(pdf).dump();
  std::string entrada = R"({"n":1,"cmd":"abrir_documento","args":{"ruta":)" + ruta + "}}\n";
  int n = 2;
  // Each round adds four requests of different kinds: two commands, an engine call and a page
  // picture. All of them name document 1 before its open has been answered.
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    entrada += R"({"n":)" + std::to_string(n++) +
               R"(,"cmd":"bloques_texto","args":{"id":1,"pagina":0}})"
               "\n";
    entrada += R"({"n":)" + std::to_string(n++) +
               R"(,"cmd":"buscar","args":{"id":1,"texto":"AAA"}})"
               "\n";
    entrada += R"({"n":)" + std::to_string(n++) +
               R"(,"motor":"listar_firmas","args":{"id":1}})"
               "\n";
    entrada += R"({"n":)" + std::to_string(n++) +
               R"(,"uri":"kivpdf://localhost/pagina/1/0?escala=1"})"
               "\n";
  }
  const auto lineas = conversar(entrada);
  // Collects the different numbers answered and ignores lines without an integer "n". With 1 open
  // and 3 * 4 requests, n ends at 14, so 13 answers are expected.
  std::set<int> respondidas;
  for (const json& l : lineas)
    if (l.contains("n") && l["n"].is_number_integer()) respondidas.insert(l["n"].get<int>());
  EXPECT_EQ(respondidas.size(), static_cast<std::size_t>(n - 1));
  std::remove(pdf.c_str());
}

}  // namespace
