#include "doc/buscar.hpp"
#include "doc/indice.hpp"
#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <malloc.h>
#include <functional>
#include <string>

namespace kiv_pdf_core::doc {
namespace {

using C = EngineError::Caso;
using pruebas::Marcador;

class DocConsultas : public ::testing::Test {
protected:
  Documento abrir_bytes(const std::vector<unsigned char>& bytes) {
    auto documento = abrir(carpeta_.archivo("doc" + std::to_string(++n_) + ".pdf", bytes));
    if (!documento) throw std::runtime_error(documento.error().mensaje());
    return std::move(*documento);
  }

  pruebas::CarpetaTemporal carpeta_;
  int n_ = 0;
};

// A page on which "kiv" occurs `veces` times, twenty to a line.
pruebas::Pagina pagina_con(int veces) {
  pruebas::Pagina p;
  for (int linea = 0; veces > 0; ++linea) {
    std::string texto;
    for (int i = 0; i < 20 && veces > 0; ++i, --veces) texto += "kiv ";
    p.textos.push_back({20, 780.0 - linea * 9.0, texto, 8});
  }
  return p;
}

TEST_F(DocConsultas, SearchSpendsOneBudgetOfAThousandOverThePages) {
  pruebas::ConstructorPdf pdf;
  pdf.pagina(pagina_con(600));
  pdf.pagina({});
  pdf.pagina(pagina_con(600));
  pdf.pagina(pagina_con(5));
  auto documento = abrir_bytes(pdf.bytes());
  const auto hits = buscar(documento, "  kiv\t");
  ASSERT_TRUE(hits) << hits.error().mensaje();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ(hits->at(0).page, 0u);
  EXPECT_EQ(hits->at(0).rects.size(), 600u);
  EXPECT_EQ(hits->at(1).page, 2u);
  EXPECT_EQ(hits->at(1).rects.size(), 400u);
  for (const auto& r : hits->at(0).rects) {
    EXPECT_LT(r.x0, r.x1);
    EXPECT_LT(r.y0, r.y1);
  }
  // Top-left based: the first line sits near the top of the page.
  EXPECT_LT(hits->at(0).rects.at(0).y0, 20.0f);
}

TEST_F(DocConsultas, SearchFindsFewerThanTheBudgetAndIgnoresBlanks) {
  pruebas::ConstructorPdf pdf;
  pdf.pagina(pagina_con(3));
  pdf.pagina({.textos = {{72, 700, "Firma del titular"}}});
  auto documento = abrir_bytes(pdf.bytes());
  const auto firma = buscar(documento, "FIRMA");
  ASSERT_TRUE(firma);
  ASSERT_EQ(firma->size(), 1u);
  EXPECT_EQ(firma->at(0).page, 1u);
  EXPECT_EQ(firma->at(0).rects.size(), 1u);
  EXPECT_TRUE(buscar(documento, "   ")->empty());
  EXPECT_TRUE(buscar(documento, "")->empty());
  EXPECT_TRUE(buscar(documento, "ausente")->empty());
}

// "coop-" at the end of one line and "eration" at the start of the next.
std::vector<unsigned char> pdf_con_guion() {
  pruebas::ConstructorPdf pdf;
  pdf.pagina({.textos = {{72, 700, "la coop-"}, {72, 686, "eration sigue"}}});
  return pdf.bytes();
}

TEST_F(DocConsultas, AWordHyphenatedAtALineEndIsFoundWhole) {
  auto documento = abrir_bytes(pdf_con_guion());
  const auto hits = buscar(documento, "cooperation");
  ASSERT_TRUE(hits) << hits.error().mensaje();
  ASSERT_EQ(hits->size(), 1u);
  // One rectangle on each line the word spans, top line first.
  ASSERT_EQ(hits->at(0).rects.size(), 2u);
  EXPECT_LT(hits->at(0).rects.at(0).y1, hits->at(0).rects.at(1).y1);
  EXPECT_TRUE(buscar(documento, "la coop")->size() == 1u);
  EXPECT_TRUE(buscar(documento, "coop-eration")->empty());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer's allocator interface (its header is not installed with g++).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t bytes_en_uso() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST_F(DocConsultas, AClosedDocumentFreesWhatItsSearchesLoaded) {
  const auto bytes = pdf_con_guion();
  const auto ronda = [&] {
    auto documento = abrir_bytes(bytes);
    ASSERT_EQ(buscar(documento, "cooperation")->size(), 1u);
  };
  for (int i = 0; i < 5; ++i) ronda();
  constexpr int kRondas = 20;
  const std::size_t antes = bytes_en_uso();
  for (int i = 0; i < kRondas; ++i) ronda();
  const std::size_t despues = bytes_en_uso();
  // Each joined hyphen once kept its font alive: about 45 KB a document for Helvetica.
  EXPECT_LT(despues, antes + kRondas * 8 * 1024)
      << (static_cast<double>(despues) - antes) / kRondas << " bytes a round";
}

// `n` pages, each 97th drawing "marca" at a place of its own, in the root's one Kids array or
// under Pages nodes of `abanico` kids each.
std::vector<unsigned char> paginas_marcadas(int n, int abanico) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), raiz = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const auto ref = [](int numero) { return std::to_string(numero) + " 0 R"; };
  const int grupos = abanico == 0 ? 1 : (n + abanico - 1) / abanico;
  const int por_grupo = abanico == 0 ? n : abanico;
  std::string hijos_raiz;
  for (int g = 0; g < grupos; ++g) {
    const int padre = abanico == 0 ? raiz : o.reservar();
    std::string hijos;
    const int desde = g * por_grupo, hasta = std::min(n, desde + por_grupo);
    for (int i = desde; i < hasta; ++i) {
      std::string pagina = "<< /Type /Page /Parent " + ref(padre);
      if (i % 97 == 0)
        pagina += " /Contents " + ref(o.agregar_flujo("", "BT /F1 12 Tf " + std::to_string(72 + i % 300) + " " +
                                                              std::to_string(700 - i % 500) + " Td (marca) Tj ET"));
      hijos += ref(o.agregar(pagina + " >>")) + " ";
    }
    if (abanico == 0) {
      hijos_raiz = hijos;
    } else {
      o.definir(padre, "<< /Type /Pages /Parent " + ref(raiz) + " /Kids [" + hijos + "] /Count " +
                           std::to_string(hasta - desde) + " >>");
      hijos_raiz += ref(padre) + " ";
    }
  }
  o.definir(raiz, "<< /Type /Pages /Kids [" + hijos_raiz + "] /Count " + std::to_string(n) +
                      " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(fuente) + " >> >> >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(raiz) + " >>");
  return o.escribir("/Root " + ref(catalogo));
}

// A flat tree wide enough to be regrouped finds what the same pages under a balanced tree do,
// page for page and rectangle for rectangle.
TEST_F(DocConsultas, AFlatTreeIsSearchedAsABalancedOne) {
  constexpr int kPaginas = 5000;
  auto plano = abrir_bytes(paginas_marcadas(kPaginas, 0));
  auto equilibrado = abrir_bytes(paginas_marcadas(kPaginas, 16));
  const auto en_plano = buscar(plano, "marca");
  const auto en_equilibrado = buscar(equilibrado, "marca");
  ASSERT_TRUE(en_plano && en_equilibrado);
  ASSERT_EQ(en_plano->size(), static_cast<std::size_t>((kPaginas + 96) / 97));
  EXPECT_EQ(json::a_texto(*en_plano), json::a_texto(*en_equilibrado));
  EXPECT_EQ(en_plano->back().page, static_cast<std::uint32_t>((kPaginas - 1) / 97 * 97));
}

TEST_F(DocConsultas, SearchInALockedDocumentIsLocked) {
  auto documento = abrir_bytes(pruebas::cifrar(pruebas::pdf_simple(), {.usuario = "x"}));
  EXPECT_EQ(buscar(documento, "  ").error(), EngineError(C::Locked));
  EXPECT_EQ(indice(documento).error(), EngineError(C::Locked));
}

TEST_F(DocConsultas, OutlineWithInternalExternalAndBrokenLinks) {
  pruebas::ConstructorPdf pdf;
  for (int i = 0; i < 3; ++i) pdf.pagina({});
  pdf.indice({
      Marcador{"Capítulo 1", std::size_t{0}, {Marcador{"1.1", std::size_t{2}}, Marcador{"Sin destino"}}},
      Marcador{"Sitio", pruebas::Web{"https://example.org/"}, {Marcador{"Dentro", std::size_t{1}}}},
      Marcador{"Roto", pruebas::Crudo{"/Dest (no-existe)"}},
      Marcador{"Más allá", pruebas::Crudo{"/A << /S /URI /URI (#page=999) >>"}},
  });
  auto documento = abrir_bytes(pdf.bytes());
  const auto items = indice(documento);
  ASSERT_TRUE(items) << items.error().mensaje();
  ASSERT_EQ(items->size(), 4u);
  const auto& capitulo = items->at(0);
  EXPECT_EQ(capitulo.title, "Capítulo 1");
  EXPECT_EQ(capitulo.page, 0u);
  ASSERT_EQ(capitulo.children.size(), 2u);
  EXPECT_EQ(capitulo.children.at(0).page, 2u);
  EXPECT_EQ(capitulo.children.at(1).page, std::nullopt);
  EXPECT_EQ(items->at(1).page, std::nullopt);
  ASSERT_EQ(items->at(1).children.size(), 1u);
  EXPECT_EQ(items->at(1).children.at(0).page, 1u);
  EXPECT_EQ(items->at(2).page, std::nullopt);
  EXPECT_EQ(items->at(3).page, std::nullopt);
  EXPECT_TRUE(items->at(3).children.empty());
}

// One page and an outline whose items are written by `items` from object 4 on: it is given the
// numbers of the outline root (3) and of the page (5 + number of items).
std::vector<unsigned char> pdf_con_indice(int n, const std::function<std::string(int numero, int primero)>& item) {
  pruebas::ObjetosPdf o;
  const int pagina = 4 + n;
  o.agregar("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
  o.agregar("<< /Type /Pages /Kids [" + std::to_string(pagina) + " 0 R] /Count 1 >>");
  o.agregar("<< /Type /Outlines /First 4 0 R >>");
  for (int i = 0; i < n; ++i) o.agregar(item(4 + i, 4));
  o.agregar("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return o.escribir("/Root 1 0 R");
}

std::size_t profundidad(const std::vector<types::EntradaIndice>& items) {
  std::size_t n = 0;
  for (const auto* nivel = &items; !nivel->empty(); nivel = &nivel->front().children) ++n;
  return n;
}

TEST_F(DocConsultas, OutlinesNestedOrLinkedWithoutEndStayBounded) {
  const auto ref = [](int numero) { return " " + std::to_string(numero) + " 0 R"; };
  const struct {
    const char* caso;
    int items;
    std::function<std::string(int, int)> item;
    std::size_t primeros;  // top-level items
    std::size_t hondo;     // levels listed
  } casos[] = {
      {"ten thousand levels", 10000,
       [&](int i, int) {
         return "<< /Title (n) /Dest [" + std::to_string(4 + 10000) + " 0 R /Fit] " +
                (i < 4 + 9999 ? "/First" + ref(i + 1) : std::string()) + " >>";
       },
       1, kProfundidadIndice},
      {"an item that is its own child", 1, [&](int i, int) { return "<< /Title (a) /First" + ref(i) + " >>"; }, 1, 1},
      {"siblings that lead back to the first", 3,
       [&](int i, int primero) { return "<< /Title (a) /Next" + ref(i < 6 ? i + 1 : primero) + " >>"; }, 3, 1},
      {"a child that leads back to its parent", 2,
       [&](int i, int primero) {
         return i == primero ? "<< /Title (a) /First" + ref(i + 1) + " >>"
                             : "<< /Title (b) /Next" + ref(primero) + " /First" + ref(primero) + " >>";
       },
       1, 2},
  };
  for (const auto& c : casos) {
    auto documento = abrir_bytes(pdf_con_indice(c.items, c.item));
    const auto items = indice(documento);
    ASSERT_TRUE(items) << c.caso << ": " << items.error().mensaje();
    EXPECT_EQ(items->size(), c.primeros) << c.caso;
    EXPECT_EQ(profundidad(*items), c.hondo) << c.caso;
    // The listed items still lead where they say, and the result writes as JSON.
    if (c.items == 10000) {
      EXPECT_EQ(items->at(0).page, 0u);
    }
    EXPECT_FALSE(json::a_texto(*items).empty()) << c.caso;
  }
}

// The page MuPDF's own outline gives each item: its link as MuPDF writes it, then resolved.
std::vector<std::optional<std::uint32_t>> paginas_segun_mupdf(Documento& documento) {
  std::vector<std::optional<std::uint32_t>> paginas;
  auto raiz = mupdf::cargar_indice(documento.pdf.fz());
  if (!raiz) return paginas;
  fz_context* ctx = mupdf::contexto();
  for (const fz_outline* o = raiz->get(); o != nullptr; o = o->next) {
    std::optional<std::uint32_t> pagina;
    if (o->uri != nullptr && !fz_is_external_link(ctx, o->uri)) {
      const fz_location lugar = fz_resolve_link(ctx, documento.pdf.fz(), o->uri, nullptr, nullptr);
      const int n = lugar.chapter < 0 ? -1 : fz_page_number_from_location(ctx, documento.pdf.fz(), lugar);
      if (n >= 0 && n < fz_count_pages(ctx, documento.pdf.fz())) pagina = static_cast<std::uint32_t>(n);
    }
    paginas.push_back(pagina);
  }
  return paginas;
}

// Items that name the same page object share one look-up of its page; whatever names it, and
// whatever the page tree makes of it, each item still leads where MuPDF's own outline says.
TEST_F(DocConsultas, EachItemLeadsWhereMuPdfsOwnOutlineSays) {
  // Objects: 1 catalog, 2 page tree, 3 outline root, 4-6 pages, 7 named destinations, items from 8.
  const struct {
    const char* arbol;
    std::string kids;
    int cuenta;
    std::string tercera_padre;  // the /Parent of the third page
  } arboles[] = {
      {"a plain tree", "4 0 R 5 0 R 6 0 R", 3, "2 0 R"},
      {"a page listed twice", "4 0 R 5 0 R 6 0 R 5 0 R", 4, "2 0 R"},
      {"a page whose parent is not its node", "4 0 R 5 0 R 6 0 R", 3, "1 0 R"},
  };
  const std::vector<std::string> enlaces = {
      "/Dest [4 0 R /Fit]",
      "/Dest [5 0 R /XYZ 0 0 0]",
      "/A << /S /GoTo /D [6 0 R /Fit] >>",
      "/Dest [2 /Fit]",
      "/Dest /segunda",
      "/Dest (segunda)",
      "/Dest [99 0 R /Fit]",
      "/Dest [1 0 R /Fit]",
      "/A << /S /GoToR /F (otro.pdf) /D [0 /Fit] >>",
      "/A << /S /GoTo /D [5 0 R /Fit] >> /Dest [4 0 R /Fit]",
      "/A << /S /URI /URI (https://example.org/) >>",
      "",
  };
  std::vector<std::optional<std::uint32_t>> del_arbol_simple;
  for (const auto& a : arboles) {
    pruebas::ObjetosPdf o;
    o.agregar("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Dests 7 0 R >>");
    o.agregar("<< /Type /Pages /Kids [" + a.kids + "] /Count " + std::to_string(a.cuenta) + " >>");
    // Each link twice, so the second item of each pair finds its page object already looked up.
    const int items = 2 * static_cast<int>(enlaces.size());
    o.agregar("<< /Type /Outlines /First 8 0 R /Last " + std::to_string(7 + items) + " 0 R >>");
    for (const char* padre : {"2 0 R", "2 0 R"})
      o.agregar(std::string("<< /Type /Page /Parent ") + padre + " /MediaBox [0 0 612 792] >>");
    o.agregar("<< /Type /Page /Parent " + a.tercera_padre + " /MediaBox [0 0 612 792] >>");
    o.agregar("<< /segunda [5 0 R /Fit] >>");
    for (int i = 0; i < items; ++i) {
      const int numero = 8 + i;
      const std::string siguiente = i + 1 < items ? " /Next " + std::to_string(numero + 1) + " 0 R" : "";
      o.agregar("<< /Title (i" + std::to_string(i) + ") /Parent 3 0 R " + enlaces[static_cast<std::size_t>(i / 2)] +
                siguiente + " >>");
    }
    auto documento = abrir_bytes(o.escribir("/Root 1 0 R"));
    std::vector<std::optional<std::uint32_t>> esperadas;
    if (a.tercera_padre == "2 0 R") {
      esperadas = paginas_segun_mupdf(documento);
      if (a.cuenta == 3) del_arbol_simple = esperadas;
    } else {
      // MuPDF's own outline fails whole there: the plain tree's answer stands, except for the
      // links to the third page, which lead nowhere.
      EXPECT_FALSE(mupdf::cargar_indice(documento.pdf.fz())) << a.arbol;
      esperadas = del_arbol_simple;
      esperadas.at(4) = esperadas.at(5) = std::nullopt;
    }
    const auto listadas = indice(documento);
    ASSERT_TRUE(listadas) << a.arbol << ": " << listadas.error().mensaje();
    ASSERT_EQ(listadas->size(), esperadas.size()) << a.arbol;
    for (std::size_t i = 0; i < esperadas.size(); ++i)
      EXPECT_EQ(listadas->at(i).page, esperadas[i]) << a.arbol << ", " << enlaces[i / 2];
    // The tree's own pages were found, not only absences.
    EXPECT_EQ(listadas->at(0).page, 0u) << a.arbol;
  }
}

TEST_F(DocConsultas, ADocumentWithoutOutlineHasAnEmptyOne) {
  auto documento = abrir_bytes(pruebas::pdf_simple());
  const auto items = indice(documento);
  ASSERT_TRUE(items);
  EXPECT_TRUE(items->empty());
}

}  // namespace
}  // namespace kiv_pdf_core::doc
