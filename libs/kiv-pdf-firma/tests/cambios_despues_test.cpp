#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"

#include "kiv_pdf_core/engine.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kiv_pdf_firma::verificacion::verificar {
namespace {

using kiv_pdf_core::pruebas::comprimido_zlib;

using kiv_pdf_core::pruebas::ObjetosPdf;
using Objetos = std::vector<std::pair<int, std::string>>;

std::span<const std::uint8_t> vista(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A one-page file as it was signed: catalog 1, pages 2, page 3 drawing the array 12 (kept in the
// object stream 6) of content 4; content 5, a second catalog 10 and a second body of page 3
// (drawing 5) lie unused in it, ready for an update to show them.
std::string firmado() {
  ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 12 0 R >>");
  o.agregar_flujo("", "BT /F1 9 Tf 10 10 Td (firmado) Tj ET");
  o.agregar_flujo("", "BT /F1 9 Tf 10 10 Td (oculto) Tj ET");
  o.agregar_flujo("/Type /ObjStm /N 1 /First 5 /Filter /FlateDecode", comprimido_zlib("12 0 [4 0 R]"));
  for (int i = 7; i < 10; ++i) o.agregar("null");
  o.agregar("<< /Type /Catalog /Pages 11 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  const auto b = o.escribir("/Root 1 0 R");
  std::string s(b.begin(), b.end());
  // The shadow body goes before the table, which moves by as much.
  const std::string sombra =
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>\nendobj\n";
  const std::size_t tabla = s.rfind("xref\n0 ");
  s.insert(tabla, sombra);
  s.replace(s.rfind("startxref\n") + 10, std::to_string(tabla).size(), std::to_string(tabla + sombra.size()));
  return s;
}

std::size_t sombra_en(const std::string& s) { return s.rfind("3 0 obj"); }

enum class Tabla { Clasica, Flujo };

// The offset the last "startxref" of `doc` gives.
std::string previa(const std::string& doc) {
  const std::size_t marca = doc.rfind("startxref") + 10;
  return doc.substr(marca, doc.find_first_of("\r\n", marca) - marca);
}

// One incremental update of `doc`: the objects, a cross-reference section reaching each of them
// (plus `extra` entries as given: number and offset, offset 0 a free entry) and its trailer.
std::string anexar(std::string doc, const Objetos& objs, std::string raices = "/Root 1 0 R",
                   Tabla tabla = Tabla::Clasica, std::vector<std::pair<int, std::size_t>> extra = {}, bool fin = true) {
  // Chained to the last section, its size past every number it lists.
  const std::string anterior = previa(doc);
  std::size_t tamano = std::stoul(doc.substr(doc.rfind("/Size ") + 6));
  std::vector<std::pair<int, std::size_t>> entradas;
  for (const auto& [n, texto] : objs) {
    entradas.emplace_back(n, doc.size());
    doc += std::to_string(n) + " 0 obj\n" + texto + "\nendobj\n";
  }
  entradas.insert(entradas.end(), extra.begin(), extra.end());
  for (const auto& [n, p] : entradas) tamano = std::max<std::size_t>(tamano, n + 1);
  if (tabla == Tabla::Flujo) tamano = std::max<std::size_t>(tamano, 31);
  const std::string cola = "/Size " + std::to_string(tamano) + " " + raices + " /Prev " + anterior;
  const std::size_t xref = doc.size();
  if (tabla == Tabla::Clasica) {
    doc += "xref\n";
    for (const auto& [n, p] : entradas) {
      char linea[32];
      std::snprintf(linea, sizeof linea, "%d 1\n%010zu 00000 %c\r\n", n, p, p ? 'n' : 'f');
      doc += linea;
    }
    doc += "trailer\n<< " + cola + " >>\n";
  } else {
    entradas.emplace_back(30, xref);
    std::string datos, indice;
    for (const auto& [n, p] : entradas) {
      indice += std::to_string(n) + " 1 ";
      datos += static_cast<char>(p ? 1 : 0);
      for (int k = 3; k >= 0; --k) datos += static_cast<char>((p >> (8 * k)) & 0xFF);
      datos += '\0';
    }
    doc += "30 0 obj\n<< /Type /XRef /W [1 4 1] /Index [" + indice + "] " + cola + " /Length " +
           std::to_string(datos.size()) + " >>\nstream\n" + datos + "\nendstream\nendobj\n";
  }
  doc += "startxref\n" + std::to_string(xref) + "\n";
  if (fin) doc += "%%EOF\n";
  return doc;
}

const Objetos kDss = {
    {21, "<< /Type /DSS /Certs [22 0 R] /OCSPs [23 0 R] /CRLs [23 0 R] >>"},
    {22, "<< /Length 3 >>\nstream\nabc\nendstream"},
    {23, "<< /Length 3 /Filter /FlateDecode >>\nstream\nxyz\nendstream"},
    {1, "<< /Type /Catalog /Pages 2 0 R /DSS 21 0 R >>"},
};

// A second store after the first: its own new stream, the store and the catalog again.
const Objetos kDssOtra = {
    {21, "<< /Type /DSS /Certs [22 0 R 24 0 R] /OCSPs [23 0 R] /CRLs [23 0 R] >>"},
    {24, "<< /Length 3 >>\nstream\ndef\nendstream"},
    {1, "<< /Type /Catalog /Pages 2 0 R /DSS 21 0 R >>"},
};

Objetos mas(Objetos a, const Objetos& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Caso {
  const char* nombre;
  std::string despues;  // what follows the signed file
  CambiosDespues esperado;
  std::vector<std::uint64_t> otros_fines{};  // ends of other signatures, as offsets from the end of the signed file
};

TEST(Actualizaciones, EachUpdateAfterTheSignatureCountsByWhatItDoes) {
  const std::string s = firmado();
  const auto tras = [&](const std::string& con) { return con.substr(s.size()); };
  const Objetos pagina_cambiada = {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>"}};
  const Objetos cebo = {{21, "<< /Type /DSS >>"}};
  // `con` with `de` replaced by as many bytes past the signed file, so that no offset moves.
  const auto cambiado = [&](std::string con, std::string_view de, std::string_view a) {
    con.replace(con.find(de, s.size()), de.size(), a);
    return con;
  };
  const auto entrada = [](std::size_t desplazamiento) {
    char linea[32];
    std::snprintf(linea, sizeof linea, "%010zu 00000 n\r\n", desplazamiento);
    return std::string(linea);
  };
  // A table that sends object 3 to its shadow body, chained to the signed file's own.
  const std::string desvio =
      "xref\n3 1\n" + entrada(sombra_en(s)) + "trailer\n<< /Size 12 /Root 1 0 R /Prev " + previa(s) + " >>\n";
  // The update's own table is honest, but its last pointer leads to a second one, behind a byte
  // that keeps the scan from reading it as a table.
  const std::string leida_de_otra_tabla = [&] {
    std::string con = anexar(s, cebo);
    con.resize(con.rfind("startxref"));
    const std::size_t oculta = con.size() + 1;
    return con + ">" + desvio + "startxref\n" + std::to_string(oculta) + "\n%%EOF\n";
  }();
  // A first store carries the deviating table in a stream; a second one chains to it.
  const std::string por_una_tabla_guardada = [&] {
    const std::string datos = std::string(1, '\0') + desvio;
    const std::string uno = anexar(
        s, mas(cebo, {{22, "<< /Length " + std::to_string(datos.size()) + " >>\nstream\n" + datos + "\nendstream"}}));
    const std::size_t oculta = uno.find(desvio, s.size());
    std::string dos = anexar(uno, {{26, "<< /Type /DSS >>"}});
    const std::string prev = "/Prev " + previa(uno);
    dos.replace(dos.find(prev, uno.size()), prev.size(), "/Prev " + std::to_string(oculta));
    return dos;
  }();
  const Caso casos[] = {
      {"nothing after", "", {}},
      {"white space and bare markers", " \r\n%%EOF\n\t%%EOF\f\n", {}},
      {"validation data, classic table", tras(anexar(s, kDss)), {0, 1, 0}},
      {"validation data, cross-reference stream", tras(anexar(s, kDss, "/Root 1 0 R", Tabla::Flujo)), {0, 1, 0}},
      {"validation data without a final marker",
       tras(anexar(s, kDss, "/Root 1 0 R", Tabla::Clasica, {}, false)),
       {0, 1, 0}},
      {"validation data twice", tras(anexar(anexar(s, kDss), kDssOtra)), {0, 2, 0}},
      {"a page changed beside the store", tras(anexar(s, mas(kDss, pagina_cambiada))), {0, 0, 1}},
      {"a page changed, no store", tras(anexar(s, pagina_cambiada)), {0, 0, 1}},
      {"no object header", "garbage /DSS\n%%EOF\n", {0, 0, 1}},
      {"shorter than four bytes", "ab", {0, 0, 1}},
      {"a VRI keyed by a signature's hash",
       tras(anexar(s,
                   {{21, "<< /Type /DSS /VRI << /0123456789ABCDEF0123456789ABCDEF01234567 << /Cert [22 0 R] >> >> >>"},
                    {22, "<< /Length 3 >>\nstream\nabc\nendstream"},
                    {1, "<< /Type /Catalog /Pages 2 0 R /DSS 21 0 R >>"}})),
       {0, 1, 0}},
      {"another change to the catalog",
       tras(anexar(s,
                   {{21, "<< /Type /DSS >>"}, {1, "<< /Type /Catalog /Pages 2 0 R /DSS 21 0 R /OpenAction 3 0 R >>"}})),
       {0, 0, 1}},
      {"a catalog never used before",
       tras(anexar(s, mas(cebo, {{25, "<< /Type /Catalog /Pages 2 0 R /DSS 21 0 R >>"}}), "/Root 25 0 R")),
       {0, 0, 1}},
      {"a name cut at its escape",
       tras(anexar(s,
                   {{21, "<< /Type /DSS /C#65rts [22 0 R] >>"}, {1, "<< /Type /Catalog /Pages 2 0 R /DSS 21 0 R >>"}})),
       {0, 0, 1}},
      {"another signature inside, beside a page changed", tras(anexar(s, pagina_cambiada)), {1, 0, 1}, {40}},
      // Updates that keep to validation names but change what the document shows.
      {"the root switched to a catalog written before", tras(anexar(s, cebo, "/Root 10 0 R")), {0, 0, 1}},
      {"the info switched", tras(anexar(s, cebo, "/Root 1 0 R /Info 5 0 R")), {0, 0, 1}},
      {"the root switched in a cross-reference stream", tras(anexar(s, cebo, "/Root 10 0 R", Tabla::Flujo)), {0, 0, 1}},
      {"a page pointed at its shadow body",
       tras(anexar(s, cebo, "/Root 1 0 R", Tabla::Clasica, {{3, sombra_en(s)}})),
       {0, 0, 1}},
      {"a page pointed at its shadow body by a stream",
       tras(anexar(s, cebo, "/Root 1 0 R", Tabla::Flujo, {{3, sombra_en(s)}})),
       {0, 0, 1}},
      {"an object freed", tras(anexar(s, cebo, "/Root 1 0 R", Tabla::Clasica, {{4, 0}})), {0, 0, 1}},
      {"an object-stream array redefined", tras(anexar(s, mas(cebo, {{12, "[5 0 R]"}}))), {0, 0, 1}},
      // Updates whose reader sees more than the scan does.
      {"a body under a header split by a line feed",
       tras(cambiado(anexar(s, mas(cebo, {{12, "[5 0 R]"}})), "12 0 obj", "12 0\nobj")),
       {0, 0, 1}},
      {"a body under a header split by tabs",
       tras(cambiado(anexar(s, mas(cebo, {{12, "[5 0 R]"}})), "12 0 obj", "12\t0\tobj")),
       {0, 0, 1}},
      {"the root written twice", tras(anexar(s, cebo, "/Root 1 0 R /Root 10 0 R")), {0, 0, 1}},
      {"a hybrid trailer", tras(anexar(s, cebo, "/Root 1 0 R /XRefStm 9")), {0, 0, 1}},
      {"the reader sent to a table the scan does not see", tras(leida_de_otra_tabla), {0, 0, 1}},
      // The first of the two adds only objects nothing leads to.
      {"a later chain through a table kept in an earlier store", tras(por_una_tabla_guardada), {0, 0, 1}},
  };
  for (const Caso& c : casos) {
    const std::string doc = s + c.despues;
    std::vector<std::uint64_t> fines{s.size()};
    for (auto f : c.otros_fines) fines.push_back(s.size() + f);
    EXPECT_EQ(clasificar_actualizaciones(vista(doc), s.size(), fines), c.esperado) << c.nombre;
  }
}

// A file prepared for the attack before it was signed: a catalog with a name that holds "stream"
// (its text, as scanned, stops there) and the page's content array under a header the scan
// misses. A store beside either change must not pass for validation data.
// The walk of the later updates asks its cut before each update and each object it judges, and
// stops once it answers yes: the answer says so, and at most the one question that closes the
// update under way comes after.
TEST(Actualizaciones, AWalkOfManyUpdatesStopsAtTheFirstYesOfItsCut) {
  const std::string s = firmado();
  std::string doc = s;
  for (int i = 0; i < 40; ++i) doc = anexar(doc, i % 2 ? kDssOtra : kDss);
  int preguntas = 0;
  const auto entero = Clasificador(vista(doc), {}, [&] {
                        ++preguntas;
                        return false;
                      }).clasificar(s.size());
  EXPECT_FALSE(entero.cortado);
  EXPECT_EQ(entero.firmas + entero.validacion + entero.otros, 40u);
  // Once before and once after each update, and once for each object it changes.
  EXPECT_GE(preguntas, 40 * 3);
  for (const int k : {0, 1, 2, 7, preguntas / 2, preguntas - 1}) {
    int antes = 0, despues = 0;
    const auto cortado = Clasificador(vista(doc), {}, [&] {
                           if (antes > k) return ++despues, true;
                           return ++antes > k;
                         }).clasificar(s.size());
    EXPECT_TRUE(cortado.cortado) << k;
    EXPECT_EQ(antes, k + 1) << k;
    EXPECT_LE(despues, 1) << k;
  }
}

TEST(Actualizaciones, BodiesTheScanReadsInPartNeverMakeValidationData) {
  ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Xstream 0 >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
  o.agregar("[5 0 R]");
  o.agregar_flujo("", "BT /F1 9 Tf 10 10 Td (firmado) Tj ET");
  o.agregar_flujo("", "BT /F1 9 Tf 10 10 Td (oculto) Tj ET");
  o.agregar("<< /Type /Pages /Kids [8 0 R] /Count 1 >>");
  o.agregar("<< /Type /Page /Parent 7 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>");
  const auto b = o.escribir("/Root 1 0 R");
  std::string s(b.begin(), b.end());
  s.replace(s.find("4 0 obj"), 7, "4 0\nobj");
  ASSERT_TRUE(std::ranges::none_of(objetos(s), [](const ObjetoPdf& x) { return x.numero == 4; }));

  const Objetos cebo = {{21, "<< /Type /DSS >>"}};
  const std::pair<const char*, Objetos> casos[] = {
      // A reader takes the last of two /Pages.
      {"a catalog cut by its name",
       {{21, "<< /Type /DSS >>"}, {1, "<< /Type /Catalog /Pages 2 0 R /Xstream 0 /DSS 21 0 R /Pages 7 0 R >>"}}},
      {"an array whose body the scan missed", mas(cebo, {{4, "[6 0 R]"}})},
      {"a store whose names the scan cuts short",
       {{21, "<< /Type /DSS /Lengthstream (x) /OpenAction 8 0 R >>"},
        {1, "<< /Type /Catalog /Pages 2 0 R /Xstream 0 /DSS 21 0 R >>"}}},
  };
  for (const auto& [nombre, objs] : casos) {
    const std::string doc = anexar(s, objs);
    const std::vector<std::uint64_t> fines{s.size()};
    EXPECT_EQ(clasificar_actualizaciones(vista(doc), s.size(), fines), (CambiosDespues{0, 0, 1})) << nombre;
  }
}

TEST(Actualizaciones, TheEngineStoreCountsAsValidationDataAfterATableAndAfterObjectStreams) {
  kiv_pdf_core::pruebas::CarpetaTemporal tmp;
  const auto base = kiv_pdf_core::pruebas::pdf_simple(2);
  const auto clasica = tmp.archivo("clasica.pdf", base);
  const auto o =
      kiv_pdf_core::pruebas::correr("qpdf --object-streams=generate " + kiv_pdf_core::pruebas::comillas(clasica) + " " +
                                    kiv_pdf_core::pruebas::comillas(tmp / "flujos.pdf"));
  ASSERT_EQ(o.estado, 0) << o.salida;
  kiv_pdf_core::engine::Engine motor;
  for (const auto& archivo : {clasica, tmp / "flujos.pdf"}) {
    const auto original = kiv_pdf_core::pruebas::leer(archivo);
    const std::vector<std::uint8_t> cert{0x30, 0x03, 0x02, 0x01, 0x05};
    auto con_dss = motor.agregar_dss(original, std::nullopt, {cert}, {cert}, {cert});
    ASSERT_TRUE(con_dss) << con_dss.error().mensaje();
    const std::vector<std::uint64_t> fines{original.size()};
    EXPECT_EQ(clasificar_actualizaciones(*con_dss, original.size(), fines), (CambiosDespues{0, 1, 0})) << archivo;
  }
}

TEST(Actualizaciones, ObjectHeaders) {
  struct C {
    std::string_view bytes;
    std::vector<std::pair<std::uint32_t, std::string_view>> esperado;
  };
  const C casos[] = {
      {"1 0 obj << /A 1 >> endobj 2 0 obj (x) endobj", {{1, " << /A 1 >> "}, {2, " (x) "}}},
      {"7 0 obj << /Length 2 >>stream\nab\nendstream\nendobj", {{7, " << /Length 2 >>"}}},
      {"4294967295 0 obj null endobj 4294967296 0 obj null endobj", {{4294967295u, " null "}}},
      {" 0 obj null endobj x0 obj null endobj", {}},        // no number; no generation
      {"9 0 obj nul", {{9, " nul"}}},                       // fewer than six bytes after it
      {"3 0 obj << >>", {{3, " << >>"}}},                   // no end: the text runs out
      {"5 0 obj a endobj 6 0 obj", {{5, " a "}, {6, ""}}},  // the last header with nothing after
  };
  for (const C& c : casos) {
    std::vector<std::pair<std::uint32_t, std::string_view>> visto;
    for (const ObjetoPdf& o : objetos(c.bytes)) visto.emplace_back(o.numero, o.texto);
    EXPECT_EQ(visto, c.esperado) << c.bytes;
  }
}

}  // namespace
}  // namespace kiv_pdf_firma::verificacion::verificar
