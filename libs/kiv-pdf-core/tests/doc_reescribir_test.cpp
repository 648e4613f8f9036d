// The whole rewrite that copies unchanged objects: its reading of object text, and its files
// against MuPDF's own whole save of the same change (object streams, shared resources, an
// orphan, an incremental update in the source, the cases it leaves to MuPDF).

#include "doc/guardar_en_memoria.hpp"
#include "doc/reescribir.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/comparar_guardados.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv_pdf_core::doc {
namespace {

using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;

struct CasoLectura {
  std::string texto;
  std::optional<std::vector<int>> referencias;  // nothing: the reading is not certain
  std::size_t fin = 0;                          // where the object ends, when it reads
};

TEST(Reescribir, ReadsAnObjectsReferencesAndEndWithoutBeingFooledByStringsNamesOrComments) {
  const std::vector<CasoLectura> casos = {
      {"<< /A 1 0 R /B [2 0 R 3 0 R] >>", std::vector{1, 2, 3}, 31},
      {"<</A 3 0 R>>", std::vector{3}, 12},
      {"<< /T (a 1 0 R \\) 5 0 R) /U 4 0 R >> 9 0 R", std::vector{4}, 36},
      {"<< /T (nested (1 0 R) paren) /U 6 0 R >>", std::vector{6}, 40},
      {"<< /T (\\\\) /U 6 0 R >>", std::vector{6}, 22},
      {"<< /K <41 42> /L 7 0 R >>", std::vector{7}, 25},
      {"<< % 9 0 R is a comment\n /M 8 0 R >>", std::vector{8}, 36},
      {"<< /A [[<< /B 10 0 R >>]] /C [] >>", std::vector{10}, 34},
      {"[1 2 3 0 R]", std::vector{3}, 11},
      {"[0 0 612 792]", std::vector<int>{}, 13},
      {"<< /A#20B 11 0 R /N /R /S (R) >>", std::vector{11}, 32},
      {"  % leading\n(text) 1 0 R", std::vector<int>{}, 18},
      {"/Name 1 0 R", std::vector<int>{}, 5},
      {"<< /Z 0 0 R >>", std::vector<int>{}, 14},
      // A reader could take these otherwise than as written, or not at all.
      {"12", std::nullopt},
      {"5 0 R", std::nullopt},
      {"[/A1 0 R]", std::nullopt},
      {"<< /A 1 2 >>", std::nullopt},
      {"<< /A 1.5 0 R >>", std::nullopt},
      {"<< /A -1 0 R >>", std::nullopt},
      {"<< /A 3 0R >>", std::nullopt},
      {"<< /A 1 0 obj >>", std::nullopt},
      {"<< /A 1 0 R 2 0 R >>", std::nullopt},
      {"<< /S /Name 13 0 R >>", std::nullopt},
      {"<< /A (unterminated 1 0 R >>", std::nullopt},
      {"<< /A <4G> >>", std::nullopt},
      {"<< /A { } >>", std::nullopt},
      {"<< /A ) >>", std::nullopt},
      {"[ 1 0 R", std::nullopt},
      {std::string(101, '[') + std::string(101, ']'), std::nullopt},
  };
  for (const auto& c : casos) {
    const auto leido = leer_objeto(c.texto, 0);
    ASSERT_EQ(leido.has_value(), c.referencias.has_value()) << c.texto;
    if (!leido) continue;
    EXPECT_EQ(leido->referencias, *c.referencias) << c.texto;
    EXPECT_EQ(leido->fin, c.fin) << c.texto;
    EXPECT_EQ(c.texto.substr(leido->inicio, 1).find_first_of(" %"), std::string::npos) << c.texto;
  }
  std::string hondo = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(leer_objeto(hondo, 0)) << "100 levels still read";
}

// Two pages sharing one resource dictionary and font, an Info dictionary whose title holds a
// reference-like text, put into object streams by qpdf; then an update appended by MuPDF that
// renews the title (the old one stays in its object stream) and adds an object nothing refers to.
std::vector<unsigned char> con_flujos_de_objetos(const CarpetaTemporal& tmp) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources 5 0 R /Contents 6 0 R >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources 5 0 R /Contents 7 0 R >>");
  o.agregar("<< /Font << /F1 8 0 R >> >>");
  o.agregar_flujo("", "BT /F1 12 Tf 20 100 Td (Primera Escondida) Tj ET");
  o.agregar_flujo("", "BT /F1 12 Tf 20 100 Td (Segunda pagina) Tj ET");
  o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(o.agregar("<< /Title (Viejo \\(9 0 R\\) 1 0 R) /Producer <4B6976> >>"), 9);
  const auto base = tmp.archivo("base.pdf", o.escribir("/Root 1 0 R /Info 9 0 R"));
  const auto flujos = tmp / "flujos.pdf";
  const auto q = correr("qpdf --object-streams=generate " + comillas(base) + " " + comillas(flujos));
  EXPECT_EQ(q.estado, 0) << q.salida;
  const auto bytes = pruebas::leer(flujos);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("/ObjStm"), std::string::npos);
  EXPECT_NE(pruebas::en_claro(tmp, flujos).find("Viejo"), std::string::npos);

  auto doc = mupdf::abrir_pdf(bytes);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  pdf_document* pdf = doc->get();
  fz_context* ctx = mupdf::contexto();
  pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Info));
  EXPECT_TRUE(mupdf::llamar(pdf_dict_put_text_string, info, PDF_NAME(Title), "Nuevo titulo"));
  auto huerfano = mupdf::llamar<mupdf::Objeto>(pdf_new_dict, pdf, 1);
  EXPECT_TRUE(huerfano);
  EXPECT_TRUE(mupdf::llamar(pdf_dict_put_text_string, huerfano->get(), PDF_NAME(Title), "Huerfano suelto"));
  EXPECT_TRUE(mupdf::llamar<mupdf::Objeto>(pdf_add_object, pdf, huerfano->get()));
  std::vector<unsigned char> actualizado;
  EXPECT_TRUE(guardar_en_memoria(pdf, actualizado, opciones::edicion_incremental()));
  // An update after the file as it was: the old title is still in its object stream.
  EXPECT_TRUE(actualizado.size() > bytes.size() && std::equal(bytes.begin(), bytes.end(), actualizado.begin()));
  return actualizado;
}

TEST(Reescribir, CopiesObjectStreamsSharedResourcesAndTheNewestVersionOnlyAndLeavesOrphansOut) {
  CarpetaTemporal tmp;
  const auto fuente = con_flujos_de_objetos(tmp);
  ASSERT_FALSE(fuente.empty());
  // The source holds the orphan (in the update, as written) and the text about to be left behind.
  ASSERT_NE(std::string(fuente.begin(), fuente.end()).find("Huerfano"), std::string::npos);
  ASSERT_NE(pruebas::en_claro(tmp, tmp.archivo("fuente.pdf", fuente)).find("Escondida"), std::string::npos);

  auto doc = mupdf::abrir_pdf(fuente);
  ASSERT_TRUE(doc);
  // Page 1 gets a new content stream: the old one, with "Escondida", is left behind.
  const auto viejos = pruebas::cambiar_como_una_edicion(doc->get(), 0, "BT /F1 12 Tf 20 100 Td (Primera) Tj ET");
  ASSERT_EQ(viejos.size(), 1u);
  const auto g = pruebas::guardar_de_ambos_modos(doc->get(), tmp, "flujos");
  ASSERT_TRUE(g);
  pruebas::comparar(*g, "flujos");
  EXPECT_FALSE(pruebas::en_uso(g->copiado)->contains(viejos[0]));

  const auto claro = pruebas::en_claro(tmp, g->ruta_copiado);
  EXPECT_NE(claro.find("Nuevo titulo"), std::string::npos);
  EXPECT_NE(claro.find("/BaseFont /Helvetica"), std::string::npos);
  for (const char* w : {"Viejo", "Huerfano", "Escondida"}) EXPECT_EQ(claro.find(w), std::string::npos) << w;
  const auto texto = correr("pdftotext " + comillas(g->ruta_copiado) + " -").salida;
  EXPECT_NE(texto.find("Primera"), std::string::npos);
  EXPECT_NE(texto.find("Segunda pagina"), std::string::npos);
}

TEST(Reescribir, CopiesWithoutLoadingWhatSitsUntouchedInAnObjectStream) {
  CarpetaTemporal tmp;
  const auto fuente = con_flujos_de_objetos(tmp);
  ASSERT_FALSE(fuente.empty());
  auto doc = mupdf::abrir_pdf(fuente);
  ASSERT_TRUE(doc);
  pdf_document* pdf = doc->get();
  fz_context* ctx = mupdf::contexto();
  // Which objects the file keeps in object streams, read before anything loads them.
  std::vector<int> en_flujos;
  for (int i = 1; i < pdf_xref_len(ctx, pdf); ++i) {
    auto e = mupdf::llamar(pdf_get_xref_entry_no_null, pdf, i);
    ASSERT_TRUE(e);
    if ((*e)->type == 'o' && (*e)->obj == nullptr) en_flujos.push_back(i);
  }
  ASSERT_FALSE(en_flujos.empty());
  auto salida = reescribir(pdf, opciones::edicion_completa());
  ASSERT_TRUE(salida);
  int sin_cargar = 0;
  for (int i : en_flujos) {
    auto e = mupdf::llamar(pdf_get_xref_entry_no_null, pdf, i);
    ASSERT_TRUE(e);
    if ((*e)->obj == nullptr) ++sin_cargar;
  }
  EXPECT_EQ(sin_cargar, static_cast<int>(en_flujos.size()));
}

TEST(Reescribir, LeavesToMuPDFWhatItDoesNotReproduce) {
  CarpetaTemporal tmp;
  const auto simple = pruebas::pdf_simple(2);
  // Other options than an edit's whole save.
  {
    auto doc = mupdf::abrir_pdf(simple);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(reescribir(doc->get(), opciones::estampado_completo()));
    EXPECT_FALSE(reescribir(doc->get(), opciones::edicion_incremental()));
    EXPECT_TRUE(reescribir(doc->get(), opciones::edicion_completa()));
  }
  // An encrypted document.
  {
    const auto cifrado = pruebas::cifrar(simple, {});
    auto doc = mupdf::abrir_pdf(cifrado);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(reescribir(doc->get(), opciones::edicion_completa()));
  }
  // A file MuPDF repaired on opening (its table points nowhere).
  {
    auto roto = simple;
    const std::string t(roto.begin(), roto.end());
    const auto sx = t.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    roto.resize(sx);
    const std::string cola = "startxref\n999999\n%%EOF\n";
    roto.insert(roto.end(), cola.begin(), cola.end());
    auto doc = mupdf::abrir_pdf(roto);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->get()->repair_attempted);
    EXPECT_FALSE(reescribir(doc->get(), opciones::edicion_completa()));
  }
  // A stream behind an ASCIIHexDecode filter, which the save would strip before deflating.
  {
    pruebas::ObjetosPdf o;
    o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
    o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    o.agregar_flujo("/Filter /ASCIIHexDecode", "3020302071>");
    auto doc = mupdf::abrir_pdf(o.escribir("/Root 1 0 R"));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(reescribir(doc->get(), opciones::edicion_completa()));
  }
}

// A plain file (no object streams): every object goes through MuPDF, streams without a filter
// are deflated as the save deflates them, XML metadata is not, and a referenced free object is
// not written.
TEST(Reescribir, WritesPlainFilesAsTheSaveDoes) {
  CarpetaTemporal tmp;
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Extra 6 0 R /Meta 7 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.agregar(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>");
  o.agregar_flujo("", "BT /F1 12 Tf 20 100 Td (Sin filtro sin filtro sin filtro sin filtro) Tj ET");
  o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  o.reservar();  // 6: free
  EXPECT_EQ(o.agregar_flujo("/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>"), 7);
  auto doc = mupdf::abrir_pdf(
      o.escribir("/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]"));
  ASSERT_TRUE(doc);
  const auto g = pruebas::guardar_de_ambos_modos(doc->get(), tmp, "plano");
  ASSERT_TRUE(g);
  pruebas::comparar(*g, "plano");
  const std::string t(g->copiado.begin(), g->copiado.end());
  EXPECT_EQ(t.find("Sin filtro"), std::string::npos) << "the unfiltered content is deflated";
  EXPECT_NE(t.find("adobe:ns:meta"), std::string::npos) << "XML metadata stays as it is";
  EXPECT_EQ(t.find("\n6 0 obj"), std::string::npos);
  EXPECT_NE(t.find("/ID[<00112233445566778899AABBCCDDEEFF>"), std::string::npos);
  EXPECT_EQ(t.find("<00112233445566778899AABBCCDDEEFF>]"), std::string::npos) << "the second /ID is renewed";
}

// The files in `carpeta`, by name.
std::vector<std::string> nombres_en(const std::filesystem::path& carpeta) {
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(carpeta)) nombres.push_back(e.path().filename().string());
  std::ranges::sort(nombres);
  return nombres;
}

// Everything before the trailer, whose second /ID is drawn anew by each rewrite.
std::string hasta_el_trailer(const std::vector<unsigned char>& pdf) {
  const std::string t(pdf.begin(), pdf.end());
  return t.substr(0, t.rfind("\ntrailer\n"));
}

// Written to its file while it is made, the rewrite is the file it makes in memory, also when
// objects and a stream larger than the writer's blocks cross them; one that gives up midway (at a
// stream whose hex filter the save would strip, after the objects before it) leaves the target
// as it was, with no temporary file beside it.
TEST(Reescribir, WritesItsFileWhileMakingItAndLeavesTheTargetAsItWasWhenItGivesUpMidway) {
  std::string grande;
  for (std::uint32_t x = 1; grande.size() < 700000;)
    x = x * 1103515245u + 12345u, grande.push_back(static_cast<char>(x >> 16));
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Grande 4 0 R /Cadena 5 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  o.agregar_flujo("/Filter /FlateDecode", pruebas::comprimido_zlib(grande, 0));
  for (int i = 0; i < 4000; ++i)
    o.agregar("<< /Relleno " + std::to_string(i) + " /Siguiente " + std::to_string(i + 6) + " 0 R >>");
  o.agregar("null");
  const auto grande_pdf = o.escribir("/Root 1 0 R");

  pruebas::ObjetosPdf h;
  h.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  h.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  h.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  h.agregar_flujo("/Filter /ASCIIHexDecode", "3020302071>");
  const auto hex_pdf = h.escribir("/Root 1 0 R");

  struct Caso {
    const char* nombre;
    const std::vector<unsigned char>& pdf;
    Copiado esperado;
  };
  for (const Caso& c :
       {Caso{"large", grande_pdf, Copiado::Escrito}, Caso{"hex filter", hex_pdf, Copiado::NoReproducido}}) {
    CarpetaTemporal tmp;
    const auto destino = tmp.archivo("destino.pdf", std::vector<unsigned char>{'a', 'n', 't', 'e', 's'});
    auto doc = mupdf::abrir_pdf(c.pdf);
    ASSERT_TRUE(doc) << c.nombre;
    const auto escrito = reescribir(doc->get(), opciones::edicion_completa(), destino);
    ASSERT_TRUE(escrito) << c.nombre << ": " << escrito.error().mensaje();
    EXPECT_EQ(*escrito, c.esperado) << c.nombre;
    EXPECT_EQ(nombres_en(tmp.ruta()), std::vector<std::string>{"destino.pdf"}) << c.nombre;
    const auto en_disco = pruebas::leer(destino);
    if (c.esperado == Copiado::NoReproducido) {
      EXPECT_EQ(std::string(en_disco.begin(), en_disco.end()), "antes") << c.nombre;
      continue;
    }
    const auto en_memoria = reescribir(doc->get(), opciones::edicion_completa());
    ASSERT_TRUE(en_memoria) << c.nombre;
    EXPECT_GT(en_memoria->size(), std::size_t{3} << 18) << c.nombre;  // three of the writer's blocks
    EXPECT_EQ(hasta_el_trailer(en_disco), hasta_el_trailer(*en_memoria)) << c.nombre;
    EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0) << c.nombre;
  }
}

}  // namespace
}  // namespace kiv_pdf_core::doc
