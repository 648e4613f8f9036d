/*
 * Fixes the exact JSON text of the records the core returns: document data, search hits, outline
 * entries, signature places, editing reports and split results. Records are built in memory,
 * written and compared as whole strings, so member names, member order and number format are all
 * part of the contract. Most go through json::a_texto; document information has its own writer,
 * which can return an error instead of text.
 */
#include "kiv_pdf_core/comandos/resultados.hpp"
#include "kiv_pdf_core/convertir/avance.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_pdf_core {
namespace {

using namespace types;
// Stands for a coordinate JSON cannot express; infinities and NaN are both written as null.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Resultados, DocumentRecords) {
  struct Caso {
    std::string escrito;
    const char* esperado;
  };
  // Filled by position, so the order of the members matters here. The flags alternate between true
  // and false, so swapping two neighbours would show in the text. The last member, reparado, is
  // left at its default and must come out as false.
  InfoDocumento info{2,
                     {{612, 792, 0}, {std::nanf(""), kInf, 270}},
                     std::nullopt,
                     "/tmp/a \"b\".pdf",
                     true,
                     false,
                     true,
                     false,
                     true,
                     false,
                     true,
                     std::nullopt};
  // Differs only in the two optional members, to show each both as null and with a value; docmdp
  // is negative to check that the sign is written.
  InfoDocumento certificado = info;
  certificado.title = "Título";
  certificado.docmdp = -1;
  // Floats keep a decimal point or an exponent even when whole (612.0, 1e+10), while integers have
  // neither. 0.1f must come out as 0.1, not as the longer digits of its double value, and -0.0
  // keeps its sign. 18446744073709551615 is the largest 64-bit unsigned value, which a detour
  // through double would round.
  const Caso casos[] = {
      {json::a_texto(DocumentoAbierto{1, true}), R"({"id":1,"locked":true})"},
      {json::a_texto(DocumentoAbierto{18446744073709551615u, false}), R"({"id":18446744073709551615,"locked":false})"},
      {texto_info_documento(info).value(),
       R"({"page_count":2,"pages":[{"width":612.0,"height":792.0,"rotacion":0},{"width":null,"height":null,"rotacion":270}],)"
       R"("title":null,"path":"/tmp/a \"b\".pdf","firmado":true,"anotaciones":false,"cifrado":true,)"
       R"("firmas_digitales":false,"permite_editar":true,"permite_anotar":false,"permite_imprimir":true,"docmdp":null,"reparado":false})"},
      {texto_info_documento(certificado).value(),
       R"({"page_count":2,"pages":[{"width":612.0,"height":792.0,"rotacion":0},{"width":null,"height":null,"rotacion":270}],)"
       R"("title":"Título","path":"/tmp/a \"b\".pdf","firmado":true,"anotaciones":false,"cifrado":true,)"
       R"("firmas_digitales":false,"permite_editar":true,"permite_anotar":false,"permite_imprimir":true,"docmdp":-1,"reparado":false})"},
      {json::a_texto(std::vector<Coincidencia>{{0, {{72, 100.5f, 110.25f, 112}}}, {3, {}}}),
       R"([{"page":0,"rects":[{"x0":72.0,"y0":100.5,"x1":110.25,"y1":112.0}]},{"page":3,"rects":[]}])"},
      {json::a_texto(std::vector<EntradaIndice>{{"Uno", 0, {{"Uno.uno", std::nullopt, {}}}}}),
       R"([{"title":"Uno","page":0,"children":[{"title":"Uno.uno","page":null,"children":[]}]}])"},
      {json::a_texto(std::vector<EntradaIndice>{}), "[]"},
      {json::a_texto(std::vector<LugarFirma>{{1, {10, 20, 30, 40}, TipoLugar::Campo, "Firma", "Firma1"},
                                             {2, {0, 0, 1, 1}, TipoLugar::Linea, "", std::nullopt}}),
       R"([{"pagina":1,"rect":{"x0":10.0,"y0":20.0,"x1":30.0,"y1":40.0},"tipo":"campo","etiqueta":"Firma","campo":"Firma1"},)"
       R"({"pagina":2,"rect":{"x0":0.0,"y0":0.0,"x1":1.0,"y1":1.0},"tipo":"linea","etiqueta":"","campo":null}])"},
      {json::a_texto(ModoGuardado::Incremental), R"("incremental")"},
      {json::a_texto(RectPt{-kInf, 0.1f, 1e10f, -0.0f}), R"({"x0":null,"y0":0.1,"x1":1e+10,"y1":-0.0})"},
      {json::a_texto(convertir::Avance{3, 18446744073709551615u}), R"({"hecho":3,"total":18446744073709551615})"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.escrito, c.esperado);
}

TEST(Resultados, APathThatIsNotUtf8StopsTheWriter) {
  InfoDocumento info;
  // The hexadecimal escape ends at the full stop, so the path holds the single byte 0xFF, which
  // cannot occur in UTF-8. The writer has to give an error rather than replace the byte, since a
  // changed path would name another file.
  info.path = "/tmp/\xff.pdf";
  EXPECT_EQ(texto_info_documento(info).error(), "path contains invalid UTF-8 characters");
}

TEST(Resultados, EditingRecords) {
  // Also filled by position. The optional retenido is left out at the end and must still be
  // written, as null, so a reader finds the same members in every block.
  editar::BloqueTexto bloque{0,
                             3,
                             {1, 2, 3, 4},
                             {{{1, 2, 3, 4}, 3.5f, "Hola"}},
                             "Hola",
                             "Arial",
                             editar::Familia::NotoSans,
                             true,
                             false,
                             12,
                             {0, 0, 255},
                             14.4f,
                             editar::Alineacion::Justificada,
                             std::nullopt,
                             {255, 255, 255}};
  // The block and its only line have the same rectangle, so one text serves for both.
  const std::string rect = R"({"x0":1.0,"y0":2.0,"x1":3.0,"y1":4.0})";
  EXPECT_EQ(json::a_texto(bloque),
            R"({"pagina":0,"indice":3,"rect":)" + rect + R"(,"lineas":[{"rect":)" + rect +
                R"(,"base":3.5,"texto":"Hola"}],"texto":"Hola","fuente":"Arial","familia":"notosans","negrita":true,)"
                R"("cursiva":false,"tamano":12.0,"color":[0,0,255],"interlineado":14.4,"alineacion":"justificada",)"
                R"("disponibles":null,"fondo":[255,255,255],"retenido":null})");
  // An absent set of letters is null, a present one is a string, and its leading space must
  // survive. The rest of the record was compared above, so finding this member is enough.
  bloque.disponibles = " Hloa";
  EXPECT_NE(json::a_texto(bloque).find(R"("disponibles":" Hloa")"), std::string::npos);
  // Set on the same block, so both optional members now hold a value.
  bloque.retenido = editar::Retenido::Invisible;
  EXPECT_NE(json::a_texto(bloque).find(R"("retenido":"invisible")"), std::string::npos);
  EXPECT_EQ(
      json::a_texto(editar::InformeEdicion{ModoGuardado::Contenido, 2, true, {{1, 4, 0.75f}}}),
      R"({"modo":"contenido","sustituidas":2,"sin_letra":true,"reducidos":[{"pagina":1,"indice":4,"escala":0.75}],"sustituidos":[]})");
  // With the lists left out of the initialiser, both are written as empty arrays rather than
  // dropped or set to null.
  EXPECT_EQ(json::a_texto(editar::InformeEdicion{ModoGuardado::Contenido, 2, true}),
            R"({"modo":"contenido","sustituidas":2,"sin_letra":true,"reducidos":[],"sustituidos":[]})");
  // sustituidas is a number and sustituidos a list of blocks; the names differ by one letter, so
  // the two are given separate values here to catch a mix-up.
  EXPECT_EQ(
      json::a_texto(editar::InformeEdicion{ModoGuardado::Contenido, 1, false, {}, {{0, 2}}}),
      R"({"modo":"contenido","sustituidas":1,"sin_letra":false,"reducidos":[],"sustituidos":[{"pagina":0,"indice":2}]})");
}

TEST(Resultados, SplitResultCarriesTheErrorInTableOrder) {
  // The paths already written are reported together with the error, so a split that stops midway
  // still tells which files exist. The arguments 7 and 3 become page and count inside detalle.
  comandos::ResultadoSeparar fallido{{"/tmp/a-parte-1.pdf"}, EngineError::page_out_of_range(7, 3)};
  EXPECT_EQ(json::a_texto(fallido),
            R"({"rutas":["/tmp/a-parte-1.pdf"],"error":{"tipo":"PageOutOfRange","detalle":{"page":7,"count":3}}})");
  // A default result has no error, and the member is still written, as null.
  EXPECT_EQ(json::a_texto(comandos::ResultadoSeparar{}), R"({"rutas":[],"error":null})");
}

}  // namespace
}  // namespace kiv_pdf_core
