#include "doc/buscar.hpp"
#include "doc/indice.hpp"
#include "doc/paginas.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/doc/renderizar.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_pdf_core::doc {
namespace {

using C = EngineError::Caso;
using Tamano = std::tuple<float, float, std::int32_t>;

std::vector<Tamano> tamanos(const types::InfoDocumento& info) {
  std::vector<Tamano> t;
  for (const auto& p : info.pages) t.emplace_back(p.width, p.height, p.rotacion);
  return t;
}

// The bounds of each page as MuPDF's loaded page gives them, on a copy of its own.
std::vector<std::pair<float, float>> cajas_de_mupdf(const std::vector<unsigned char>& bytes) {
  auto doc = mupdf::abrir_pdf(bytes);
  if (!doc) throw std::runtime_error(doc.error().mensaje);
  fz_document* fz = &(*doc)->super;
  std::vector<std::pair<float, float>> cajas;
  for (int i = 0; i < mupdf::llamar(fz_count_pages, fz).value(); ++i) {
    const auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, fz, i).value();
    const auto caja = mupdf::llamar(fz_bound_page, pagina.get()).value();
    cajas.emplace_back(caja.x1 - caja.x0, caja.y1 - caja.y0);
  }
  return cajas;
}

// The page each link of page `i` leads to, as MuPDF resolves it.
std::vector<int> destinos_de_enlaces(fz_document* doc, int i) {
  const auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, doc, i).value();
  std::vector<int> destinos;
  fz_link* enlaces = mupdf::llamar(fz_load_links, pagina.get()).value();
  for (fz_link* l = enlaces; l != nullptr; l = l->next)
    destinos.push_back(mupdf::llamar(fz_resolve_link, doc, static_cast<const char*>(l->uri),
                                     static_cast<float*>(nullptr), static_cast<float*>(nullptr))
                           .value()
                           .page);
  fz_drop_link(mupdf::contexto(), enlaces);
  return destinos;
}

// The tree whose root holds `raiz` over pages with `pagina` as their own entries.
std::vector<unsigned char> una_pagina(std::string raiz, std::string pagina) {
  pruebas::Arbol a;
  a.nodo = [raiz](std::size_t, std::size_t) { return raiz; };
  a.pagina = [pagina](std::size_t) { return pagina; };
  return pruebas::pdf_arbol(a);
}

class DocPaginas : public ::testing::Test {
protected:
  std::expected<Documento, EngineError> abrir_bytes(const std::vector<unsigned char>& bytes) {
    return abrir(carpeta_.archivo("doc.pdf", bytes));
  }

  pruebas::CarpetaTemporal carpeta_;
};

TEST_F(DocPaginas, BoxesAndRotationsAsTheLoadedPagesGiveThem) {
  // Eight pages, two kids a node: the root's box and rotation, a crop box on the first half, a
  // page with its own box and one with its own rotation.
  pruebas::Arbol arbol;
  arbol.paginas = 8;
  arbol.abanico = 2;
  arbol.nodo = [](std::size_t profundidad, std::size_t primera) -> std::string {
    if (profundidad == 0) return "/MediaBox [0 0 612 792] /Rotate 90";
    if (profundidad == 1 && primera == 0) return "/CropBox [10 20 310 420]";
    return "";
  };
  arbol.pagina = [](std::size_t i) -> std::string {
    if (i == 5) return "/MediaBox [0 0 200 100]";
    if (i == 7) return "/Rotate -90";
    return "";
  };
  struct Caso {
    const char* que;
    std::vector<unsigned char> pdf;
    std::vector<Tamano> esperado;
  } casos[] = {
      {"inherited through a deep tree",
       pruebas::pdf_arbol(arbol),
       {{400, 300, 90},
        {400, 300, 90},
        {400, 300, 90},
        {400, 300, 90},
        {792, 612, 90},
        {100, 200, 90},
        {792, 612, 90},
        {792, 612, 270}}},
      {"crop box beyond the media box",
       una_pagina("/MediaBox [0 0 100 100]", "/CropBox [-50 -50 500 500]"),
       {{100, 100, 0}}},
      {"crop box across the media box",
       una_pagina("/MediaBox [0 0 200 300]", "/CropBox [100 100 400 400]"),
       {{100, 200, 0}}},
      {"media box corners swapped", una_pagina("", "/MediaBox [612 792 0 0]"), {{612, 792, 0}}},
      {"no media box anywhere", una_pagina("", ""), {{612, 792, 0}}},
      // MuPDF turns the page to the nearest quarter; the reported rotation is the one below.
      {"rotation of 45", una_pagina("/MediaBox [0 0 300 400]", "/Rotate 45"), {{400, 300, 0}}},
      {"rotation of 100", una_pagina("/MediaBox [0 0 300 400]", "/Rotate 100"), {{400, 300, 90}}},
      {"rotation of 450 on the root", una_pagina("/MediaBox [0 0 300 400] /Rotate 450", ""), {{400, 300, 90}}},
      {"rotation written as a real", una_pagina("/MediaBox [0 0 300 400]", "/Rotate 180.0"), {{300, 400, 180}}},
      {"rotation that is a name", una_pagina("/MediaBox [0 0 300 400]", "/Rotate /Noventa"), {{300, 400, 0}}},
      {"page rotation over the root's", una_pagina("/MediaBox [0 0 300 400] /Rotate 90", "/Rotate 0"), {{300, 400, 0}}},
      {"user unit", una_pagina("", "/MediaBox [0 0 100 50] /UserUnit 2"), {{200, 100, 0}}},
  };
  for (const auto& c : casos) {
    auto documento = abrir_bytes(c.pdf);
    ASSERT_TRUE(documento) << c.que << ": " << documento.error().mensaje();
    const auto& info = *documento->info;
    EXPECT_EQ(tamanos(info), c.esperado) << c.que;
    const auto cajas = cajas_de_mupdf(c.pdf);
    ASSERT_EQ(cajas.size(), info.pages.size()) << c.que;
    for (std::size_t i = 0; i < cajas.size(); ++i)
      EXPECT_EQ(cajas[i], std::pair(info.pages[i].width, info.pages[i].height)) << c.que << ", page " << i;
  }
}

// The root says 2147483647 pages over one: a few hundred bytes that once made the description
// reserve room for all of them.
std::vector<unsigned char> cuenta_sin_respaldo() {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return o.escribir("/Root 1 0 R");
}

// A tree of `niveles` nodes, each holding the next twice: 2^niveles pages from a few hundred bytes.
std::vector<unsigned char> subarbol_compartido(int niveles) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  for (int k = 0; k < niveles; ++k) {
    const int hijo = 3 + k;
    o.agregar("<< /Type /Pages /Kids [" + std::to_string(hijo) + " 0 R " + std::to_string(hijo) + " 0 R] /Count " +
              std::to_string(1LL << (niveles - k)) + " >>");
  }
  o.agregar("<< /Type /Page /MediaBox [0 0 100 100] >>");
  return o.escribir("/Root 1 0 R");
}

TEST_F(DocPaginas, ACountThePageTreeCannotBackIsDamage) {
  const auto una = [](long long cuenta, const char* pagina) {
    pruebas::Arbol a;
    a.cuenta_raiz = cuenta;
    a.pagina = [pagina](std::size_t) { return pagina; };
    return pruebas::pdf_arbol(a);
  };
  struct Caso {
    const char* que;
    std::vector<unsigned char> pdf;
  } casos[] = {
      {"the largest count over one page", cuenta_sin_respaldo()},
      {"two pages said, one there", una(2, "")},
      {"a negative count", una(-5, "")},
      // A leaf without /Type is read by MuPDF's walks only.
      {"the largest count over an untyped leaf",
       [] {
         pruebas::ObjetosPdf o;
         o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
         o.agregar("<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>");
         o.agregar("<< /MediaBox [0 0 612 792] >>");
         return o.escribir("/Root 1 0 R");
       }()},
      {"a subtree shared down 30 levels", subarbol_compartido(30)},
      // The root counts right, its kids do not: MuPDF's walk, which skips by the counts, finds
      // no fourth page.
      {"nodes below the root that miscount",
       [] {
         pruebas::ObjetosPdf o;
         o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
         o.agregar("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 4 /MediaBox [0 0 100 100] >>");
         o.agregar("<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 1 >>");
         o.agregar("<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R] /Count 3 >>");
         for (const int padre : {3, 3, 4, 4}) o.agregar("<< /Type /Page /Parent " + std::to_string(padre) + " 0 R >>");
         return o.escribir("/Root 1 0 R");
       }()},
  };
  for (const auto& c : casos) {
    const auto documento = abrir_bytes(c.pdf);
    ASSERT_FALSE(documento) << c.que;
    EXPECT_EQ(documento.error().caso(), C::Corrupt) << c.que;
  }
}

TEST_F(DocPaginas, ACountBelowThePagesDescribesTheCountedOnes) {
  pruebas::Arbol a;
  a.paginas = 3;
  a.cuenta_raiz = 2;
  auto documento = abrir_bytes(pruebas::pdf_arbol(a));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  EXPECT_EQ(documento->info->page_count, 2u);
  EXPECT_EQ(documento->info->pages.size(), 2u);
}

TEST_F(DocPaginas, ASharedSubtreeWithinTheFileIsDescribedPageByPage) {
  // Four levels share their node: sixteen pages, fewer than the file has bytes.
  auto documento = abrir_bytes(subarbol_compartido(4));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  EXPECT_EQ(documento->info->page_count, 16u);
  EXPECT_TRUE(renderizar(*documento, 15, 0.5f));
}

TEST_F(DocPaginas, TheCountFixtureIsKeptForTheReplay) {
  // The replay of parser inputs runs every file of this folder.
  const auto ruta = std::filesystem::path(KIV_FIXTURES_DIR) / "regresiones/pdf/cuenta-de-paginas-sin-respaldo.pdf";
  std::ifstream f(ruta, std::ios::binary);
  const std::vector<unsigned char> guardado{std::istreambuf_iterator<char>(f), {}};
  EXPECT_EQ(guardado, cuenta_sin_respaldo());
}

TEST_F(DocPaginas, AFlatTreeOfTwentyThousandPagesOpensAndDrawsItsLastPage) {
  constexpr std::size_t kPaginas = 20000;
  pruebas::Arbol a;
  a.paginas = kPaginas;
  a.contenido = "BT /F1 24 Tf 72 700 Td (Ultima) Tj ET";
  a.nodo = [](std::size_t, std::size_t) -> std::string { return "/MediaBox [0 0 612 792]"; };
  a.pagina = [](std::size_t i) -> std::string { return i + 1 == kPaginas ? "/MediaBox [0 0 300 200] /Rotate 90" : ""; };
  auto documento = abrir_bytes(pruebas::pdf_arbol(a));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  const auto& info = *documento->info;
  ASSERT_EQ(info.page_count, kPaginas);
  EXPECT_EQ(tamanos(info).front(), Tamano(612, 792, 0));
  EXPECT_EQ(tamanos(info).back(), Tamano(200, 300, 90));
  const auto ultima = renderizar(*documento, kPaginas - 1, 1.0f);
  ASSERT_TRUE(ultima) << ultima.error().mensaje();
  EXPECT_EQ(std::tuple(ultima->ancho, ultima->alto), std::tuple(200u, 300u));
}

TEST_F(DocPaginas, PagesWithLinksAndNotesAreDescribedDrawnAndSearched) {
  // The description finds the pages through MuPDF's page map, then the pages are loaded again
  // and again with their links and notes: the sanitizer's leak check at exit sees every page
  // object freed with the document.
  pruebas::Arbol a;
  a.paginas = 6;
  a.abanico = 2;
  a.contenido = "BT /F1 12 Tf 72 700 Td (contrato de arrendamiento) Tj ET";
  a.nodo = [](std::size_t profundidad, std::size_t) -> std::string {
    return profundidad == 0 ? "/MediaBox [0 0 612 792]" : "";
  };
  a.pagina = [](std::size_t i) {
    return "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [" + std::to_string((i + 1) % 6) +
           " /Fit] >> << /Type /Annot /Subtype /Square /Rect [60 60 90 90] >>]";
  };
  auto documento = abrir_bytes(pruebas::pdf_arbol(a));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  EXPECT_TRUE(documento->info->anotaciones);
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    for (std::uint32_t p = 0; p < 6; ++p) EXPECT_TRUE(renderizar(*documento, p, 0.25f)) << p;
    const auto halladas = buscar(*documento, "arrendamiento");
    ASSERT_TRUE(halladas);
    EXPECT_EQ(halladas->size(), 6u);
  }
}

// A wide node below the root, as a file can hold it: `n` pages and one of them listed a second
// time, a crop box on the node, a page without /Parent (which inherits nothing), pages with boxes
// of their own; page 0 links to pages by reference (the repeated one and the one without parent
// among them) and by number. One more page sits directly under the root.
std::vector<unsigned char> nodo_ancho(int n) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + std::to_string(n + 2) +
            " /MediaBox [0 0 300 400] /Rotate 90 >>");
  const int primera = 5;
  const auto ref = [&](int i) { return std::to_string(primera + i) + " 0 R"; };
  std::string hijos;
  for (int i = 0; i < n; ++i) hijos += ref(i) + (i == n / 2 ? " " + ref(10) + " " : " ");
  o.agregar("<< /Type /Pages /Parent 2 0 R /Kids [" + hijos + "] /Count " + std::to_string(n + 1) +
            " /CropBox [0 0 250 350] >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  for (int i = 0; i < n; ++i) {
    std::string pagina = "<< /Type /Page ";
    if (i != 7) pagina += "/Parent 3 0 R ";
    if (i % 100 == 3) pagina += "/MediaBox [0 0 200 120] ";
    if (i == 0) {
      pagina += "/Annots [";
      for (const std::string& destino : {ref(n - 1), ref(10), ref(7), ref(n / 2 + 1), std::to_string(n / 3)})
        pagina += "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + destino + " /Fit] >> ";
      pagina += "]";
    }
    o.agregar(pagina + " >>");
  }
  return o.escribir("/Root 1 0 R");
}

TEST_F(DocPaginas, AWideNodeIsReadAsMuPDFReadsTheFile) {
  constexpr int kPaginas = 3000;
  const auto bytes = nodo_ancho(kPaginas);
  auto documento = abrir_bytes(bytes);
  ASSERT_TRUE(documento) << documento.error().mensaje();
  const auto info = *documento->info;
  ASSERT_EQ(info.page_count, static_cast<std::uint32_t>(kPaginas + 2));

  auto original = mupdf::abrir_pdf(bytes);
  ASSERT_TRUE(original);
  fz_document* antes = &(*original)->super;
  const auto cajas = cajas_de_mupdf(bytes);
  ASSERT_EQ(cajas.size(), info.pages.size());
  for (std::size_t i = 0; i < cajas.size(); ++i)
    ASSERT_EQ(cajas[i], std::pair(info.pages[i].width, info.pages[i].height)) << "page " << i;
  EXPECT_EQ(tamanos(info)[7], Tamano(612, 792, 0));
  EXPECT_EQ(tamanos(info)[8], Tamano(350, 250, 90));
  EXPECT_EQ(destinos_de_enlaces(documento->pdf.fz(), 0), destinos_de_enlaces(antes, 0));
  EXPECT_EQ(destinos_de_enlaces(antes, 0).front(), kPaginas);

  // Described again (as a check that leaves the record as it found it does), it is the same.
  documento->info.reset();
  const auto otra = info_documento(*documento);
  ASSERT_TRUE(otra) << otra.error().mensaje();
  EXPECT_EQ(tamanos(*otra), tamanos(info));
}

// `n` pages in the root's one Kids array; the last is the only one with something drawn on it,
// and it links to the first, which links back; the outline leads to both and to the middle.
std::vector<unsigned char> plano_con_ultima(int n) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  const int primera = 8;
  const auto ref = [&](int i) { return std::to_string(primera + i) + " 0 R"; };
  std::string hijos;
  for (int i = 0; i < n; ++i) hijos += ref(i) + " ";
  o.agregar("<< /Type /Pages /Kids [" + hijos + "] /Count " + std::to_string(n) +
            " /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> >>");
  o.agregar("<< /Type /Outlines /First 4 0 R /Last 6 0 R /Count 3 >>");
  o.agregar("<< /Title (Ultima) /Parent 3 0 R /Next 5 0 R /Dest [" + ref(n - 1) + " /Fit] >>");
  o.agregar("<< /Title (Mitad) /Parent 3 0 R /Prev 4 0 R /Next 6 0 R /Dest [" + ref(n / 2) + " /XYZ 0 700 0] >>");
  o.agregar("<< /Title (Primera) /Parent 3 0 R /Prev 5 0 R /Dest [" + ref(0) + " /Fit] >>");
  o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const auto enlace = [](const std::string& destino) {
    return "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [" + destino + " /Fit] >>]";
  };
  for (int i = 0; i + 1 < n; ++i)
    o.agregar("<< /Type /Page /Parent 2 0 R " + (i == 0 ? enlace(ref(n - 1)) : "") + " >>");
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate 90 " + enlace(ref(0)) + " /Contents " +
            std::to_string(primera + n) + " 0 R >>");
  o.agregar_flujo("", "BT /F1 24 Tf 72 100 Td (Ultima pagina) Tj ET");
  return o.escribir("/Root 1 0 R");
}

TEST_F(DocPaginas, AFlatTreeOfAHundredThousandPagesFindsEveryPageAtOnce) {
  constexpr int kPaginas = 100000;
  auto documento = abrir_bytes(plano_con_ultima(kPaginas));
  ASSERT_TRUE(documento) << documento.error().mensaje();
  const auto& info = *documento->info;
  ASSERT_EQ(info.page_count, static_cast<std::uint32_t>(kPaginas));
  EXPECT_EQ(tamanos(info).front(), Tamano(612, 792, 0));
  EXPECT_EQ(tamanos(info).back(), Tamano(200, 300, 90));

  const auto ultima = renderizar(*documento, kPaginas - 1, 1.0f);
  ASSERT_TRUE(ultima) << ultima.error().mensaje();
  EXPECT_EQ(std::tuple(ultima->ancho, ultima->alto), std::tuple(200u, 300u));
  const auto halladas = buscar(*documento, "ultima pagina");
  ASSERT_TRUE(halladas) << halladas.error().mensaje();
  ASSERT_EQ(halladas->size(), 1u);
  EXPECT_EQ(halladas->front().page, static_cast<std::uint32_t>(kPaginas - 1));

  EXPECT_EQ(destinos_de_enlaces(documento->pdf.fz(), 0), std::vector{kPaginas - 1});
  EXPECT_EQ(destinos_de_enlaces(documento->pdf.fz(), kPaginas - 1), std::vector{0});
  const auto entradas = indice(*documento);
  ASSERT_TRUE(entradas) << entradas.error().mensaje();
  std::vector<std::optional<std::uint32_t>> paginas;
  for (const auto& e : *entradas) paginas.push_back(e.page);
  EXPECT_EQ(paginas, (std::vector<std::optional<std::uint32_t>>{kPaginas - 1, kPaginas / 2, 0}));
}

// Page trees that the regrouping leaves as they are, written by hand: every page its own
// content, which shows "pagina" at a height of its own, so that a search tells the pages apart.
class Hechura {
public:
  Hechura() {
    o_.agregar("<< /Type /Catalog /Pages 2 0 R >>");
    raiz_ = o_.reservar();
    fuente_ = o_.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  }
  // A page dictionary with content of its own, to be written where the shape wants it.
  std::string pagina() {
    const int n = hechas_++;
    const int contenido =
        o_.agregar_flujo("", "BT /F1 10 Tf 72 " + std::to_string(40 + 7 * (n % 100)) + " Td (pagina) Tj ET");
    return "<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(fuente_) + " >> >> /Contents " +
           ref(contenido) + " >>";
  }
  // The same page as an object of its own: a reference to it.
  std::string hoja() { return ref(o_.agregar(pagina())); }
  std::string nodo(const std::string& kids, long long cuenta) {
    return "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(cuenta) + " >>";
  }
  // A Pages node as an object of its own; `numero` lets it be named before it is written.
  std::string nodo_propio(const std::string& kids, long long cuenta, int numero = 0) {
    if (numero == 0) numero = o_.reservar();
    o_.definir(numero, nodo(kids, cuenta));
    return ref(numero);
  }
  int reservar() { return o_.reservar(); }
  std::vector<unsigned char> con_raiz(const std::string& kids, long long cuenta) {
    o_.definir(raiz_, nodo(kids, cuenta));
    return o_.escribir("/Root 1 0 R");
  }
  static std::string ref(int n) { return std::to_string(n) + " 0 R"; }

private:
  pruebas::ObjetosPdf o_;
  int raiz_ = 0;
  int fuente_ = 0;
  int hechas_ = 0;
};

}  // namespace
}  // namespace kiv_pdf_core::doc

// MuPDF's walk to page `needle`, telling the node it found the page in: in MuPDF 1.21's library,
// not in its headers.
extern "C" pdf_obj* pdf_lookup_page_loc(fz_context* ctx, pdf_document* doc, int needle, pdf_obj** parentp, int* indexp);

namespace kiv_pdf_core::doc {
namespace {

// The kid MuPDF's own walk gives for each page (null where it fails), with no page map.
std::vector<pdf_obj*> paginas_de_mupdf(pdf_document* pdf) {
  std::vector<pdf_obj*> paginas;
  for (int i = 0; i < mupdf::llamar(pdf_count_pages, pdf).value(); ++i)
    paginas.push_back(mupdf::llamar(pdf_lookup_page_obj, pdf, i).value_or(nullptr));
  return paginas;
}

TEST_F(DocPaginas, TreesThatAreNotRegroupedShowThePagesMuPDFsWalkShows) {
  struct Forma {
    const char* que;
    std::function<std::vector<unsigned char>(Hechura&)> pdf;
  };
  const Forma formas[] = {
      {"a page written in a flat Kids",
       [](Hechura& h) { return h.con_raiz(h.hoja() + " " + h.pagina() + " " + h.hoja(), 3); }},
      {"a wide flat Kids with a page written in it",
       [](Hechura& h) {
         std::string kids;
         for (int i = 0; i < 300; ++i) kids += (i == 150 ? h.pagina() : h.hoja()) + " ";
         return h.con_raiz(kids, 300);
       }},
      {"the root counts fewer pages than it holds",
       [](Hechura& h) { return h.con_raiz(h.hoja() + " " + h.hoja() + " " + h.hoja(), 2); }},
      {"the root counts more pages than it holds",
       [](Hechura& h) { return h.con_raiz(h.hoja() + " " + h.hoja() + " " + h.hoja(), 4); }},
      {"a node below counts fewer pages than it holds",
       [](Hechura& h) {
         const std::string a = h.nodo_propio(h.hoja() + " " + h.hoja() + " " + h.hoja(), 1);
         return h.con_raiz(a + " " + h.hoja() + " " + h.nodo_propio(h.hoja() + " " + h.hoja(), 2), 4);
       }},
      {"a node below counts more pages than it holds",
       [](Hechura& h) { return h.con_raiz(h.nodo_propio(h.hoja() + " " + h.hoja(), 3) + " " + h.hoja(), 4); }},
      {"nodes below counting nothing and less than nothing",
       [](Hechura& h) {
         const std::string cero = h.nodo_propio(h.hoja(), 0), menos = h.nodo_propio(h.hoja() + " " + h.hoja(), -2);
         return h.con_raiz(h.hoja() + " " + cero + " " + menos + " " + h.hoja() + " " + h.hoja() + " " + h.hoja(), 3);
       }},
      {"a page listed twice beside a page written in Kids",
       [](Hechura& h) {
         const std::string dos = h.hoja();
         return h.con_raiz(h.hoja() + " " + dos + " " + h.pagina() + " " + dos, 4);
       }},
      {"a subtree listed twice",
       [](Hechura& h) {
         const std::string a = h.nodo_propio(h.hoja() + " " + h.pagina() + " " + h.hoja(), 3);
         return h.con_raiz(a + " " + h.hoja() + " " + a, 7);
       }},
      {"nested mixes: nodes and pages written in Kids, a node without /Type, miscounts",
       [](Hechura& h) {
         const std::string escrito = h.nodo(h.hoja() + " " + h.pagina(), 2);
         const std::string sin_tipo = "<< /Kids [" + h.hoja() + " " + h.hoja() + "] /Count 2 >>";
         const std::string hondo = h.nodo_propio(h.nodo_propio(escrito + " " + h.hoja(), 3) + " " + sin_tipo, 4);
         const std::string corto = h.nodo(h.hoja() + " " + h.pagina() + " " + h.hoja(), 2);
         return h.con_raiz(hondo + " " + h.pagina() + " " + corto + " " + h.hoja() + " " + h.nodo(h.hoja(), 0), 9);
       }},
      {"a node without kids",
       [](Hechura& h) { return h.con_raiz(h.hoja() + " " + h.nodo_propio("", 1) + " " + h.hoja(), 3); }},
      {"a node that holds itself",
       [](Hechura& h) {
         const int a = h.reservar();
         const std::string ciclo = h.nodo_propio(h.hoja() + " " + Hechura::ref(a) + " " + h.hoja(), 3, a);
         return h.con_raiz(ciclo + " " + h.hoja(), 4);
       }},
  };
  for (const Forma& f : formas) {
    SCOPED_TRACE(f.que);
    Hechura hechura;
    const auto bytes = f.pdf(hechura);

    // 1. Our list of leaves is MuPDF's walk, page by page, failures included.
    auto abierto = mupdf::abrir_pdf(bytes);
    ASSERT_TRUE(abierto);
    pdf_document* pdf = abierto->get();
    const auto esperadas = paginas_de_mupdf(pdf);
    ASSERT_FALSE(esperadas.empty());
    const auto hojas = hojas_como_mupdf(pdf, esperadas.size());
    ASSERT_EQ(hojas, esperadas);
    const bool enteras = std::ranges::find(esperadas, nullptr) == esperadas.end();
    if (enteras) {
      ASSERT_FALSE(recorrer_arbol(pdf, esperadas.size()).mapeable);
    }

    // 2. Lent our tree, MuPDF finds each page in a narrow node of it and loads the same pages;
    // then the catalog has its own tree back.
    if (enteras) {
      fz_context* ctx = mupdf::contexto();
      pdf_obj* catalogo = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
      pdf_obj* suyo = pdf_dict_get(ctx, catalogo, PDF_NAME(Pages));
      auto propio = arbol_de_hojas(pdf, hojas, static_cast<int>(hojas.size()));
      ASSERT_TRUE(propio) << propio.error().mensaje;
      {
        const ArbolPrestado prestado(pdf, propio->get());
        for (std::size_t i = 0; i < esperadas.size(); ++i) {
          pdf_obj* padre = nullptr;
          int donde = 0;
          ASSERT_TRUE(mupdf::llamar(pdf_lookup_page_loc, pdf, static_cast<int>(i), &padre, &donde));
          EXPECT_LE(pdf_array_len(ctx, pdf_dict_get(ctx, padre, PDF_NAME(Kids))), static_cast<int>(kHijosPropios));
          auto pagina = mupdf::llamar<mupdf::Pagina>(fz_load_page, &pdf->super, static_cast<int>(i));
          ASSERT_TRUE(pagina) << i;
          EXPECT_EQ(reinterpret_cast<pdf_page*>(pagina->get())->obj, esperadas[i]) << "page " << i;
        }
      }
      EXPECT_EQ(pdf_dict_get(ctx, catalogo, PDF_NAME(Pages)), suyo);
      EXPECT_EQ(paginas_de_mupdf(pdf), esperadas);
    }

    // 3. The open document is described as MuPDF's walks find it (a page they lack is damage),
    // and searched as MuPDF's walks would have it searched.
    auto documento = abrir_bytes(bytes);
    if (!enteras) {
      ASSERT_FALSE(documento);
      EXPECT_EQ(documento.error().caso(), C::Corrupt);
      continue;
    }
    ASSERT_TRUE(documento) << documento.error().mensaje();
    EXPECT_EQ(documento->info->page_count, esperadas.size());
    ASSERT_TRUE(documento->arbol_propio);
    const auto nuestra = buscar(*documento, "pagina");
    ASSERT_TRUE(nuestra) << nuestra.error().mensaje();
    documento->arbol_propio.reset();
    const auto de_mupdf = buscar(*documento, "pagina");
    ASSERT_TRUE(de_mupdf) << de_mupdf.error().mensaje();
    ASSERT_EQ(nuestra->size(), esperadas.size());
    for (std::size_t i = 0; i < nuestra->size(); ++i) {
      EXPECT_EQ((*nuestra)[i].page, (*de_mupdf)[i].page);
      EXPECT_EQ((*nuestra)[i].rects, (*de_mupdf)[i].rects) << "page " << i;
    }
  }
}

}  // namespace
}  // namespace kiv_pdf_core::doc
