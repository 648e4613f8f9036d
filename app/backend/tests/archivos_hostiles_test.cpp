// Files built to bring the back end down, through kiv-pdf-comandos: an outline thousands of levels
// deep, a chain of references longer than any stack holds, a stream whose length is negative, a
// page tree whose pages are missing. Invariant: every request gets a clear answer, the driver
// lives on, and another document is answered while the hostile one is at work.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "pki.hpp"
#include "sesion_driver.hpp"

namespace {

using json = nlohmann::json;
using kiv_pdf::pruebas::cmd;
using kiv_pdf::pruebas::SesionDriver;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::Errores;
using kiv_pdf_core::pruebas::ObjetosPdf;
namespace fs = std::filesystem;

// One page saying "Hola mundo total"; `extra(objetos, pagina)` adds objects and gives raw entries
// for the page, `catalogo` raw entries for the catalog.
std::vector<unsigned char> una_pagina(const std::function<std::string(ObjetosPdf&, int)>& extra_pagina,
                                      const std::function<std::string(ObjetosPdf&, int)>& extra_catalogo = nullptr) {
  ObjetosPdf o;
  const int catalogo = o.reservar();
  const int arbol = o.reservar();
  const int pagina = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int contenido = o.agregar_flujo("", "BT /F1 24 Tf 72 700 Td (Hola mundo total) Tj ET");
  const std::string propias = extra_pagina ? extra_pagina(o, pagina) : "";
  const std::string del_catalogo = extra_catalogo ? extra_catalogo(o, pagina) : "";
  o.definir(catalogo, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R " + del_catalogo + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
  o.definir(pagina, "<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                        std::to_string(contenido) + " 0 R /Resources << /Font << /F1 " + std::to_string(fuente) +
                        " 0 R >> >> " + propias + " >>");
  return o.escribir("/Root " + std::to_string(catalogo) + " 0 R");
}

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// An outline `niveles` deep, one item a level, every item leading to the page.
std::vector<unsigned char> indice_hondo(int niveles) {
  return una_pagina(nullptr, [niveles](ObjetosPdf& o, int pagina) {
    const int raiz = o.reservar();
    std::vector<int> items(static_cast<std::size_t>(niveles));
    for (int& i : items) i = o.reservar();
    for (int k = 0; k < niveles; ++k) {
      const int padre = k == 0 ? raiz : items[static_cast<std::size_t>(k - 1)];
      std::string hijo = k + 1 < niveles ? " /First " + ref(items[k + 1]) + " /Last " + ref(items[k + 1]) : "";
      o.definir(items[static_cast<std::size_t>(k)], "<< /Title (n" + std::to_string(k) + ") /Parent " + ref(padre) +
                                                        " /Dest [" + ref(pagina) + " /XYZ 0 792 0]" + hijo + " >>");
    }
    o.definir(raiz, "<< /Type /Outlines /First " + ref(items[0]) + " /Last " + ref(items[0]) + " >>");
    return "/Outlines " + ref(raiz);
  });
}

// An outline of `largo` items on one level, each leading to the page: the save marks it through
// /Next, one level of recursion an item.
std::vector<unsigned char> indice_plano(int largo) {
  return una_pagina(nullptr, [largo](ObjetosPdf& o, int pagina) {
    const int raiz = o.reservar();
    std::vector<int> items(static_cast<std::size_t>(largo));
    for (int& i : items) i = o.reservar();
    for (std::size_t k = 0; k < items.size(); ++k) {
      std::string vecinos = k > 0 ? " /Prev " + ref(items[k - 1]) : "";
      if (k + 1 < items.size()) vecinos += " /Next " + ref(items[k + 1]);
      o.definir(items[k], "<< /Title (p" + std::to_string(k) + ") /Parent " + ref(raiz) + " /Dest [" + ref(pagina) +
                              " /XYZ 0 792 0]" + vecinos + " >>");
    }
    o.definir(raiz, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) + " /Count " +
                        std::to_string(largo) + " >>");
    return "/Outlines " + ref(raiz);
  });
}

// The page points at a chain of `largo` one-element arrays, each naming the next.
std::vector<unsigned char> cadena(int largo) {
  return una_pagina([largo](ObjetosPdf& o, int) {
    std::vector<int> eslabones(static_cast<std::size_t>(largo));
    for (int& e : eslabones) e = o.reservar();
    for (int k = 0; k < largo; ++k)
      o.definir(eslabones[static_cast<std::size_t>(k)],
                k + 1 < largo ? "[" + ref(eslabones[static_cast<std::size_t>(k + 1)]) + "]" : "[0]");
    return "/Foo " + ref(eslabones.front());
  });
}

// The page's content stream declares a length of -100.
std::vector<unsigned char> largo_negativo() {
  ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  o.agregar(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> >> >>");
  o.agregar("<< /Length -100 >>\nstream\nBT /F1 24 Tf 72 700 Td (Hola mundo total) Tj ET\nendstream");
  o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return o.escribir("/Root 1 0 R");
}

// A file cut in its fifth object: the tree names three pages that are not there.
std::vector<unsigned char> cortado() {
  const std::string t =
      "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n"
      "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>\nendobj\n4 0 obj\n<<  /Length 48 >>\nstream";
  return {t.begin(), t.end()};
}

// One page object listed `veces` times in the root's Kids.
std::vector<unsigned char> kids_repetidos(std::size_t veces) {
  ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  const int contenido = o.agregar_flujo("", "BT /F1 12 Tf 72 700 Td (una) Tj ET");
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  for (std::size_t i = 0; i < veces; ++i) kids += ref(pagina) + " ";
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(arbol) + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(veces) + " >>");
  o.definir(pagina, "<< /Type /Page /Parent " + ref(arbol) + " /MediaBox [0 0 612 792] /Contents " + ref(contenido) +
                        " /Resources << /Font << /F1 " + ref(fuente) + " >> >> >>");
  return o.escribir("/Root " + ref(catalogo));
}

class ArchivosHostiles : public ::testing::Test {
protected:
  CarpetaTemporal tmp;
  SesionDriver driver{{"XDG_CONFIG_HOME=" + (tmp / "config").string(), "LC_ALL=C", "LANG=C"}};
  json otro;  // a plain document, asked about while the hostile one is at work

  void SetUp() override { otro = abrir(kiv_pdf_core::pruebas::pdf_simple(2), "otro.pdf"); }

  json abrir(const std::vector<unsigned char>& pdf, const std::string& nombre) {
    const json r = driver.pedir(cmd("abrir_documento", {{"ruta", tmp.archivo(nombre, pdf).string()}}));
    EXPECT_TRUE(r.at("ok")) << r;
    return r.at("valor").at("id");
  }

  // `llamada`'s answer, with the other document described while it runs.
  json mientras(const json& llamada) {
    const int n = driver.enviar(llamada);
    const json info = driver.pedir(cmd("info_documento", {{"id", otro}}));
    EXPECT_TRUE(info.at("ok")) << info;
    EXPECT_EQ(info.at("valor").at("page_count"), 2);
    return json::parse(driver.esperar(n));
  }

  json componer(const json& paginas, const fs::path& destino) {
    return mientras(cmd("componer", {{"paginas", paginas}, {"destino", destino.string()}}));
  }
  json separar(const json& id, const std::string& base) {
    return mientras(cmd("separar", {{"grupos", {{{{"doc", id}, {"page", 0}, {"rotacion", 0}}}}},
                                    {"carpeta", tmp.ruta().string()},
                                    {"base", base}}));
  }
  json firmar(const json& id, const fs::path& destino) {
    return mientras(
        cmd("firmar", {{"id", id},
                       {"estampas", json::array()},
                       {"textos", {{{"pagina", 0}, {"x", 72}, {"y", 600}, {"tamano", 10}, {"texto", "fecha"}}}},
                       {"destino", destino.string()}}));
  }
  // An erasing cover over the lower half of page 1, edited and previewed: each answers `error`
  // while the other document is served, and nothing is written.
  void tapar_sin_escribir(const json& id, const json& error) {
    const json tapas = {{"tapas", {{0, {0, 300, 612, 792}, {0, 0, 0}, true}}}};
    const fs::path destino = tmp / "tapada.pdf";
    const json llamadas[] = {
        cmd("editar", {{"id", id}, {"ediciones", tapas}, {"destino", destino.string()}}),
        cmd("vista_edicion", {{"id", id}, {"pagina", 0}, {"escala", 1}, {"ediciones", tapas}}),
    };
    for (const json& llamada : llamadas) {
      SCOPED_TRACE(llamada.at("cmd").get<std::string>());
      const json r = mientras(llamada);
      ASSERT_FALSE(r.at("ok")) << r;
      EXPECT_EQ(r.at("error"), error) << r;
    }
    EXPECT_FALSE(fs::exists(destino));
  }

  json editar(const json& id, const fs::path& destino) {
    const json estilo = {{"familia", "helvetica"}, {"tamano", 12}, {"color", {0, 0, 0}}, {"alineacion", "izquierda"}};
    return mientras(
        cmd("editar",
            {{"id", id},
             {"ediciones",
              {{"textos", {{{"pagina", 0}, {"rect", {72, 500, 300, 520}}, {"texto", "nuevo"}, {"estilo", estilo}}}}}},
             {"destino", destino.string()}}));
  }
};

// Levels past what the outline command lists are left out of the copy; nothing recurses once a
// level, so no depth of the file reaches the pool thread's stack.
TEST_F(ArchivosHostiles, ADeepOutlineIsComposedAndSplitWithTheLevelsAReaderUses) {
  const json id = abrir(indice_hondo(20'000), "hondo.pdf");
  const fs::path destino = tmp / "compuesto.pdf";
  const json r = componer({{{"doc", id}, {"page", 0}, {"rotacion", 0}}}, destino);
  ASSERT_TRUE(r.at("ok")) << r;
  const json s = separar(id, "hondo");
  ASSERT_TRUE(s.at("ok")) << s;
  EXPECT_EQ(s.at("valor").at("rutas").size(), 1u);
  const json dos = componer(
      {{{"doc", id}, {"page", 0}, {"rotacion", 0}}, {{"doc", otro}, {"page", 1}, {"rotacion", 0}}}, tmp / "dos.pdf");
  ASSERT_TRUE(dos.at("ok")) << dos;

  // The copy's outline: the first 128 levels, each leading to the page.
  const json copia = abrir(kiv_pdf_core::pruebas::leer(destino), "copia.pdf");
  const json indice = driver.pedir(cmd("indice", {{"id", copia}}));
  ASSERT_TRUE(indice.at("ok")) << indice;
  int niveles = 0;
  for (const json* nivel = &indice.at("valor"); !nivel->empty(); nivel = &nivel->at(0).at("children")) {
    ASSERT_EQ(nivel->size(), 1u);
    EXPECT_EQ(nivel->at(0).at("title"), "n" + std::to_string(niveles));
    EXPECT_EQ(nivel->at(0).at("page"), 0);
    ++niveles;
  }
  EXPECT_EQ(niveles, 128);
  EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
}

// MuPDF's whole save marks what it writes by recursion, once per reference followed: this chain
// is longer than the pool thread's stack holds, and is written all the same.
TEST_F(ArchivosHostiles, AReferenceChainLongerThanAStackHoldsIsStampedComposedAndSplit) {
  struct Caso {
    const char* nombre;
    std::vector<unsigned char> pdf;
  };
  const Caso casos[] = {{"cadena", cadena(100'000)}, {"indice-plano", indice_plano(100'000)}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const json id = abrir(c.pdf, std::string(c.nombre) + ".pdf");
    const fs::path compuesto = tmp / (std::string(c.nombre) + "-compuesto.pdf");
    const json r = componer({{{"doc", id}, {"page", 0}, {"rotacion", 0}}}, compuesto);
    ASSERT_TRUE(r.at("ok")) << r;
    const json s = separar(id, c.nombre);
    ASSERT_TRUE(s.at("ok")) << s;
    const fs::path firmado = tmp / (std::string(c.nombre) + "-firmado.pdf");
    const json f = firmar(id, firmado);
    ASSERT_TRUE(f.at("ok")) << f;
    const json dos =
        componer({{{"doc", id}, {"page", 0}, {"rotacion", 0}}, {{"doc", otro}, {"page", 0}, {"rotacion", 0}}},
                 tmp / (std::string(c.nombre) + "-dos.pdf"));
    ASSERT_TRUE(dos.at("ok")) << dos;
    EXPECT_EQ(correr("qpdf --check " + comillas(tmp / (std::string(c.nombre) + "-dos.pdf"))).estado, 0);
    for (const fs::path& salida : {compuesto, firmado}) {
      const json abierto = abrir(kiv_pdf_core::pruebas::leer(salida), salida.filename().string() + "-otra-vez.pdf");
      const json info = driver.pedir(cmd("info_documento", {{"id", abierto}}));
      EXPECT_EQ(info.at("valor").at("page_count"), 1) << info;
    }
  }
}

// MuPDF sizes a stream's buffer from its /Length: -100 once asked for 2^64 - 99 bytes. The data
// is read up to "endstream", as MuPDF's repair reads it, and written with its true length.
TEST_F(ArchivosHostiles, AStreamOfNegativeLengthIsEditedComposedAndStampedWithItsData) {
  const json id = abrir(largo_negativo(), "negativo.pdf");
  const json otro_id = otro;
  const std::vector<std::pair<std::string, std::function<json(const fs::path&)>>> operaciones = {
      {"editado", [&](const fs::path& d) { return editar(id, d); }},
      {"compuesto",
       [&](const fs::path& d) {
         return componer({{{"doc", id}, {"page", 0}, {"rotacion", 0}}}, d);
       }},
      {"dos",
       [&](const fs::path& d) {
         return componer(
             {{{"doc", id}, {"page", 0}, {"rotacion", 0}}, {{"doc", otro_id}, {"page", 0}, {"rotacion", 0}}}, d);
       }},
      {"firmado", [&](const fs::path& d) { return firmar(id, d); }},
  };
  for (const auto& [nombre, operacion] : operaciones) {
    SCOPED_TRACE(nombre);
    const fs::path destino = tmp / (nombre + ".pdf");
    const json r = operacion(destino);
    ASSERT_TRUE(r.at("ok")) << r;
    EXPECT_EQ(correr("qpdf --check " + comillas(destino)).estado, 0);
    const std::string texto = correr("pdftotext -l 1 " + comillas(destino) + " -", Errores::Descartados).salida;
    EXPECT_NE(texto.find("Hola mundo total"), std::string::npos) << texto;
  }
}

// The tree counts three pages the file does not hold: the document reads as those three pages,
// and every change that reaches one of them says that it is missing, as one damaged-file error,
// writing nothing; reading its text finds none.
TEST_F(ArchivosHostiles, APageTheTreeListsButTheFileLacksIsAClearDamagedFileError) {
  const json id = abrir(cortado(), "cortado.pdf");
  const json info = driver.pedir(cmd("info_documento", {{"id", id}}));
  ASSERT_TRUE(info.at("ok")) << info;
  EXPECT_EQ(info.at("valor").at("page_count"), 3);
  const json ref_otro = {{"doc", otro}, {"page", 0}, {"rotacion", 0}};
  const json p12 = {{"tipo", "p12"},
                    {"ruta", kiv_pdf_firma::pruebas::pki().p12(kiv_pdf_firma::pruebas::Clase::P256).string()},
                    {"contrasena", kiv_pdf_firma::pruebas::kContrasena}};
  const auto firma_digital = [&](const json& apariencia, const fs::path& d) {
    return mientras(cmd("firmar_digital", {{"id", id},
                                           {"origen", p12},
                                           {"campo", nullptr},
                                           {"apariencia", apariencia},
                                           {"destino", d.string()}}))
        .at("error")
        .at("detalle");  // the signing family carries the engine's error
  };
  struct Caso {
    const char* nombre;
    int pagina;  // from 0
    std::function<json(const fs::path&)> error;
  };
  const std::vector<Caso> casos = {
      {"componer", 1,
       [&](const fs::path& d) {
         return componer({{{"doc", id}, {"page", 1}, {"rotacion", 0}}}, d).at("error");
       }},
      {"componer-dos", 1,
       [&](const fs::path& d) {
         return componer({ref_otro, {{"doc", id}, {"page", 1}, {"rotacion", 0}}}, d).at("error");
       }},
      {"separar", 1,
       [&](const fs::path&) {
         return mientras(cmd("separar", {{"grupos", {{{{"doc", id}, {"page", 1}, {"rotacion", 0}}}}},
                                         {"carpeta", tmp.ruta().string()},
                                         {"base", "cortado"}}))
             .at("valor")
             .at("error");
       }},
      {"editar", 0, [&](const fs::path& d) { return editar(id, d).at("error"); }},
      {"firmar", 0, [&](const fs::path& d) { return firmar(id, d).at("error"); }},
      {"firmar_digital", 0, [&](const fs::path& d) { return firma_digital(nullptr, d); }},
      {"firmar_digital-apariencia", 2,
       [&](const fs::path& d) {
         return firma_digital({{"pagina", 2}, {"rect", {350, 680, 550, 740}}, {"firma", nullptr}, {"lineas", {"Ana"}}},
                              d);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path destino = tmp / (std::string(c.nombre) + ".pdf");
    const json esperado = {{"tipo", "Corrupt"},
                           {"detalle", "la página " + std::to_string(c.pagina + 1) + " no está en el archivo"}};
    EXPECT_EQ(c.error(destino), esperado);
  }
  std::set<std::string> escritos;  // besides the two documents and the settings' folder
  for (const auto& e : fs::directory_iterator(tmp.ruta())) escritos.insert(e.path().filename().string());
  escritos.erase("config");
  EXPECT_EQ(escritos, (std::set<std::string>{"cortado.pdf", "otro.pdf"}));
  const json bloques = driver.pedir(cmd("bloques_texto", {{"id", id}, {"pagina", 0}}));
  EXPECT_EQ(bloques, (json{{"n", bloques.at("n")}, {"ok", true}, {"valor", json::array()}})) << bloques;
}

// MuPDF 1.21 counts an object's holders in 16 bits: copies of one page that shared its values
// gave them more than 32,767 holders, and they were never freed (LeakSanitizer judges the driver
// when it ends).
TEST_F(ArchivosHostiles, APageListedTensOfThousandsOfTimesIsComposedWithoutLeaking) {
  constexpr std::size_t kVeces = 33'000;
  const json id = abrir(kids_repetidos(kVeces), "repetida.pdf");
  json paginas = json::array();
  for (std::size_t i = 0; i < kVeces; ++i) paginas.push_back({{"doc", id}, {"page", i}, {"rotacion", 0}});
  const fs::path destino = tmp / "repetida-compuesta.pdf";
  const json r = componer(paginas, destino);
  ASSERT_TRUE(r.at("ok")) << r;
  const json copia = abrir(kiv_pdf_core::pruebas::leer(destino), "copia.pdf");
  const json info = driver.pedir(cmd("info_documento", {{"id", copia}}));
  EXPECT_EQ(info.at("valor").at("page_count"), kVeces) << info.dump().substr(0, 300);
}

}  // namespace

namespace {

json pagina_de(const json& id) { return {{"uri", "kivpdf://localhost/pagina/" + id.dump() + "/0?escala=1"}}; }

// A page whose only glyph, of a Type 3 font, draws forms that draw each other four times over,
// 25 deep: MuPDF runs a glyph's procedure without looking at the cookie, and its recording grows
// without end.
const int kNivelesDelGlifo = 25;

}  // namespace

// The close cuts the glyph's work at once: the close answers, the page answers as for a closed
// document, another document is answered meanwhile, and the glyph's thread lets go, so that the
// driver, its input ended, ends cleanly (a thread still drawing would hold its end until it is
// killed), its memory far from what the glyph would take.
TEST_F(ArchivosHostiles, AType3GlyphOfEndlessFormsIsCutByTheClose) {
  const json id = abrir(kiv_pdf_core::pruebas::pdf_glifo_tipo3_en_abanico(kNivelesDelGlifo), "tipo3.pdf");
  const int pagina = driver.enviar(pagina_de(id));
  const json info = driver.pedir(cmd("info_documento", {{"id", otro}}));
  EXPECT_TRUE(info.at("ok")) << info;
  const json cierre = driver.pedir(cmd("cerrar_documento", {{"id", id}}));
  EXPECT_TRUE(cierre.at("ok")) << cierre;
  const json dibujo = json::parse(driver.esperar(pagina));
  EXPECT_EQ(dibujo.at("estado"), 404) << dibujo;
  EXPECT_EQ(driver.pedir(pagina_de(otro)).at("estado"), 200);
  const std::uint64_t pico = driver.memoria_pico_mib();
  EXPECT_EQ(driver.fin(), "exit 0") << "the glyph's thread went on after the close; its standard error:\n"
                                    << driver.errores();
  EXPECT_LT(pico, 2048u);
}

// Nobody reads what a page still at work would give once the input has ended: its document closes
// with the input, so the page answers as closed instead of running out its budget.
TEST_F(ArchivosHostiles, TheInputsEndClosesTheDocumentsAndCutsTheirWork) {
  const json id = abrir(kiv_pdf_core::pruebas::pdf_glifo_tipo3_en_abanico(kNivelesDelGlifo), "tipo3.pdf");
  const int pagina = driver.enviar(pagina_de(id));
  const int edicion =
      driver.enviar(cmd("vista_edicion", {{"id", id},
                                          {"pagina", 0},
                                          {"escala", 1},
                                          {"ediciones", {{"tapas", {{0, {0, 300, 612, 792}, {0, 0, 0}, true}}}}}}));
  EXPECT_TRUE(driver.pedir(cmd("info_documento", {{"id", otro}})).at("ok"));
  driver.cerrar_entrada();
  const json dibujo = json::parse(driver.esperar(pagina));
  EXPECT_EQ(dibujo.at("estado"), 404) << dibujo;
  const json vista = json::parse(driver.esperar(edicion));
  ASSERT_FALSE(vista.at("ok")) << vista;
  EXPECT_EQ(vista.at("error").at("tipo"), "NoSuchDoc") << vista;
}

// A line is parsed whole, at several times its size: one over the limit is refused before that,
// and the driver goes on.
TEST_F(ArchivosHostiles, ARequestLineOverItsLimitIsRefusedUnparsed) {
  const std::string texto(std::size_t{65} << 20, 'a');
  const std::string linea = R"({"n":1,"cmd":"buscar","args":{"id":)" + otro.dump() + R"(,"texto":")" + texto + R"("}})";
  const std::uint64_t antes = driver.memoria_pico_mib();
  const json r = json::parse(driver.pedir_linea(linea));
  EXPECT_EQ(r, json::parse(R"({"n":null,"ok":false,"error":"línea no válida: una línea de más de 64 MiB"})")) << r;
  EXPECT_TRUE(driver.pedir(cmd("info_documento", {{"id", otro}})).at("ok"));
  // Parsed, this line would have cost several times its size; refused, a few times what it
  // keeps of it.
  EXPECT_LT(driver.memoria_pico_mib() - antes, 5 * (texto.size() >> 20)) << "from " << antes << " MiB";
}

// MuPDF refuses to inflate a content stream to a hundred times its size and more: a damaged file,
// which each edit answers as one, not in MuPDF's words, and which writes nothing.
TEST_F(ArchivosHostiles, APageWhoseContentIsACompressionBombIsADamagedFileToEdit) {
  ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  std::string contenido = "BT /F1 24 Tf 72 700 Td (Hola) Tj ET\n";
  contenido.resize(std::size_t{120} << 20, ' ');
  const int flujo = o.agregar_flujo("/Filter /FlateDecode", kiv_pdf_core::pruebas::comprimido_zlib(contenido, 9));
  contenido = std::string();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(arbol) + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + ref(pagina) + "] /Count 1 >>");
  o.definir(pagina, "<< /Type /Page /Parent " + ref(arbol) + " /MediaBox [0 0 612 792] /Contents " + ref(flujo) +
                        " /Resources << /Font << /F1 " + ref(fuente) + " >> >> >>");
  const json id = abrir(o.escribir("/Root " + ref(catalogo)), "bomba.pdf");
  tapar_sin_escribir(
      id, {{"tipo", "Corrupt"}, {"detalle", "un flujo comprimido se descomprime en mucho más de lo que ocupa"}});
}

// Every page picture reserves its memory from one budget for all documents: twelve documents
// asking at once for their largest picture are drawn a few at a time, each answered, and the
// driver holds about the budget, not twelve pictures.
TEST_F(ArchivosHostiles, ManyLargestPagePicturesAtOnceStayWithinOneMemoryBudget) {
  kiv_pdf_core::pruebas::ConstructorPdf pdf;
  pdf.pagina({.ancho = 3000, .alto = 3000, .contenido = "0 0 1 rg 0 0 3000 3000 re f\n"});
  std::vector<json> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(abrir(pdf.bytes(), "grande-" + std::to_string(i) + ".pdf"));
  const std::uint64_t antes = driver.memoria_pico_mib();
  std::vector<int> pedidas;
  for (const json& id : ids)
    pedidas.push_back(driver.enviar({{"uri", "kivpdf://localhost/pagina/" + id.dump() + "/0?escala=8"}}));
  for (const int n : pedidas) {
    const json r = json::parse(driver.esperar(n));
    EXPECT_EQ(r.at("estado"), 200) << r;
  }
  // 1 GiB of pictures at once, and what MuPDF draws them with besides.
  EXPECT_LT(driver.memoria_pico_mib() - antes, 1600u) << "from " << antes << " MiB";
}

// A picture is blanked decoded whole, and this one declares 24,000 x 24,000 samples in a few
// hundred bytes: its blanking would hold more than the memory page pictures share, so the cover
// is refused as a picture too large, before MuPDF decodes it, and writes nothing.
TEST_F(ArchivosHostiles, ACoverOverAPictureTooLargeToBlankIsRefusedUndecoded) {
  ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  const int imagen = o.agregar_flujo(
      "/Type /XObject /Subtype /Image /Width 24000 /Height 24000 /ColorSpace /DeviceGray"
      " /BitsPerComponent 1 /Filter /FlateDecode",
      kiv_pdf_core::pruebas::comprimido_zlib(std::string(3000, '\xff'), 9));
  const int contenido = o.agregar_flujo("", "q 600 0 0 780 6 6 cm /I Do Q");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(arbol) + " >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + ref(pagina) + "] /Count 1 >>");
  o.definir(pagina, "<< /Type /Page /Parent " + ref(arbol) + " /MediaBox [0 0 612 792] /Contents " + ref(contenido) +
                        " /Resources << /XObject << /I " + ref(imagen) + " >> >> >>");
  const json id = abrir(o.escribir("/Root " + ref(catalogo)), "enorme.pdf");
  const std::uint64_t antes = driver.memoria_pico_mib();
  tapar_sin_escribir(id, {{"tipo", "ImagenGrande"}});
  // Decoded, the picture alone takes 550 MiB, and its blanked copy as much again.
  EXPECT_LT(driver.memoria_pico_mib() - antes, 256u) << "from " << antes << " MiB";
}
