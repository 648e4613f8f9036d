// Where each word of a rewrite takes its runs from: the word-by-word matching of the new text
// against the old one, and the main baseline of a line.

#include "editar/tramos.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::editar::aplicar {
namespace {

TEST(Tramos, EachNewWordTakesTheOldWordItIsOrReplaced) {
  using O = std::optional<std::size_t>;
  const struct {
    const char* nombre;
    const char* viejo;
    const char* nuevo;
    std::vector<O> palabras;
    std::vector<bool> iguales;
  } casos[] = {
      {"unchanged", "a b c", "a b c", {0, 1, 2}, {true, true, true}},
      {"one word changed", "a b c", "a x c", {0, 1, 2}, {true, false, true}},
      {"two words become one", "a b c d", "a x d", {0, 1, 3}, {true, false, true}},
      {"one word becomes two", "a b c", "a x y c", {0, 1, 1, 2}, {true, false, false, true}},
      {"a word added at the end", "a b", "a b z", {0, 1, 1}, {true, true, false}},
      {"a word added at the start", "a b", "z a b", {0, 0, 1}, {false, true, true}},
      {"everything new", "a b", "x y z", {0, 1, 1}, {false, false, false}},
      {"no old words", "", "x y", {std::nullopt, std::nullopt}, {false, false}},
      {"line breaks and runs of blanks are blanks", "a  b\nc", "a b\n\nc", {0, 1, 2}, {true, true, true}},
      {"a repeated word matches in order", "la casa la", "la la", {0, 2}, {true, true}},
  };
  for (const auto& c : casos) {
    const auto viejo = palabras_de(c.viejo), nuevo = palabras_de(c.nuevo);
    const auto origen = emparejar_palabras(viejo, nuevo);
    ASSERT_EQ(origen.size(), nuevo.size()) << c.nombre;
    std::vector<O> palabras;
    std::vector<bool> iguales;
    for (const auto& o : origen) palabras.push_back(o.palabra), iguales.push_back(o.igual);
    EXPECT_EQ(palabras, c.palabras) << c.nombre;
    EXPECT_EQ(iguales, c.iguales) << c.nombre;
  }
}

TEST(Tramos, ALineSitsOnTheBaselineMostOfItsCharactersShare) {
  const auto letra = [](char32_t c, float base) {
    return CaracterLeido{.nombre = "F", .rect = {0, base - 8, 1, base}, .c = c, .base = base, .tamano = 12};
  };
  const std::vector<CaracterLeido> estrella{letra(U'*', 88), letra(U'a', 92), letra(U' ', 80), letra(U'b', 92)};
  EXPECT_FLOAT_EQ(base_principal(estrella, 0), 92);
  const std::vector<CaracterLeido> indice{letra(U'9', 92), letra(U't', 89), letra(U'h', 89), letra(U'x', 92),
                                          letra(U'y', 92)};
  EXPECT_FLOAT_EQ(base_principal(indice, 0), 92);
  EXPECT_FLOAT_EQ(base_principal({}, 7), 7);
}

// Letters a..z and the space, each 500 thousandths wide: at 10 points, 5 points a character.
FuentePropia propia() {
  FuentePropia f;
  for (char32_t c = U'a'; c <= U'z'; ++c) f.fuente.codigos[c] = static_cast<std::uint32_t>(c);
  f.fuente.codigos[U' '] = 0x20;
  for (const auto& [c, codigo] : f.fuente.codigos) f.fuente.anchos[codigo] = 500;
  return f;
}

// The runs of a job are placed as the text writer places its lines: each line by its alignment in
// the box, a justified one spreading its free room over its spaces unless it ends its paragraph.
TEST(Tramos, EachLineIsPlacedByItsAlignment) {
  const struct {
    Alineacion alineacion;
    const char* texto;
    float corte;                      // where lines break
    std::vector<std::string> lineas;  // each line's "Tm" and its TJ array, in order
  } casos[] = {
      {Alineacion::Izquierda, "ab cd", 100, {"1 0 0 -1 10 100 Tm", "[<6162206364>] TJ"}},
      {Alineacion::Centro, "ab cd", 100, {"1 0 0 -1 47.5 100 Tm", "[<6162206364>] TJ"}},
      {Alineacion::Derecha, "ab cd", 100, {"1 0 0 -1 85 100 Tm", "[<6162206364>] TJ"}},
      // 25 points of text in 100: the wrapped line's one space takes the other 75, the last line none.
      {Alineacion::Justificada,
       "ab cd ef",
       30,
       {"1 0 0 -1 10 100 Tm", "[<616220> -7500 <6364>] TJ", "1 0 0 -1 10 112 Tm", "[<6566>] TJ"}},
      {Alineacion::Justificada, "ab cd\nef", 100, {"1 0 0 -1 10 100 Tm", "[<6162206364>] TJ", "1 0 0 -1 10 112 Tm"}},
  };
  for (const auto& c : casos) {
    TrabajoTramos t;
    t.fuentes.emplace_back(propia());
    for (const char* ch = c.texto; *ch != 0; ++ch) t.letras.push_back({static_cast<char32_t>(*ch), 0, 10});
    t.interlineado = 12, t.x = 10, t.ancho = 100, t.ancho_corte = c.corte, t.base = 100, t.alineacion = c.alineacion;
    bool sin_letra = false;
    const std::string salida = escribir_tramos(t, std::vector<std::string>{"F"}, sin_letra);
    std::size_t desde = 0;
    for (const auto& l : c.lineas) {
      const auto donde = salida.find(l, desde);
      ASSERT_NE(donde, std::string::npos) << l << "\n" << salida;
      desde = donde + l.size();
    }
  }
}

}  // namespace
}  // namespace kiv_pdf_core::editar::aplicar

namespace kiv_pdf_core::editar::aplicar {
namespace {

// A block whose text fits at no size tries each smaller one, laying it all out each time: once the
// request is cut (its budget, a close), the search stops there instead of going through them.
TEST(Tramos, TheSearchForASizeThatFitsStopsWithTheRequestsCut) {
  CambioBloque cambio;
  cambio.bloque.bloque.lineas.resize(1);
  cambio.limite_inferior = 100;
  int intentos = 0;
  // A thousand lines of ink, far past the room below the block at any size.
  const auto renglones = [&](float) {
    ++intentos;
    return std::vector<types::RectPt>(1000);
  };
  EXPECT_EQ(escala_que_cabe(cambio, 700, 12, 10, renglones).error(), EngineError(EngineError::Caso::TextoNoCabe));
  EXPECT_EQ(intentos, 9);
  mupdf::Corte corte(std::chrono::hours(1));
  corte.cortar();
  const mupdf::BajoCorte bajo(&corte);
  intentos = 0;
  const auto cortada = escala_que_cabe(cambio, 700, 12, 10, renglones);
  ASSERT_FALSE(cortada);
  EXPECT_NE(cortada.error(), EngineError(EngineError::Caso::TextoNoCabe));
  EXPECT_EQ(intentos, 1);
}

}  // namespace
}  // namespace kiv_pdf_core::editar::aplicar
