// Compositions are checked on their files through independent tools: qpdf's JSON for the object
// structure, qpdf --check for validity, pdftotext for page order, mutool for the outline.

#include "kiv_pdf_core/componer/componer.hpp"
#include "kiv_pdf_core/engine.hpp"

#include "componer/comun.hpp"
#include "componer/indice.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace kiv_pdf_core::componer {
namespace {

using C = EngineError::Caso;
using json = nlohmann::json;
using pruebas::comillas;
using pruebas::ConstructorPdf;
using pruebas::correr;
using pruebas::Errores;
using pruebas::Marcador;
using pruebas::Orden;
using types::PaginaRef;

// The generation is fixed at 0, so ref(7) is "7 0 R". The same text goes into the sources and is
// compared with the references in qpdf's JSON, which writes them alike.
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

Orden correr_d(const std::string& orden) { return correr(orden, Errores::Descartados); }

// A composed file as qpdf reads it.
class Vista {
public:
  explicit Vista(const std::filesystem::path& archivo, const std::string& clave = "") {
    const auto o = correr_d("qpdf --json --json-key=qpdf --json-key=pages " +
                            (clave.empty() ? "" : "--password=" + clave + " ") + comillas(archivo));
    // Output that is not JSON makes parse throw, so a file qpdf cannot open ends the test with an
    // exception instead of an empty view.
    datos_ = json::parse(o.salida);
    // Under "qpdf" the JSON holds an array: the first element describes the format, the second
    // maps "trailer" and each "obj:N G R" to its object.
    objetos_ = datos_.at("qpdf").at(1);
  }

  bool existe(const std::string& r) const { return objetos_.contains("obj:" + r); }
  // An object's value (a stream's dictionary); a direct value is given back as it is.
  const json& valor(const json& v) const {
    // Follows a single reference, not a chain. Text that merely ends in " R" is not mistaken for
    // one: qpdf marks strings with a prefix such as "u:" and names with a slash, so existe finds
    // no object under them.
    if (v.is_string()) {
      const auto s = v.get<std::string>();
      if (s.ends_with(" R") && existe(s)) {
        const auto& o = objetos_.at("obj:" + s);
        return o.contains("value") ? o.at("value") : o.at("stream").at("dict");
      }
    }
    return v;
  }
  const json& objeto(const std::string& r) const { return valor(json(r)); }
  const json& catalogo() const { return valor(objetos_.at("trailer").at("value").at("/Root")); }
  const json& trailer() const { return objetos_.at("trailer").at("value"); }
  // The list follows the order of the pages in the document, not that of the object numbers, so
  // index 0 is the first page shown.
  std::vector<std::string> paginas() const {
    std::vector<std::string> salida;
    for (const auto& p : datos_.at("pages")) salida.push_back(p.at("object"));
    return salida;
  }
  const json& pagina(std::size_t i) const { return objeto(paginas().at(i)); }

  // Every object the file holds, as "N G R".
  std::set<std::string> todos() const {
    std::set<std::string> salida;
    // The trailer sits in the same map under its own key and the prefix test leaves it out.
    // Dropping the four characters of "obj:" makes these names equal to the ones alcanzables
    // gathers, so the two sets can be compared directly.
    for (const auto& [clave, v] : objetos_.items())
      if (clave.starts_with("obj:")) salida.insert(clave.substr(4));
    return salida;
  }
  // The objects the trailer reaches through references.
  std::set<std::string> alcanzables() const {
    // Walks with a stack of its own instead of recursion. An object is pushed only when its name
    // enters `vistos` for the first time, which ends the loops a PDF is full of, such as a page's
    // /Parent and its parent's /Kids. The pointers lead into objetos_, which does not change
    // during the walk.
    std::set<std::string> vistos;
    std::vector<const json*> pila{&trailer()};
    while (!pila.empty()) {
      const json* v = pila.back();
      pila.pop_back();
      if (v->is_string()) {
        const auto s = v->get<std::string>();
        if (s.ends_with(" R") && existe(s) && vistos.insert(s).second) pila.push_back(&objeto(s));
      } else if (v->is_object() || v->is_array()) {
        for (const auto& e : *v) pila.push_back(&e);
      }
    }
    return vistos;
  }

private:
  json datos_;
  json objetos_;
};

// pdftotext ends each page with a form feed and pads the layout with spaces and line breaks. Each
// run of these becomes one space and none is left at either end, so "Tres\n\fUno\n\f" reads "Tres
// Uno" and page order can be checked with one comparison.
std::string texto(const std::filesystem::path& archivo) {
  std::string t = correr_d("pdftotext -layout " + comillas(archivo) + " -").salida;
  std::string palabras;
  for (char c : t)
    if (c == '\f' || c == '\n' || c == ' ') {
      if (!palabras.empty() && palabras.back() != ' ') palabras += ' ';
    } else {
      palabras += c;
    }
  while (!palabras.empty() && palabras.back() == ' ') palabras.pop_back();
  return palabras;
}

// The annotations are object numbers, which may be reserved and not yet defined. That is what lets
// an annotation written later refer to the page that already lists it.
pruebas::Pagina pagina_con(const std::string& t, std::vector<int> anotaciones = {}) {
  pruebas::Pagina p;
  p.textos.push_back({72, 700, t});
  p.anotaciones = std::move(anotaciones);
  return p;
}

class Composicion : public ::testing::Test {
protected:
  // The counter names the file and is also the document's key, so the first source of a test has
  // id 1, the second 2. A failure throws because gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  types::DocumentId abrir(const std::vector<unsigned char>& bytes) {
    const auto ruta = carpeta_.archivo("origen" + std::to_string(++n_) + ".pdf", bytes);
    auto d = doc::abrir(ruta);
    if (!d) throw std::runtime_error(d.error().mensaje());
    documentos_.insert_or_assign(n_, std::move(*d));
    return n_;
  }

  Resultado<void> componer(const std::vector<PaginaRef>& refs) { return componer_paginas(documentos_, refs, salida()); }

  // The pages of one source, with rotation 0.
  Resultado<void> componer(types::DocumentId id, const std::vector<std::uint32_t>& paginas) {
    std::vector<PaginaRef> refs;
    for (auto p : paginas) refs.push_back({id, p, 0});
    return componer(refs);
  }

  // Both componer overloads write here, so a second composition in a test takes the place of the
  // first. A Vista keeps what it parsed and goes on showing the file it was made from.
  std::filesystem::path salida() const { return carpeta_ / "salida.pdf"; }
  // qpdf ends with 0 only when it has neither errors nor warnings to report, so a file that a
  // reader could open after repairs still counts as not valid.
  bool valido(const std::string& clave = "") const {
    return correr_d("qpdf --check " + (clave.empty() ? "" : "--password=" + clave + " ") + comillas(salida())).estado ==
           0;
  }

  pruebas::CarpetaTemporal carpeta_;
  Documentos documentos_;
  types::DocumentId n_ = 0;
};

// ---------------------------------------------------------------------------------------------
// One source

TEST_F(Composicion, ARepeatedPageIsANewObjectWithoutWidgetsAndTheDroppedPageIsGone) {
  // Page 2 is asked for twice. Its first use keeps the object number p2 with both annotations; the
  // second is a new page object with a copy of the note and no widget, so the form field still has
  // one place on the pages. Page 1 is in no reference and its object must be absent.
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const int nota = o.reservar();
  const int widget = o.reservar();
  const int p0 = pdf.pagina(pagina_con("Uno"));
  const int p1 = pdf.pagina(pagina_con("Dos"));
  const int p2 = pdf.pagina(pagina_con("Tres", {nota, widget}));
  o.definir(nota, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>");
  o.definir(widget, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Campo) /Rect [60 60 90 90] >>");
  pdf.catalogo("/AcroForm << /Fields [" + ref(widget) + "] >>");
  const auto id = abrir(pdf.bytes());

  ASSERT_TRUE(componer(id, {2, 0, 2}));
  ASSERT_TRUE(valido());
  EXPECT_EQ(texto(salida()), "Tres Uno Tres");
  const Vista v(salida());
  const auto paginas = v.paginas();
  ASSERT_EQ(paginas.size(), 3u);
  EXPECT_EQ(paginas[0], ref(p2));
  EXPECT_EQ(paginas[1], ref(p0));
  EXPECT_NE(paginas[2], ref(p2));
  EXPECT_FALSE(v.existe(ref(p1)));
  EXPECT_EQ(v.pagina(0).at("/Annots"), json::array({ref(nota), ref(widget)}));
  const auto& copias = v.pagina(2).at("/Annots");
  ASSERT_EQ(copias.size(), 1u);
  EXPECT_NE(copias[0], ref(nota));
  EXPECT_EQ(v.valor(copias[0]).at("/Subtype"), "/Square");
  // Neither annotation had a /P in the source. The original note and its copy must each get one
  // that leads to the page showing it, or both would claim the same page.
  EXPECT_EQ(v.valor(copias[0]).at("/P"), paginas[2]);
  EXPECT_EQ(v.objeto(ref(nota)).at("/P"), paginas[0]);
  EXPECT_EQ(v.valor(v.catalogo().at("/AcroForm")).at("/Fields"), json::array({ref(widget)}));
}

// A tree with an intermediate node that carries inheritable attributes.
std::vector<unsigned char> arbol_heredado() {
  // Reserving gives out the numbers 1, 2 and 3 before anything is defined. The nodes need that
  // because each names its kids and its parent, so neither text could be written first.
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar();
  const int raiz = o.reservar();
  const int medio = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int c1 = o.agregar_flujo("", "BT /F1 12 Tf 20 20 Td (Hereda) Tj ET");
  const int c2 = o.agregar_flujo("", "BT /F1 12 Tf 20 20 Td (Propia) Tj ET");
  // This page has no size or rotation of its own and takes 300 by 400 and 90 degrees from the
  // intermediate node. The next one sets its own size and an explicit /Rotate 0, which must win
  // over the inherited 90. Both find their font two levels up, in the root.
  const int p1 = o.agregar("<< /Type /Page /Parent " + ref(medio) + " /Contents " + ref(c1) + " >>");
  const int p2 = o.agregar("<< /Type /Page /Parent " + ref(medio) + " /MediaBox [0 0 200 100] /Rotate 0 /Contents " +
                           ref(c2) + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(raiz) + " >>");
  o.definir(raiz, "<< /Type /Pages /Resources << /Font << /F1 " + ref(fuente) + " >> >> /Kids [" + ref(medio) +
                      "] /Count 2 >>");
  o.definir(medio, "<< /Type /Pages /Parent " + ref(raiz) + " /MediaBox [0 0 300 400] /Rotate 90 /Kids [" + ref(p1) +
                       " " + ref(p2) + "] /Count 2 >>");
  return o.escribir("/Root " + ref(catalogo));
}

TEST_F(Composicion, InheritedAttributesMoveOntoEveryPageAndTheRootKeepsNone) {
  const auto id = abrir(arbol_heredado());
  ASSERT_TRUE(componer(id, {1, 0}));
  ASSERT_TRUE(valido());
  EXPECT_EQ(texto(salida()), "Propia Hereda");
  const Vista v(salida());
  const auto& raiz = v.valor(v.catalogo().at("/Pages"));
  EXPECT_EQ(raiz.at("/Kids"), json(v.paginas()));
  EXPECT_EQ(raiz.at("/Count"), 2);
  // Left on the new root, these keys would be inherited by pages that come from other branches of
  // the tree, so every page must carry its own values.
  for (const char* clave : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) EXPECT_FALSE(raiz.contains(clave));
  // The number is 3 because arbol_heredado reserves that node third; reserving in another order
  // there would make this look at the wrong object.
  EXPECT_FALSE(v.existe(ref(3)));  // the intermediate node
  EXPECT_EQ(v.pagina(0).at("/MediaBox"), json::array({0, 0, 200, 100}));
  EXPECT_EQ(v.pagina(0).at("/Rotate"), 0);
  EXPECT_EQ(v.pagina(1).at("/MediaBox"), json::array({0, 0, 300, 400}));
  EXPECT_EQ(v.pagina(1).at("/Rotate"), 90);
  EXPECT_TRUE(v.pagina(1).at("/Resources").contains("/Font"));
  EXPECT_EQ(v.pagina(1).at("/Parent"), v.catalogo().at("/Pages"));
}

// `paginas` pages "Hoja N", each linking to the next, in nodes of `por_nodo` under the root (all
// directly under it when 0). The root passes on the page size and the font, the nodes (or the
// root of a flat tree) a quarter turn.
std::vector<unsigned char> arbol_en_nodos(int paginas, int por_nodo) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), raiz = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::vector<int> hojas, nodos;
  for (int p = 0; p < paginas; ++p) hojas.push_back(o.reservar());
  // The number of nodes is rounded up: 8 pages in nodes of 2 start at 0, 2, 4 and 6 and give four.
  // The test for por_nodo above 0 must stay in the condition, since with 0 the second comparison
  // would hold for ever.
  for (int n = 0; por_nodo > 0 && n * por_nodo < paginas; ++n) nodos.push_back(o.reservar());
  const auto lista = [](const std::vector<int>& numeros, std::size_t desde, std::size_t hasta) {
    std::string t;
    // `hasta` may lie past the last page, as it does for a last node that is not full, so the
    // index is also held below the size of the list.
    for (std::size_t i = desde; i < hasta && i < numeros.size(); ++i) t += ref(numeros[i]) + " ";
    return t;
  };
  for (int p = 0; p < paginas; ++p) {
    const int contenido = o.agregar_flujo("", "BT /F1 12 Tf 20 20 Td (Hoja " + std::to_string(p + 1) + ") Tj ET");
    // The page after the last one is the first, through (p + 1) % paginas, so each page has a link
    // out of itself. A copy that followed these links would drag in the whole document one page
    // after another.
    const int enlace = o.agregar("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" +
                                 ref(hojas[static_cast<std::size_t>((p + 1) % paginas)]) + " /Fit] >>");
    const int padre = por_nodo > 0 ? nodos[static_cast<std::size_t>(p / por_nodo)] : raiz;
    o.definir(hojas[static_cast<std::size_t>(p)], "<< /Type /Page /Parent " + ref(padre) + " /Contents " +
                                                      ref(contenido) + " /Annots [" + ref(enlace) + "] >>");
  }
  // A last node with fewer pages must say so in /Count: 5 pages in nodes of 2 would give counts of
  // 2, 2 and 1.
  for (std::size_t n = 0; n < nodos.size(); ++n) {
    const std::size_t desde = n * static_cast<std::size_t>(por_nodo);
    o.definir(nodos[n], "<< /Type /Pages /Parent " + ref(raiz) + " /Rotate 90 /Kids [" +
                            lista(hojas, desde, desde + static_cast<std::size_t>(por_nodo)) + "] /Count " +
                            std::to_string(std::min(por_nodo, paginas - static_cast<int>(desde))) + " >>");
  }
  o.definir(raiz, "<< /Type /Pages /MediaBox [0 0 200 100] /Resources << /Font << /F1 " + ref(fuente) + " >> >>" +
                      (por_nodo > 0 ? "" : " /Rotate 90") + " /Kids [" +
                      (por_nodo > 0 ? lista(nodos, 0, nodos.size()) : lista(hojas, 0, hojas.size())) + "] /Count " +
                      std::to_string(paginas) + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(raiz) + " >>");
  return o.escribir("/Root " + ref(catalogo));
}

TEST_F(Composicion, ASplitPartTakesNothingOfTheSourcesTreeAboveItsPage) {
  // The copy a split's part makes from the source opened once holds what its page reaches and
  // what the page inherits, never the nodes above it nor their kids: as many objects whatever
  // the source's length and the shape of its tree.
  struct Caso {
    const char* nombre;
    int paginas;
    int por_nodo;
  };
  const Caso casos[] = {
      {"8 pages in nodes of 2", 8, 2}, {"300 pages in nodes of 2", 300, 2}, {"300 pages flat", 300, 0}};
  // Takes its value from the first case, the source of 8 pages, and the two sources of 300 must
  // match it. A node or a neighbouring page carried along would make the numbers differ.
  std::optional<int> objetos;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto id = abrir(arbol_en_nodos(c.paginas, c.por_nodo));
    const doc::Documento& d = documentos_.at(id);
    // New for each case, so nothing kept about one source can be used for the next. The four
    // helpers below are given the same object and the same id.
    Compartido compartido;
    auto copia =
        copiar_paginas(d, {5}, true, detalle::indice_de(&compartido, id, d), detalle::arbol_de(&compartido, id, d),
                       detalle::destinos_de(&compartido, id, d), nullptr, detalle::fuente_de(&compartido, id, d));
    ASSERT_TRUE(copia) << copia.error().mensaje();
    ASSERT_TRUE(copia->sin_flujos_de_objetos);  // a new document, not the source reopened
    // pdf_xref_len is the length of the table and not a count of used entries, so a gap left in
    // the numbering would show here as well.
    const int largo = pdf_xref_len(mupdf::contexto(), copia->documento.pdf());
    if (!objetos) objetos = largo;
    EXPECT_EQ(largo, *objetos);

    auto bytes = guardar_documento(copia->documento.pdf(), true, true, true, copia->cifrado);
    ASSERT_TRUE(bytes) << bytes.error().mensaje();
    const auto parte = carpeta_.archivo("parte.pdf", *bytes);
    EXPECT_EQ(correr("qpdf --check " + comillas(parte)).estado, 0);
    // Page index 5 is the sixth page, since references count from 0 and the printed text from 1.
    EXPECT_EQ(texto(parte), "Hoja 6");
    const Vista v(parte);
    ASSERT_EQ(v.paginas().size(), 1u);
    EXPECT_EQ(v.pagina(0).at("/MediaBox"), json::array({0, 0, 200, 100}));
    // The quarter turn comes from a node in the first two cases and from the root in the flat one;
    // the page must end up with it either way.
    EXPECT_EQ(v.pagina(0).at("/Rotate"), 90);
    EXPECT_TRUE(v.valor(v.pagina(0).at("/Resources")).contains("/Font"));
    EXPECT_EQ(v.pagina(0).at("/Parent"), v.catalogo().at("/Pages"));
    // The link to a page the part lacks is gone with it.
    EXPECT_FALSE(v.pagina(0).contains("/Annots"));
  }
}

// Page trees given as the root's text and the other objects' texts, numbered from 3 (1 is the
// catalog, 2 the root).
std::vector<unsigned char> arbol(const std::string& raiz, const std::vector<std::string>& otros) {
  pruebas::ObjetosPdf o;
  o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
  o.agregar(raiz);
  for (const auto& t : otros) o.agregar(t);
  return o.escribir("/Root 1 0 R");
}

TEST_F(Composicion, PageTreeLeavesAndCycles) {
  struct Caso {
    const char* nombre;
    std::vector<unsigned char> pdf;
    std::uint32_t pagina;
    std::optional<EngineError> error;
  };
  const std::string hoja = "<< /Type /Page /MediaBox [0 0 100 100] >>";
  std::vector<Caso> casos;
  // Object 3 says it is a /Page, so its /Kids are not followed and the document has one page.
  // Index 1 is then one past the end, although object 4 is a page in good order.
  casos.push_back({"a Page with Kids is one page",
                   arbol("<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         {"<< /Type /Page /MediaBox [0 0 100 100] /Kids [4 0 R] >>", hoja}),
                   1, EngineError::page_out_of_range(1, 1)});
  // Object 4 says /Pages but has no /Kids, so it is counted as the second page and index 1 can be
  // copied.
  casos.push_back(
      {"a Pages node without Kids is a leaf",
       arbol("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", {hoja, "<< /Type /Pages /MediaBox [0 0 100 100] >>"}),
       1, std::nullopt});
  // Nothing loops here: the root merely names object 3 twice. It is refused in the same words as a
  // true cycle, and although page 0 is already found on the first visit, so the tree is judged
  // beyond the page asked for.
  casos.push_back(
      {"a node reached twice",
       arbol("<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", {"<< /Type /Pages /Kids [4 0 R] /Count 1 >>", hoja}), 0,
       EngineError(C::Corrupt, "árbol de páginas con ciclos")});
  // The first kid of object 3 is a good page and the second leads back to the root, object 2.
  casos.push_back(
      {"a real cycle",
       arbol("<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {"<< /Type /Pages /Kids [4 0 R 2 0 R] /Count 1 >>", hoja}), 0,
       EngineError(C::Corrupt, "árbol de páginas con ciclos")});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Works straight from bytes and calls copiar_paginas itself, so the error can be compared
    // whole and no file is written.
    auto abierto = doc::PdfAbierto::desde_bytes(c.pdf);
    ASSERT_TRUE(abierto);
    doc::Documento d{"x.pdf", std::nullopt, std::nullopt, types::BytesCompartidos(c.pdf), std::move(*abierto), false};
    auto copia = copiar_paginas(d, {c.pagina}, true);
    if (c.error) {
      ASSERT_FALSE(copia);
      EXPECT_EQ(copia.error(), *c.error);
    } else {
      EXPECT_TRUE(copia) << copia.error().mensaje();
    }
  }
}

TEST_F(Composicion, LinksAndActionsToDroppedPagesGoAndNamedOnesBecomeExplicit) {
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const int a_dos = o.reservar(), a_nombre = o.reservar(), boton = o.reservar(), a_numero = o.reservar(),
            a_accion = o.reservar();
  pdf.pagina(pagina_con("Uno", {a_dos, a_nombre, boton, a_numero, a_accion}));
  const int p1 = pdf.pagina(pagina_con("Dos"));
  const int p2 = pdf.pagina(pagina_con("Tres"));
  const std::string enlace = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] ";
  // Five ways of pointing at a page: an array to the dropped one, a name in the name tree, a
  // button's action, a bare page number and a name in the old /Dests dictionary. Keeping pages 0
  // and 2 gives each a different fate.
  o.definir(a_dos, enlace + "/Dest [" + ref(p1) + " /Fit] >>");
  o.definir(a_nombre, enlace + "/Dest (tres) >>");
  o.definir(boton, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (B) /Rect [0 0 10 10] /A << /S /GoTo /D [" + ref(p1) +
                       " /Fit] >> >>");
  o.definir(a_numero, enlace + "/Dest [5 /Fit] >>");
  o.definir(a_accion, enlace + "/A << /S /GoTo /D /viejo >> >>");
  pdf.catalogo("/Names << /Dests << /Names [(tres) [" + ref(p2) + " /XYZ 0 0 0]] >> >> /Dests << /viejo [" + ref(p2) +
               " /Fit] >> /AcroForm << /Fields [" + ref(boton) + "] >>");
  const auto id = abrir(pdf.bytes());

  ASSERT_TRUE(componer(id, {0, 2}));
  ASSERT_TRUE(valido());
  const Vista v(salida());
  // a_dos is a plain link to the dropped page and goes altogether. The button has the same target
  // but is also a form field, so it stays on the page and loses only its action.
  EXPECT_EQ(v.pagina(0).at("/Annots"), json::array({ref(a_nombre), ref(boton), ref(a_numero), ref(a_accion)}));
  // The name must give way to the array it stood for, view included, because both places that
  // define names are taken out of the catalog below; a name left here would lead nowhere.
  EXPECT_EQ(v.objeto(ref(a_nombre)).at("/Dest"), json::array({ref(p2), "/XYZ", 0, 0, 0}));
  EXPECT_FALSE(v.objeto(ref(boton)).contains("/A"));
  // The destination gives its page as a number and not as a reference. It is left as it was, even
  // though the source has three pages and no page 5.
  EXPECT_EQ(v.objeto(ref(a_numero)).at("/Dest"), json::array({5, "/Fit"}));
  EXPECT_EQ(v.objeto(ref(a_accion)).at("/A").at("/D"), json::array({ref(p2), "/Fit"}));
  EXPECT_FALSE(v.catalogo().contains("/Dests"));
  EXPECT_FALSE(v.catalogo().at("/Names").contains("/Dests"));
}

TEST_F(Composicion, CrossReferencesToAnnotationsNoPageKeepsArePruned) {
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const int nota = o.reservar(), respuesta = o.reservar(), emergente = o.reservar(), widget = o.reservar(),
            campo = o.reservar();
  pdf.pagina(pagina_con("Uno", {nota, respuesta, widget}));
  const int p1 = pdf.pagina(pagina_con("Dos", {emergente}));
  // The note and its popup point at each other, but the popup is listed on the second page, which
  // is dropped. The reply stays on the first page together with the note it answers.
  o.definir(nota, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Popup " + ref(emergente) + " >>");
  o.definir(respuesta, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT " + ref(nota) + " >>");
  o.definir(emergente,
            "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Parent " + ref(nota) + " /P " + ref(p1) + " >>");
  o.definir(widget, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /Parent " + ref(campo) + " >>");
  o.definir(campo, "<< /FT /Tx /T (c) /Kids [" + ref(widget) + "] >>");
  pdf.catalogo("/AcroForm << /Fields [" + ref(campo) + "] >>");
  ASSERT_TRUE(componer(abrir(pdf.bytes()), {0}));
  ASSERT_TRUE(valido());
  const Vista v(salida());
  // A /Popup left in place would keep the popup reachable, and its /P would bring the dropped page
  // back into the file with it.
  EXPECT_FALSE(v.objeto(ref(nota)).contains("/Popup"));
  EXPECT_EQ(v.objeto(ref(respuesta)).at("/IRT"), ref(nota));
  // The parent of a widget is a form field that no page lists as an annotation. It must not be
  // pruned by the rule that removes the popup.
  EXPECT_EQ(v.objeto(ref(widget)).at("/Parent"), ref(campo));
  EXPECT_FALSE(v.existe(ref(emergente)));
}

TEST_F(Composicion, OpenActionKeptRewrittenOrRemoved) {
  struct Caso {
    const char* nombre;
    std::string accion;  // %1 and %2: the first and second page
    std::optional<json> esperada;
  };
  // An empty expectation means that the whole key goes from the catalog. Strings in the expected
  // values carry "u:", qpdf's mark for text, and an action of another kind must come through
  // unchanged.
  const std::vector<Caso> casos = {
      {"array to a kept page", "[%1 /Fit]", json::array({"%1", "/Fit"})},
      {"array to a dropped page", "[%2 /Fit]", std::nullopt},
      {"GoTo through a name", "<< /S /GoTo /D (uno) >>", json{{"/S", "/GoTo"}, {"/D", json::array({"%1", "/Fit"})}}},
      {"GoTo to a dropped page", "<< /S /GoTo /D [%2 /Fit] >>", std::nullopt},
      {"another action kind", "<< /S /URI /URI (https://kiv.example) >>",
       json{{"/S", "/URI"}, {"/URI", "u:https://kiv.example"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    ConstructorPdf pdf;
    const int p0 = pdf.pagina(pagina_con("Uno"));
    const int p1 = pdf.pagina(pagina_con("Dos"));
    // The page numbers are known only once the pages are made, so the source text and the expected
    // JSON both carry %1 and %2 until here. Each search starts again from the beginning and still
    // ends, because what is put in, such as "3 0 R", has no percent sign.
    const auto sustituir = [&](std::string s) {
      for (std::size_t i; (i = s.find("%1")) != std::string::npos;) s.replace(i, 2, ref(p0));
      for (std::size_t i; (i = s.find("%2")) != std::string::npos;) s.replace(i, 2, ref(p1));
      return s;
    };
    pdf.catalogo("/OpenAction " + sustituir(c.accion) + " /Names << /Dests << /Names [(uno) [" + ref(p0) +
                 " /Fit]] >> >>");
    ASSERT_TRUE(componer(abrir(pdf.bytes()), {0}));
    const Vista v(salida());
    if (!c.esperada) {
      EXPECT_FALSE(v.catalogo().contains("/OpenAction"));
    } else {
      // The expected value is turned into text, given its page numbers and parsed again, so both
      // sides are compared as JSON and spacing does not matter.
      EXPECT_EQ(v.catalogo().at("/OpenAction"), json::parse(sustituir(c.esperada->dump())));
    }
  }
}

TEST_F(Composicion, FormsFollowTheKeptWidgets) {
  // Fields on page 1 only: composing page 0 leaves no form.
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const int w = o.reservar(), padre = o.reservar(), hijo = o.reservar();
  pdf.pagina(pagina_con("Uno"));
  pdf.pagina(pagina_con("Dos", {w, hijo}));
  o.definir(w, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 9 9] >>");
  o.definir(padre, "<< /FT /Tx /T (b) /Kids [" + ref(hijo) + "] >>");
  o.definir(hijo, "<< /Type /Annot /Subtype /Widget /Parent " + ref(padre) + " /Rect [0 0 9 9] >>");
  pdf.catalogo("/AcroForm << /Fields [" + ref(w) + " " + ref(padre) + "] /CO [" + ref(w) + "] /DA (/Helv 0 Tf) >>");
  const auto id = abrir(pdf.bytes());
  ASSERT_TRUE(componer(id, {0}));
  // The first page shows no widget, so the entire dictionary goes, with its /CO and /DA, and not
  // just the list of fields.
  EXPECT_FALSE(Vista(salida()).catalogo().contains("/AcroForm"));

  ASSERT_TRUE(componer(id, {1}));
  ASSERT_TRUE(valido());
  const Vista v(salida());
  const auto& form = v.valor(v.catalogo().at("/AcroForm"));
  // `padre` is on no page itself; it stays because its kid is on the kept one. A check of the
  // listed fields alone, without going down to their kids, would lose it.
  EXPECT_EQ(form.at("/Fields"), json::array({ref(w), ref(padre)}));
  EXPECT_EQ(form.at("/CO"), json::array({ref(w)}));
  EXPECT_EQ(v.objeto(ref(hijo)).at("/Parent"), ref(padre));

  // A form without "Fields" keeps its "CO" as it was.
  ConstructorPdf sin_campos;
  sin_campos.pagina(pagina_con("Uno"));
  sin_campos.catalogo("/AcroForm << /CO [(sin campos)] /DA (x) >>");
  ASSERT_TRUE(componer(abrir(sin_campos.bytes()), {0}));
  const Vista w2(salida());
  EXPECT_EQ(w2.valor(w2.catalogo().at("/AcroForm")).at("/CO"), json::array({"u:sin campos"}));
}

TEST_F(Composicion, AttachmentsStayOnlyWhenEveryPageIsKept) {
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const int archivo = o.agregar_flujo("/Type /EmbeddedFile", "hola");
  const int espec = o.agregar("<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F " + ref(archivo) + " >> >>");
  pdf.pagina(pagina_con("Uno"));
  pdf.pagina(pagina_con("Dos"));
  // The same file specification is reached in two ways, through the name tree and through /AF, and
  // both must be kept or dropped together.
  pdf.catalogo("/Names << /EmbeddedFiles << /Names [(a.txt) " + ref(espec) + "] >> >> /AF [" + ref(espec) + "]");
  const auto id = abrir(pdf.bytes());
  struct Caso {
    std::vector<std::uint32_t> paginas;
    bool conserva;
  };
  // What counts is that no page of the source is missing: {1, 0, 1} changes the order and repeats
  // a page and still keeps the attachment, while {1} leaves page 0 out and loses it.
  for (const auto& c : {Caso{{0, 1}, true}, Caso{{1, 0, 1}, true}, Caso{{1}, false}}) {
    SCOPED_TRACE(c.paginas.size());
    ASSERT_TRUE(componer(id, c.paginas));
    const Vista v(salida());
    EXPECT_EQ(v.catalogo().at("/Names").contains("/EmbeddedFiles"), c.conserva);
    EXPECT_EQ(v.catalogo().contains("/AF"), c.conserva);
  }
}

std::string indice_mutool(const std::filesystem::path& archivo) {
  return correr_d("mutool show " + comillas(archivo) + " outline").salida;
}

TEST_F(Composicion, OutlineItemsFollowTheirPages) {
  ConstructorPdf pdf;
  pdf.pagina(pagina_con("Uno"));
  pdf.pagina(pagina_con("Dos"));
  pdf.pagina(pagina_con("Tres"));
  // "Roto" uses a name that is defined nowhere, "Grupo" has no destination of its own, and the two
  // nested items both lead to the third page. Composing {2, 0} puts that page first and "Uno"
  // second.
  pdf.indice({{"Uno", std::size_t{0}},
              {"Dos", std::size_t{1}, {{"Dos.a", std::size_t{2}}}},
              {"Web", pruebas::Web{"https://kiv.example/"}},
              {"Roto", pruebas::Crudo{"/Dest (no-existe)"}},
              {"Grupo", {}, {{"Tres.b", std::size_t{2}}}}});
  const auto id = abrir(pdf.bytes());

  ASSERT_TRUE(componer(id, {2, 0}));
  ASSERT_TRUE(valido());
  const auto mostrado = indice_mutool(salida());
  // Dos (dropped) gives way to its child; Tres is now the first page.
  EXPECT_NE(mostrado.find("\"Uno\"\t#page=2"), std::string::npos) << mostrado;
  // The item rises to take the place of its dropped parent. mutool counts pages from 1, so the
  // source's third page, now the first, reads #page=1.
  EXPECT_NE(mostrado.find("\"Dos.a\"\t#page=1"), std::string::npos) << mostrado;
  // The closing quote and the tab are part of the search, or the kept "Dos.a" would be found in
  // its place.
  EXPECT_EQ(mostrado.find("\"Dos\"\t"), std::string::npos) << mostrado;
  EXPECT_NE(mostrado.find("\"Web\"\thttps://kiv.example/"), std::string::npos) << mostrado;
  EXPECT_EQ(mostrado.find("Roto"), std::string::npos) << mostrado;
  // An item without a page is kept for the sake of the child that still has one.
  EXPECT_NE(mostrado.find("\"Grupo\""), std::string::npos) << mostrado;
  EXPECT_NE(mostrado.find("\"Tres.b\"\t#page=1"), std::string::npos) << mostrado;
  // Items keep the order of the source outline even though the pages changed places: "Uno" is
  // listed first and leads to page 2.
  EXPECT_LT(mostrado.find("Uno"), mostrado.find("Dos.a"));

  // Nothing left: no outline at all.
  ConstructorPdf solo;
  solo.pagina(pagina_con("Uno"));
  solo.pagina(pagina_con("Dos"));
  solo.indice({{"Dos", std::size_t{1}}});
  ASSERT_TRUE(componer(abrir(solo.bytes()), {0}));
  EXPECT_FALSE(Vista(salida()).catalogo().contains("/Outlines"));
}

TEST_F(Composicion, AnXyzViewComesBackToItsPointInPdfSpace) {
  ConstructorPdf pdf;
  pdf.pagina(pagina_con("Uno"));
  pruebas::Pagina girada = pagina_con("Dos");
  // The quarter turn makes the axes count. A point taken in the space of the page as shown, and
  // not brought back, would have its coordinates swapped or measured from another edge, which an
  // upright page might hide.
  girada.rotacion = 90;
  const int p1 = pdf.pagina(girada);
  pdf.indice({{"Punto", pruebas::Crudo{"/Dest [" + ref(p1) + " /XYZ 100 500 0]"}}});
  ASSERT_TRUE(componer(abrir(pdf.bytes()), {1}));
  const Vista v(salida());
  const auto& item = v.valor(v.valor(v.catalogo().at("/Outlines")).at("/First"));
  // A destination may stand directly in the item or inside a GoTo action. Both mean the same to a
  // reader, so either is accepted.
  const json dest = item.contains("/Dest") ? item.at("/Dest") : item.at("/A").at("/D");
  ASSERT_EQ(dest.size(), 5u);
  EXPECT_EQ(dest[0], ref(p1));
  EXPECT_EQ(dest[1], "/XYZ");
  // The point may pass through page matrices in floating point, so a hundredth of a unit is
  // allowed.
  EXPECT_NEAR(dest[2].get<double>(), 100, 0.01);
  EXPECT_NEAR(dest[3].get<double>(), 500, 0.01);
}

// ---------------------------------------------------------------------------------------------
// Several sources

std::vector<unsigned char> con_campos(const std::string& letra, const std::vector<std::string>& nombres,
                                      std::optional<int> sigflags = std::nullopt) {
  // Builds two pages, "A1" and "A2" for letter A, with the fields on the first. The letter is also
  // put in the font's /Name and in /DA, so that after a merge it can be told whose value survived.
  // With no names the form is still there, with an empty /Fields.
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  std::vector<int> widgets;
  // The numbers are needed first because the page lists its widgets before they are defined.
  for (std::size_t i = 0; i < nombres.size(); ++i) widgets.push_back(o.reservar());
  pdf.pagina(pagina_con(letra + "1", widgets));
  pdf.pagina(pagina_con(letra + "2"));
  std::string campos;
  for (std::size_t i = 0; i < nombres.size(); ++i) {
    o.definir(widgets[i],
              "<< /Type /Annot /Subtype /Widget /FT /Tx /T " + pruebas::literal(nombres[i]) + " /Rect [0 0 9 9] >>");
    campos += ref(widgets[i]) + " ";
  }
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /" + letra + " >>");
  std::string form =
      "/AcroForm << /Fields [" + campos + "] /DR << /Font << /Helv " + ref(fuente) + " >> >> /DA (/" + letra + " 0 Tf)";
  if (sigflags) form += " /SigFlags " + std::to_string(*sigflags);
  pdf.catalogo(form + " >>");
  pdf.indice({{letra + "1", std::size_t{0}}, {letra + "2", std::size_t{1}}});
  return pdf.bytes();
}

TEST_F(Composicion, SeveralSourcesInReferenceOrderWithOutlinesInSourceOrder) {
  const auto a = abrir(con_campos("A", {}));
  const auto b = abrir(con_campos("B", {}));
  // A page of the second source stands between two of the first, so page order and outline order
  // must differ: the outline gives A1 on page 1, A2 on page 3 and only then B1 on page 2.
  ASSERT_TRUE(componer({{a, 0, 0}, {b, 0, 90}, {a, 1, 0}}));
  ASSERT_TRUE(valido());
  EXPECT_EQ(texto(salida()), "A1 B1 A2");
  const auto mostrado = indice_mutool(salida());
  EXPECT_LT(mostrado.find("\"A1\"\t#page=1"), mostrado.find("\"A2\"\t#page=3")) << mostrado;
  EXPECT_LT(mostrado.find("\"A2\""), mostrado.find("\"B1\"\t#page=2")) << mostrado;
  const Vista v(salida());
  EXPECT_EQ(v.pagina(1).at("/Rotate"), 90);
  EXPECT_FALSE(v.catalogo().contains("/AcroForm"));  // no source had fields
  EXPECT_FALSE(v.trailer().contains("/Encrypt"));
}

TEST_F(Composicion, MergedFieldsGetFreeNamesAndTheFormIsJoined) {
  struct Caso {
    const char* nombre;
    std::vector<std::vector<std::string>> fuentes;
    std::vector<std::string> esperados;
  };
  // A name that is taken gets the first free number from 2 up, so in the second case "A" must pass
  // over "A (2)" and become "A (3)". Names already given are not changed again: in the third case
  // the renamed "A" holds "A (2)", and the source that brings that very name later has to become
  // "A (2) (2)".
  const std::vector<Caso> casos = {
      {"three of a name", {{"Nombre"}, {"Nombre"}, {"Nombre"}}, {"Nombre", "Nombre (2)", "Nombre (3)"}},
      {"a name already taken", {{"A", "A (2)"}, {"A"}}, {"A", "A (2)", "A (3)"}},
      {"a free name taken afterwards", {{"A"}, {"A"}, {"A (2)"}}, {"A", "A (2)", "A (2) (2)"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each case starts with no documents open. The counter goes on, so ids and file names are not
    // used twice within the test.
    documentos_.clear();
    std::vector<PaginaRef> refs;
    // Sources are lettered A, B, C in order and carry /SigFlags 1, 2 and 0. The merged form must
    // hold the bits of all of them, 1 | 2 = 3, which neither the first value nor the last would
    // give.
    for (std::size_t i = 0; i < c.fuentes.size(); ++i)
      refs.push_back(
          {abrir(con_campos(std::string(1, static_cast<char>('A' + i)), c.fuentes[i], i == 0 ? 1 : (i == 1 ? 2 : 0))),
           0, 0});
    ASSERT_TRUE(componer(refs));
    ASSERT_TRUE(valido());
    const Vista v(salida());
    const auto& form = v.valor(v.catalogo().at("/AcroForm"));
    std::vector<std::string> nombres;
    // substr(2) drops the "u:" that qpdf puts before text.
    for (const auto& f : form.at("/Fields")) nombres.push_back(v.valor(f).at("/T").get<std::string>().substr(2));
    EXPECT_EQ(nombres, c.esperados);
    EXPECT_EQ(form.at("/SigFlags"), 3);
    EXPECT_EQ(form.at("/DA"), "u:/A 0 Tf");  // the first source's
    // Every source calls its font /Helv, so the merged resources can hold one of them under that
    // name; /Name tells that it is the first source's.
    EXPECT_EQ(v.valor(form.at("/DR").at("/Font").at("/Helv")).at("/Name"), "/A");
    // The widgets on the pages are the merged fields themselves.
    EXPECT_EQ(v.pagina(0).at("/Annots").at(0), form.at("/Fields").at(0));
  }
}

// ---------------------------------------------------------------------------------------------
// Rotation

TEST(AplicarRotacion, WrapsAndRoundsDownToAQuarterTurn) {
  struct Caso {
    std::optional<int> propia;
    std::int32_t rotacion;
    int esperada;
  };
  // The sum wraps as a 32-bit integer before it is brought into 0 to 359 and rounded down to a
  // multiple of 90. So 90 + 2147483647 becomes -2147483559, which is 321 modulo 360 and gives 270;
  // a wider sum would leave 217 and give 180. INT_MAX twice becomes -2, then 358, then 270. A page
  // without /Rotate counts as 0.
  const std::vector<Caso> casos = {
      {std::nullopt, -90, 270}, {0, 45, 0},         {90, 360, 90},           {450, 0, 90},
      {90, INT_MAX, 270},       {90, INT_MIN, 270}, {INT_MAX, INT_MAX, 270}, {-90, 0, 270},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.propia.value_or(-1)) + " + " + std::to_string(c.rotacion));
    auto doc = mupdf::abrir_pdf(pruebas::pdf_simple(1));
    ASSERT_TRUE(doc);
    pdf_obj* pagina = mupdf::llamar(pdf_lookup_page_obj, doc->get(), 0).value();
    if (c.propia) {
      ASSERT_TRUE(mupdf::llamar(pdf_dict_put_int, pagina, PDF_NAME(Rotate), int64_t{*c.propia}));
    }
    ASSERT_TRUE(aplicar_rotacion(pagina, c.rotacion));
    EXPECT_EQ(pdf_to_int(mupdf::contexto(), pdf_dict_get(mupdf::contexto(), pagina, PDF_NAME(Rotate))), c.esperada);
  }
}

// ---------------------------------------------------------------------------------------------
// Hostile structure

TEST_F(Composicion, CyclicFieldsAndNameTreesEndAndDeepPageTreesDoNotOverflow) {
  {
    // A field and a name-tree node whose kids hold themselves twice.
    ConstructorPdf pdf;
    auto& o = pdf.objetos();
    const int campo = o.reservar();
    const int nodo = o.reservar();
    const int p0 = pdf.pagina(pagina_con("Uno"));
    // Each kid is the field itself, twice over. A walk that did not remember where it had been
    // would never end, and one held back only by a depth limit would still double its work at
    // every level.
    o.definir(campo, "<< /FT /Tx /T (c) /Kids [" + ref(campo) + " " + ref(campo) + "] >>");
    o.definir(nodo, "<< /Names [(uno) [" + ref(p0) + " /Fit]] /Kids [" + ref(nodo) + " " + ref(nodo) + "] >>");
    pdf.catalogo("/AcroForm << /Fields [" + ref(campo) + "] >> /Names << /Dests " + ref(nodo) +
                 " >> /OpenAction << /S /GoTo /D (uno) >>");
    ASSERT_TRUE(componer(abrir(pdf.bytes()), {0}));
    const Vista v(salida());
    // No page shows a widget of this field, so the walk must end with nothing to keep and the form
    // goes.
    EXPECT_FALSE(v.catalogo().contains("/AcroForm"));
    // The name is still found in the node that loops, and becomes an explicit destination.
    EXPECT_EQ(v.catalogo().at("/OpenAction").at("/D"), json::array({ref(p0), "/Fit"}));
  }
  {
    // 100,000 levels of nodes without Parent links.
    constexpr int kNiveles = 100000;
    pruebas::ObjetosPdf o;
    o.agregar("<< /Type /Catalog /Pages 2 0 R >>");
    // Object 1 is the catalog and 2 to 100001 are the nodes, so the page is 100002 and its content
    // 100003. Node i is object 2 + i and names 3 + i as its kid, except the last one, which names
    // the page.
    const int pagina = kNiveles + 2;
    for (int i = 0; i < kNiveles; ++i)
      o.agregar("<< /Type /Pages /Kids [" + ref(i + 1 < kNiveles ? 3 + i : pagina) + "] /Count 1 >>");
    o.agregar("<< /Type /Page /MediaBox [0 0 100 100] /Contents " + ref(pagina + 1) + " >>");
    o.agregar_flujo("", "BT /F1 12 Tf 10 10 Td (Hondo) Tj ET");
    // A walk that called itself once for each level could run out of stack long before the page.
    // Asking for the page twice also covers making a copy of it at that depth.
    ASSERT_TRUE(componer(abrir(o.escribir("/Root 1 0 R")), {0, 0}));
    ASSERT_TRUE(valido());
    const Vista v(salida());
    EXPECT_EQ(v.paginas().size(), 2u);
    // Object 50002 is a node halfway down; finding it would mean that the old chain was kept under
    // the new root.
    EXPECT_FALSE(v.existe(ref(2 + kNiveles / 2)));
  }
}

// ---------------------------------------------------------------------------------------------
// Encryption

TEST_F(Composicion, OneEncryptedSourceStaysEncryptedAndAMixIsNot) {
  const auto cifrado = pruebas::cifrar(pruebas::pdf_simple(2), {"clave", "dueno"});
  const auto id = abrir(cifrado);
  auto& d = documentos_.at(id);
  // The source has a user password, so its pages cannot be read until it is unlocked; the
  // composition must then open with that same password.
  ASSERT_TRUE(doc::desbloquear(d, Secreto("clave")));
  ASSERT_TRUE(componer(id, {1, 0}));
  EXPECT_TRUE(valido("clave"));
  EXPECT_EQ(correr_d("qpdf --show-encryption --password=clave " + comillas(salida())).salida.find("not encrypted"),
            std::string::npos);
  EXPECT_EQ(texto(salida()).empty(), true);  // pdftotext cannot read it without the password
  // Pages were asked for as {1, 0}, so the second page's words have to be at position 0 of the
  // text. This also shows that the content was encrypted in a way another program can undo.
  EXPECT_EQ(correr_d("pdftotext -upw clave " + comillas(salida()) + " -").salida.find("Hola 2"), 0u);

  const auto otro = abrir(pruebas::pdf_simple(1));
  // A file has one encryption for all its objects, so pages from a protected and a plain source
  // are written together without any.
  ASSERT_TRUE(componer({{id, 0, 0}, {otro, 0, 0}}));
  EXPECT_TRUE(valido());
  EXPECT_NE(correr_d("qpdf --show-encryption " + comillas(salida())).salida.find("not encrypted"), std::string::npos);
  EXPECT_EQ(texto(salida()), "Hola 1 Hola 1");
}

// ---------------------------------------------------------------------------------------------
// Through the engine

class ComposicionMotor : public ::testing::Test {
protected:
  // Ids come from the engine here; n_ serves just to give each source a file name of its own.
  types::DocumentId abrir(const std::vector<unsigned char>& bytes) {
    const auto abierto = motor_.abrir_documento(carpeta_.archivo("o" + std::to_string(++n_) + ".pdf", bytes));
    if (!abierto) throw std::runtime_error(abierto.error().mensaje());
    return abierto->id;
  }

  engine::Engine motor_;
  pruebas::CarpetaTemporal carpeta_;
  int n_ = 0;
};

TEST_F(ComposicionMotor, ACloseOfAnySourceEndsTheCompositionsStillToCome) {
  // The compositions work on copies of their own: without a watch on the sources they would go on
  // after a close, and a split of thousands of parts would outlive its document.
  for (const int cerrada : {0, 1}) {
    SCOPED_TRACE(cerrada == 0 ? "the first source closed" : "the second source closed");
    const types::DocumentId ids[] = {abrir(pruebas::pdf_simple(3)), abrir(pruebas::pdf_simple(2))};
    // A folder for each pass, so that the listing at the end holds the files of this pass alone.
    const auto carpeta = carpeta_ / ("cierre-" + std::to_string(cerrada));
    std::filesystem::create_directory(carpeta);
    motor_.componer_varias({ids[0], ids[1]}, [&](const engine::Engine::Componedor& escribir) {
      // The first part uses both sources and is written before either is closed, which shows that
      // the later refusals come from the close.
      ASSERT_TRUE(escribir({{ids[0], 0, 0}, {ids[1], 1, 0}}, carpeta / "1.pdf", Reemplazo::Cualquiera));
      motor_.cerrar_documento(ids[cerrada]);
      for (const char* nombre : {"2.pdf", "3.pdf"}) {
        // These parts take a page of the first source only, yet they must also fail when it is the
        // second that was closed: closing any listed source ends the whole run.
        const auto r = escribir({{ids[0], 2, 0}}, carpeta / nombre, Reemplazo::Cualquiera);
        ASSERT_FALSE(r) << nombre;
        EXPECT_EQ(r.error(), EngineError(C::NoSuchDoc));
      }
    });
    std::vector<std::string> nombres;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) nombres.push_back(e.path().filename());
    // The refused parts must leave no file behind, not even an empty or temporary one.
    EXPECT_EQ(nombres, std::vector<std::string>{"1.pdf"});
    EXPECT_EQ(correr("qpdf --check " + comillas(carpeta / "1.pdf")).estado, 0);
    // The remaining source is closed as well, so the next pass starts with none of these open.
    motor_.cerrar_documento(ids[1 - cerrada]);
  }
}

TEST_F(ComposicionMotor, FailuresComeInListOrderAndLeaveEverythingAsItWas) {
  const auto a = abrir(pruebas::pdf_simple(3));
  const auto b = abrir(pruebas::pdf_simple(2));
  const auto bloqueado = abrir(pruebas::cifrar(pruebas::pdf_simple(1), {"u", "o"}));
  const auto cerrado = abrir(pruebas::pdf_simple(1));
  motor_.cerrar_documento(cerrado);
  // The state of one source is taken before the failures and compared at the end, because
  // composing must not alter the documents it reads.
  const auto info_a = motor_.info_documento(a);
  const auto bytes_a = motor_.bytes_documento(a);
  ASSERT_TRUE(info_a && bytes_a);

  pruebas::CarpetaTemporal solo_lectura;
  ::chmod(solo_lectura.ruta().c_str(), 0555);
  // Permission bits do not stop root from writing, so for that user the read-only case would
  // succeed; it is skipped below.
  const bool puede_todo = ::geteuid() == 0;

  struct Caso {
    const char* nombre;
    std::vector<PaginaRef> refs;
    std::filesystem::path destino;
    EngineError error;
  };
  const auto existente = carpeta_ / "existente.pdf";
  std::vector<Caso> casos;
  casos.push_back({"empty list", {}, existente, EngineError(C::SinPaginas)});
  // Two references are wrong, the closed document in third place and page 9 of a document of 3
  // pages in fifth. The one that comes first in the list decides the error, so the answer does not
  // depend on the order of the checks inside.
  casos.push_back({"closed third, page past the end fifth",
                   {{a, 0, 0}, {b, 1, 0}, {cerrado, 0, 0}, {a, 1, 0}, {a, 9, 0}},
                   existente,
                   EngineError(C::NoSuchDoc)});
  // Pages count from 0, so index 3 in a document of 3 pages is one past the end.
  casos.push_back({"page 3 of 3", {{b, 0, 0}, {a, 3, 0}}, existente, EngineError::page_out_of_range(3, 3)});
  casos.push_back({"locked source", {{a, 0, 0}, {bloqueado, 0, 0}}, existente, EngineError(C::Locked)});
  casos.push_back({"missing folder", {{a, 0, 0}}, carpeta_ / "no-hay" / "x.pdf", EngineError(C::Escritura)});
  casos.push_back({"read-only folder", {{a, 0, 0}}, solo_lectura / "x.pdf", EngineError(C::Escritura)});
  pruebas::escribir(existente, "lo de antes");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (puede_todo && c.destino.parent_path() == solo_lectura.ruta()) continue;
    // The names are listed before the attempt and again after it: a temporary file left by a
    // failed write would show, while the old destination must keep its content.
    const auto antes = carpeta_.nombres();
    const auto r = motor_.componer(c.refs, c.destino);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().caso(), c.error.caso());
    // For a failed write just the kind is compared, since the table gives no message for it.
    if (c.error.caso() != C::Escritura) {
      EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(pruebas::leer(existente), pruebas::bytes("lo de antes"));
    EXPECT_EQ(carpeta_.nombres(), antes);
    EXPECT_EQ(solo_lectura.nombres().size(), 0u);
  }
  const auto info_despues = motor_.info_documento(a);
  ASSERT_TRUE(info_despues);
  EXPECT_EQ(types::texto_info_documento(*info_despues), types::texto_info_documento(*info_a));
  EXPECT_EQ(motor_.bytes_documento(a).value(), *bytes_a);

  // And a good request replaces the destination.
  ASSERT_TRUE(motor_.componer({{a, 2, 0}, {b, 0, 0}}, existente));
  EXPECT_EQ(texto(existente), "Hola 3 Hola 1");
}

TEST_F(ComposicionMotor, AReservedNameIsReplacedOnlyWhileItIsTheEmptyReservation) {
  const auto a = abrir(pruebas::pdf_simple(2));
  struct Caso {
    const char* nombre;
    std::optional<std::string> antes;  // none: no file there
    bool escribe;
  };
  // The reservation is an empty file made beforehand to hold the name. If it has since gained
  // content it belongs to someone else, and if it is gone the name is no longer held; in both
  // cases nothing may be written.
  const std::vector<Caso> casos = {
      {"the empty reservation", "", true},
      {"a file that appeared meanwhile", "ajeno", false},
      {"the reservation gone", std::nullopt, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto destino = carpeta_ / "parte.pdf";
    // The previous case may have left a file under this name, and the third case needs none there.
    std::filesystem::remove(destino);
    if (c.antes) pruebas::escribir(destino, *c.antes);
    const auto r = motor_.componer({{a, 1, 0}}, destino, Reemplazo::SoloReservaVacia);
    if (c.escribe) {
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(texto(destino), "Hola 2");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().caso(), C::Escritura);
      // A failure must neither remove the other file nor create one where the reservation had
      // disappeared.
      EXPECT_EQ(std::filesystem::exists(destino), c.antes.has_value());
      if (c.antes) {
        EXPECT_EQ(pruebas::leer(destino), pruebas::bytes(*c.antes));
      }
    }
  }
}

// The outline as (title, page) in reading order, items without a page left out.
void aplanar(const std::vector<types::EntradaIndice>& entradas,
             std::vector<std::pair<std::string, std::uint32_t>>& salida) {
  // An item comes before its children, and the children of an item without a page are still
  // visited, so a group heading does not hide what is under it.
  for (const auto& e : entradas) {
    if (e.page) salida.emplace_back(e.title, *e.page);
    aplanar(e.children, salida);
  }
}

// The pages of a file as pdftotext reads them (with `clave`, its user password).
std::vector<std::string> paginas_de_texto(const std::filesystem::path& archivo, const std::string& clave = "") {
  const std::string t =
      correr_d("pdftotext -layout " + (clave.empty() ? "" : "-upw " + clave + " ") + comillas(archivo) + " -").salida;
  std::vector<std::string> paginas;
  std::size_t desde = 0;
  // Each page ends with a form feed, so "A\fB\f" gives two entries. A page without words still
  // gives an empty one, which keeps the index of an entry equal to that of its page.
  for (std::size_t fin; (fin = t.find('\f', desde)) != std::string::npos; desde = fin + 1)
    paginas.push_back(t.substr(desde, fin - desde));
  return paginas;
}

// A file's bytes without its /ID, which a save draws anew.
std::string sin_id(const std::filesystem::path& archivo) {
  const auto b = pruebas::leer(archivo);
  std::string s(b.begin(), b.end());
  for (std::size_t i; (i = s.find("/ID")) != std::string::npos;) {
    const std::size_t fin = s.find(']', i);
    // Without a closing bracket nothing would be erased and the same "/ID" would be found again
    // for ever.
    if (fin == std::string::npos) break;
    s.erase(i, fin + 1 - i);
  }
  return s;
}

// A composition alone as a split's part holds it: the same objects numbered again from 1, by
// MuPDF's own renumbering (mutool clean -gg).
std::string compactada(const std::filesystem::path& sola) {
  auto salida = sola;
  // The new file stands beside the old one: "sola-0.pdf" becomes "sola-0.compacta.pdf", and the
  // original stays for the checks that look at objects by their source numbers.
  salida.replace_extension(".compacta.pdf");
  correr_d("mutool clean -gg " + comillas(sola) + " " + comillas(salida));
  return sin_id(salida);
}

TEST_F(ComposicionMotor, ASplitOfAManualGivesValidPartsWithTheirPagesTextAndOutline) {
  // Debian's memoir manual (a TeX file of 615 pages with a deep outline); generated pages without it.
  const std::filesystem::path memman = "/usr/share/doc/texlive-doc/latex/memoir/memman.pdf";
  std::filesystem::path fuente = memman;
  if (!std::filesystem::exists(memman)) {
    ConstructorPdf pdf;
    std::vector<Marcador> marcadores;
    // Each page gets a chapter and a section under it, both leading to that page, so the outline
    // has two levels here too.
    for (std::size_t i = 0; i < 60; ++i) {
      pdf.pagina(pagina_con("Capitulo " + std::to_string(i)));
      marcadores.push_back({"Capitulo " + std::to_string(i), std::size_t{i}, {{"Seccion", std::size_t{i}}}});
    }
    pdf.indice(std::move(marcadores));
    fuente = carpeta_.archivo("manual.pdf", pdf.bytes());
  }
  const auto abierto = motor_.abrir_documento(fuente);
  ASSERT_TRUE(abierto) << abierto.error().mensaje();
  const auto id = abierto->id;
  const std::uint32_t total = motor_.info_documento(id)->page_count;
  std::vector<std::pair<std::string, std::uint32_t>> indice;
  aplanar(motor_.indice(id).value(), indice);
  ASSERT_FALSE(indice.empty());
  const auto textos = paginas_de_texto(fuente);
  // The texts are later looked up by page number, which holds only if there is exactly one for
  // each page.
  ASSERT_EQ(textos.size(), total);

  // Four parts of unequal length, the last ending at the last page.
  const std::uint32_t cortes[] = {0, total / 7, total / 2, total - total / 5, total};
  std::vector<std::vector<PaginaRef>> grupos;
  // Part k goes from cortes[k] up to, but not including, cortes[k + 1]. For the 60 generated pages
  // the cuts are 0, 8, 30, 48 and 60, which give parts of 8, 22, 18 and 12 pages with none missing
  // or repeated.
  for (std::size_t k = 0; k + 1 < std::size(cortes); ++k) {
    grupos.emplace_back();
    for (std::uint32_t p = cortes[k]; p < cortes[k + 1]; ++p) grupos.back().push_back({id, p, 0});
  }
  std::vector<std::filesystem::path> partes;
  motor_.componer_varias({id}, [&](const engine::Engine::Componedor& escribir) {
    for (std::size_t k = 0; k < grupos.size(); ++k) {
      partes.push_back(carpeta_ / ("manual-parte-" + std::to_string(k + 1) + ".pdf"));
      const auto r = escribir(grupos[k], partes.back(), Reemplazo::Cualquiera);
      ASSERT_TRUE(r) << r.error().mensaje();
    }
  });
  // An ASSERT inside the lambda leaves just the lambda and the test goes on, so a list cut short
  // is caught here, before the loop reads one part for each group.
  ASSERT_EQ(partes.size(), grupos.size());

  for (std::size_t k = 0; k < partes.size(); ++k) {
    SCOPED_TRACE("parte " + std::to_string(k + 1));
    const std::uint32_t desde = cortes[k], hasta = cortes[k + 1];
    const auto check = correr("qpdf --check " + comillas(partes[k]));
    EXPECT_EQ(check.estado, 0) << check.salida;
    const auto leidas = paginas_de_texto(partes[k]);
    ASSERT_EQ(leidas.size(), hasta - desde);
    for (std::uint32_t p = desde; p < hasta; ++p) EXPECT_EQ(leidas[p - desde], textos[p]) << "página " << p;

    // Every item on a page of the part, and only those, in the part's outline, on its page there.
    std::vector<std::pair<std::string, std::uint32_t>> esperado, leido;
    // An item is expected on its source page less the first page of the part: with the cuts above,
    // an item on page 35 falls in the third part, which starts at 30, and must lead to page 5
    // there. Order and titles are compared, but not how deep an item is nested.
    for (const auto& [titulo, pagina] : indice)
      if (pagina >= desde && pagina < hasta) esperado.emplace_back(titulo, pagina - desde);
    const auto parte = motor_.abrir_documento(partes[k]);
    ASSERT_TRUE(parte) << parte.error().mensaje();
    aplanar(motor_.indice(parte->id).value(), leido);
    EXPECT_FALSE(leido.empty());
    EXPECT_EQ(leido, esperado);
    motor_.cerrar_documento(parte->id);
  }
}

// The entries of a file's cross-reference table that are free, object 0 aside, as mutool reads them.
std::vector<std::string> libres(const std::filesystem::path& archivo) {
  const std::string xref = correr_d("mutool show " + comillas(archivo) + " xref").salida;
  // Matches lines such as "00012: 0000000345 00000 n" and takes the number without its leading
  // zeros and the kind of entry: f free, n in use, o held in an object stream. For object 0 the
  // match gives one digit back, so the number reads "0".
  const std::regex entrada(R"(^0*(\d+): +\d+ +\d+ +([fno]))");
  std::vector<std::string> salida;
  std::istringstream lineas(xref);
  std::size_t leidas = 0;
  for (std::string linea; std::getline(lineas, linea);) {
    std::smatch m;
    if (!std::regex_search(linea, m, entrada)) continue;
    ++leidas;
    // Object 0 heads the list of free entries in a cross-reference table, so it is free in a good
    // file as well.
    if (m[2] == "f" && m[1] != "0") salida.push_back(m[1]);
  }
  // If no line matched, an empty result would look like a table without gaps. The extra entry
  // makes the comparison fail and shows what mutool printed.
  if (leidas == 0) salida.push_back("sin tabla: " + xref);
  return salida;
}

TEST_F(ComposicionMotor, ASinglePagePartHoldsOnlyWhatItReachesNumberedFromOne) {
  // Three pages with an outline; the first has a form field, a link to itself and one to the
  // last page; a page of many objects of its own sits between, so a part that kept its source's
  // numbering would show them as free entries.
  ConstructorPdf pdf;
  auto& o = pdf.objetos();
  const int campo = o.reservar(), propio = o.reservar(), otro = o.reservar();
  std::string relleno;
  for (int i = 0; i < 40; ++i)
    relleno += " /X" + std::to_string(i) + " " + ref(o.agregar("(relleno " + std::to_string(i) + ")"));
  const int primera = pdf.pagina(pagina_con("Uno", {campo, propio, otro}));
  pruebas::Pagina dos = pagina_con("Dos");
  dos.recursos = "/Properties <<" + relleno + " >>";
  pdf.pagina(dos);
  const int tercera = pdf.pagina(pagina_con("Tres"));
  o.definir(campo, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [72 600 200 620] >>");
  const std::string enlace = "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /Dest [";
  o.definir(propio, enlace + ref(primera) + " /Fit] >>");
  o.definir(otro, enlace + ref(tercera) + " /Fit] >>");
  pdf.catalogo("/AcroForm << /Fields [" + ref(campo) + "] /DA (/Helv 0 Tf) >>");
  pdf.indice({{"Uno", std::size_t{0}}, {"Dos", std::size_t{1}}, {"Tres", std::size_t{2}}});
  const auto id = abrir(pdf.bytes());

  const char* textos[] = {"Uno", "Dos", "Tres"};
  std::vector<std::filesystem::path> partes;
  motor_.componer_varias({id}, [&](const engine::Engine::Componedor& escribir) {
    for (std::uint32_t p = 0; p < 3; ++p) {
      partes.push_back(carpeta_ / ("parte-" + std::to_string(p + 1) + ".pdf"));
      ASSERT_TRUE(escribir({{id, p, 0}}, partes.back(), Reemplazo::Cualquiera));
    }
  });
  ASSERT_EQ(partes.size(), 3u);
  for (std::size_t k = 0; k < partes.size(); ++k) {
    SCOPED_TRACE(partes[k].filename().string());
    const auto check = correr("qpdf --check " + comillas(partes[k]));
    EXPECT_EQ(check.estado, 0) << check.salida;
    EXPECT_EQ(libres(partes[k]), std::vector<std::string>{});
    const Vista v(partes[k]);
    // alcanzables gathers just names that exist in the file, so the sets differ exactly when some
    // object cannot be reached from the trailer.
    EXPECT_EQ(v.todos(), v.alcanzables());
    EXPECT_TRUE(texto(partes[k]).starts_with(textos[k])) << texto(partes[k]);
    const auto abierta = motor_.abrir_documento(partes[k]);
    ASSERT_TRUE(abierta);
    const auto indice = motor_.indice(abierta->id).value();
    // The source has one item for each page, so a part of one page must be left with one.
    ASSERT_EQ(indice.size(), 1u);
    EXPECT_EQ(indice[0].title, textos[k]);
    motor_.cerrar_documento(abierta->id);
  }
  // The first part keeps its field and its link to itself, now to its own page; the link to a page
  // it lacks is gone.
  const Vista v(partes[0]);
  // The page listed the field, the link to itself and the link to the last page, in that order;
  // the third one goes, so index 0 is the field and index 1 the link.
  const auto& anotaciones = v.pagina(0).at("/Annots");
  ASSERT_EQ(anotaciones.size(), 2u);
  EXPECT_EQ(v.valor(v.catalogo().at("/AcroForm")).at("/Fields"), json::array({anotaciones[0]}));
  EXPECT_EQ(v.objeto(anotaciones[0]).at("/T"), "u:nombre");
  // The page has a new number in the part, so the expected reference is read from the part and not
  // taken from `primera`.
  EXPECT_EQ(v.objeto(anotaciones[1]).at("/Dest"), json::array({v.paginas().at(0), "/Fit"}));
}

TEST_F(ComposicionMotor, CompositionsFromSourcesOpenedOnceWriteWhatEachAloneWrites) {
  // Outlines, links and a form on both sources, so the kept outline and counts of one source
  // never leak into a part made of the other.
  const auto fuente = [&](const std::string& letra, std::size_t n) {
    ConstructorPdf pdf;
    std::vector<Marcador> marcadores;
    for (std::size_t i = 0; i < n; ++i) {
      pdf.pagina(pagina_con(letra + std::to_string(i + 1)));
      marcadores.push_back({letra + " capitulo " + std::to_string(i + 1), std::size_t{i}});
    }
    pdf.indice(std::move(marcadores));
    return abrir(pdf.bytes());
  };
  const auto a = fuente("A", 5);
  const auto b = fuente("B", 3);
  // The groups take pages of one source, then of both, then one page twice with different turns,
  // then the other source alone and both again. Whatever is kept between parts is thus used after
  // a change of source and again after a return to it.
  const std::vector<std::vector<PaginaRef>> grupos = {{{a, 0, 0}, {a, 1, 0}, {a, 2, 90}},
                                                      {{b, 2, 0}, {a, 4, 0}},
                                                      {{a, 3, 0}, {a, 3, 180}},
                                                      {{b, 0, 0}, {b, 1, 0}},
                                                      {{a, 0, 0}, {b, 0, 0}, {a, 4, 270}}};
  motor_.componer_varias({a, b}, [&](const engine::Engine::Componedor& escribir) {
    for (std::size_t k = 0; k < grupos.size(); ++k) {
      SCOPED_TRACE("grupo " + std::to_string(k));
      const auto juntas = carpeta_ / ("juntas-" + std::to_string(k) + ".pdf");
      const auto sola = carpeta_ / ("sola-" + std::to_string(k) + ".pdf");
      ASSERT_TRUE(escribir(grupos[k], juntas, Reemplazo::Cualquiera));
      ASSERT_TRUE(motor_.componer(grupos[k], sola));
      // A part made in a shared run is numbered from 1, while a composition alone keeps the
      // numbers of its source. It is compacted first and both lose their /ID; after that they must
      // be equal byte for byte.
      EXPECT_EQ(sin_id(juntas), compactada(sola));
      EXPECT_EQ(correr("qpdf --check " + comillas(juntas)).estado, 0);
    }
    // A reference the listed documents do not hold is refused as a composition alone refuses it.
    const auto r = escribir({{a, 0, 0}, {a, 5, 0}}, carpeta_ / "fuera.pdf", Reemplazo::Cualquiera);
    ASSERT_FALSE(r);
    // Source `a` has 5 pages, so index 5 is one past its end.
    EXPECT_EQ(r.error(), EngineError::page_out_of_range(5, 5));
    // The id is not one of the two listed for this run, and that is refused even before its page
    // could matter.
    const auto otro = escribir({{b + 100, 0, 0}}, carpeta_ / "fuera.pdf", Reemplazo::Cualquiera);
    ASSERT_FALSE(otro);
    EXPECT_EQ(otro.error().caso(), C::NoSuchDoc);
  });
}

TEST_F(ComposicionMotor, SplitPartsFindTheirPagesByTheirPlaceInTheTreeAndOnlyTheNamesTheirLinksUse) {
  // Pages A and B under an intermediate node that passes on Rotate and MediaBox, a page D written
  // inside the root's Kids, a page C after it; named destinations whose later copy of a name
  // leads nowhere and an old-style Dests entry that outweighs the name tree.
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), raiz = o.reservar(), nodo = o.reservar(), a = o.reservar(), b = o.reservar(),
            c = o.reservar(), arbol_nombres = o.reservar(), nada = o.reservar();
  const int fuente = o.agregar("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const auto contenido = [&](const std::string& t) {
    return o.agregar_flujo("", "BT /F1 12 Tf 10 10 Td (" + t + ") Tj ET");
  };
  const int ca = contenido("Pagina A"), cb = contenido("Pagina B"), cc = contenido("Pagina C"),
            cd = contenido("Pagina D");
  const std::string enlace = "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] ";
  const int a_dup = o.agregar(enlace + "/Dest (dup) >>");
  const int a_viejo = o.agregar(enlace + "/A << /S /GoTo /D /viejo >> >>");
  const int a_c = o.agregar(enlace + "/Dest (c) >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + ref(raiz) + " /Names << /Dests " + ref(arbol_nombres) +
                          " >> /Dests << /viejo [" + ref(c) + " /Fit] >> >>");
  // In tree order A is page 0, B page 1, D page 2 and C page 3. D is written directly inside /Kids
  // and has no object number, so it can be found only by its place and not by comparing
  // references.
  o.definir(raiz, "<< /Type /Pages /Count 4 /MediaBox [0 0 300 300] /Resources << /Font << /F1 " + ref(fuente) +
                      " >> >> /Kids [" + ref(nodo) + " << /Type /Page /Contents " + ref(cd) + " >> " + ref(c) + "] >>");
  o.definir(nodo,
            "<< /Type /Pages /Count 2 /Rotate 90 /MediaBox [0 0 200 100] /Kids [" + ref(a) + " " + ref(b) + "] >>");
  o.definir(a, "<< /Type /Page /Contents " + ref(ca) + " /Annots [" + ref(a_dup) + " " + ref(a_viejo) + " " + ref(a_c) +
                   "] >>");
  // B sets its own size but no rotation, so it must keep 400 by 400 and still take the 90 degrees
  // of the node.
  o.definir(b, "<< /Type /Page /Contents " + ref(cb) + " /MediaBox [0 0 400 400] >>");
  o.definir(c, "<< /Type /Page /Contents " + ref(cc) + " >>");
  // "dup" stands here twice, first leading to B and then to an object reserved and never defined;
  // links to it are expected to reach B. "viejo" leads to A here and to C in the catalog's /Dests,
  // and C is the one expected.
  o.definir(arbol_nombres, "<< /Names [(dup) [" + ref(b) + " /Fit] (dup) " + ref(nada) + " (viejo) [" + ref(a) +
                               " /Fit] (c) [" + ref(c) + " /XYZ 0 0 0]] >>");
  // The document's information, reached from the trailer alone.
  const int info = o.agregar("<< /Title " + ref(o.agregar("(Manual)")) + " >>");
  const auto id = abrir(o.escribir("/Root " + ref(catalogo) + " /Info " + ref(info)));

  struct Grupo {
    std::vector<std::uint32_t> paginas;
    std::string texto;
    std::vector<std::pair<int, json>> enlaces;  // the first page's links kept, with their destinations
  };
  // Of the three links on page A, one leads to B and two to C. With {0, 1} only the first has its
  // target in the part; with {0, 3} it is the other two. The last two groups lack page A and so
  // list no links.
  const std::vector<Grupo> grupos = {
      {{0, 1}, "Pagina A Pagina B", {{a_dup, json::array({ref(b), "/Fit"})}}},
      {{0, 3},
       "Pagina A Pagina C",
       {{a_viejo, json::array({ref(c), "/Fit"})}, {a_c, json::array({ref(c), "/XYZ", 0, 0, 0})}}},
      {{2, 2, 1}, "Pagina D Pagina D Pagina B", {}},
      {{3}, "Pagina C", {}},
  };
  motor_.componer_varias({id}, [&](const engine::Engine::Componedor& escribir) {
    for (std::size_t k = 0; k < grupos.size(); ++k) {
      SCOPED_TRACE("grupo " + std::to_string(k));
      std::vector<PaginaRef> refs;
      for (const auto p : grupos[k].paginas) refs.push_back({id, p, 0});
      const auto parte = carpeta_ / ("parte-" + std::to_string(k) + ".pdf");
      const auto sola = carpeta_ / ("sola-" + std::to_string(k) + ".pdf");
      ASSERT_TRUE(escribir(refs, parte, Reemplazo::Cualquiera));
      ASSERT_TRUE(motor_.componer(refs, sola));
      EXPECT_EQ(sin_id(parte), compactada(sola));
      EXPECT_EQ(correr("qpdf --check " + comillas(parte)).estado, 0);
      EXPECT_EQ(texto(parte), grupos[k].texto);

      // The part is the composition alone numbered again: its objects are looked at by their
      // source numbers there.
      const Vista v(sola);
      // The title is an object of its own, reached through /Info and from no page, so following
      // the pages alone would lose it.
      EXPECT_EQ(v.valor(v.valor(v.trailer().at("/Info")).at("/Title")), "u:Manual");
      for (std::size_t i = 0; i < grupos[k].paginas.size(); ++i) {
        const std::uint32_t p = grupos[k].paginas[i];
        const json& pagina = v.pagina(i);
        // A takes its size from the intermediate node, B has its own, and D and C take theirs from
        // the root.
        EXPECT_EQ(pagina.at("/MediaBox"), p == 0   ? json::array({0, 0, 200, 100})
                                          : p == 1 ? json::array({0, 0, 400, 400})
                                                   : json::array({0, 0, 300, 300}));
        // at() throws when a key is missing, so a page that had no rotation anywhere in the source
        // must still come out with an explicit 0.
        EXPECT_EQ(pagina.at("/Rotate"), p <= 1 ? 90 : 0);
        EXPECT_TRUE(pagina.at("/Resources").at("/Font").contains("/F1"));
      }
      json esperados = json::array();
      for (const auto& [n, destino] : grupos[k].enlaces) esperados.push_back(ref(n));
      // Links are compared only when the part begins with A, the one page that has annotations.
      if (grupos[k].paginas.front() == 0) {
        EXPECT_EQ(v.pagina(0).value("/Annots", json::array()), esperados);
        for (const auto& [n, destino] : grupos[k].enlaces) {
          const json& anotacion = v.objeto(ref(n));
          EXPECT_EQ(anotacion.contains("/Dest") ? anotacion.at("/Dest") : anotacion.at("/A").at("/D"), destino);
        }
      }
      // What no kept page reaches is not in the part.
      for (std::uint32_t p = 0; p < 4; ++p) {
        // Put in page order to be read by index: D is page 2 and C page 3, so cd comes before cc.
        const int propio[] = {ca, cb, cd, cc};
        if (std::find(grupos[k].paginas.begin(), grupos[k].paginas.end(), p) == grupos[k].paginas.end()) {
          EXPECT_FALSE(v.existe(ref(propio[p]))) << "contenido de la página " << p;
        }
      }
    }
  });
}

TEST_F(ComposicionMotor, EncryptedAndDamagedSourcesGiveReadablePartsAndCompositions) {
  // Every file written passes qpdf --check and reads back its pages' words through pdftotext, with
  // the password its source was opened with; the parts of a source encrypted by any revision of
  // the standard handler keep its encryption. A source that cannot be copied is refused as
  // damaged, in words of our own, with nothing written. Two files of qpdf's test suite give the
  // junk before a header and the token cut by the end of the file.
  const auto base = carpeta_.archivo("base.pdf", pruebas::pdf_simple(3));
  const auto suite = std::filesystem::path(KIV_FIXTURES_DIR) / "qpdf";
  struct Caso {
    const char* nombre;
    std::string cifrado;  // qpdf's key length and options for `base`; empty: `archivo` as it is
    std::string usuario;  // the user password it is opened with (none: an owner password only)
    std::string archivo{};
    bool cifradas = true;  // the parts stay encrypted
    bool se_compone = true;
  };
  const std::vector<Caso> casos = {
      {"RC4 of 40 bits (revision 2)", "40", ""},
      {"RC4 of 128 bits (revision 3)", "128 --use-aes=n", ""},
      {"AES of 128 bits (revision 4)", "128 --use-aes=y", ""},
      {"AES of 256 bits (revision 5)", "256 --force-R5", ""},
      {"AES of 256 bits (revision 6)", "256", ""},
      {"RC4 of 40 bits opened with its user password", "40", "usuario"},
      {"AES of 128 bits opened with its user password", "128 --use-aes=y", "usuario"},
      {"AES of 256 bits opened with its user password", "256", "usuario"},
      {"encrypted, with junk before its header", "", "", "leading-junk.pdf", false},
      {"a token cut by the end of the file", "", "", "eof-reading-token.pdf", false, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The position of the case in the table names its folder, which avoids the spaces and brackets
    // of the case's own name.
    const auto carpeta = carpeta_ / ("caso-" + std::to_string(&c - casos.data()));
    std::filesystem::create_directory(carpeta);
    // For the cases that encrypt `base`, `archivo` is empty and this path is replaced just below.
    auto fuente = suite / c.archivo;
    if (!c.cifrado.empty()) {
      fuente = carpeta / "fuente.pdf";
      // qpdf wants --allow-weak-crypto before it writes the RC4 files. The quotes keep an empty
      // user password as an argument of its own; without them the owner password would be read in
      // its place.
      const auto o = correr("qpdf --allow-weak-crypto --encrypt '" + c.usuario + "' dueno " + c.cifrado + " -- " +
                            comillas(base) + " " + comillas(fuente));
      ASSERT_EQ(o.estado, 0) << o.salida;
    }
    const auto abierto = motor_.abrir_documento(fuente);
    ASSERT_TRUE(abierto) << abierto.error().mensaje();
    const auto id = abierto->id;
    if (!c.usuario.empty()) {
      // value_or(false) makes an error and a password that is not accepted fail in the same way.
      ASSERT_TRUE(motor_.desbloquear(id, c.usuario).value_or(false));
    }
    const auto textos = paginas_de_texto(fuente, c.usuario);
    ASSERT_FALSE(textos.empty());
    const auto sano = [&](const std::filesystem::path& archivo) {
      const auto o =
          correr("qpdf --check " + (c.usuario.empty() ? "" : "--password=" + c.usuario + " ") + comillas(archivo));
      EXPECT_EQ(o.estado, 0) << archivo.filename() << ": " << o.salida;
    };

    std::vector<std::filesystem::path> partes;
    motor_.componer_varias({id}, [&](const engine::Engine::Componedor& escribir) {
      for (std::uint32_t p = 0; p < textos.size(); ++p) {
        partes.push_back(carpeta / ("parte-" + std::to_string(p + 1) + ".pdf"));
        const auto r = escribir({{id, p, 0}}, partes.back(), Reemplazo::Cualquiera);
        ASSERT_TRUE(r) << r.error().mensaje();
      }
    });
    ASSERT_EQ(partes.size(), textos.size());
    for (std::size_t p = 0; p < partes.size(); ++p) {
      sano(partes[p]);
      // One entry is expected in each list, so this checks that the part has a single page as well
      // as what that page says.
      EXPECT_EQ(paginas_de_texto(partes[p], c.usuario), std::vector<std::string>{textos[p]}) << "parte " << p + 1;
      const auto cifrado = correr_d("qpdf --show-encryption " +
                                    (c.usuario.empty() ? "" : "--password=" + c.usuario + " ") + comillas(partes[p]));
      // Both sides are true or false: the words "not encrypted" must be absent exactly when the
      // part should still be protected.
      EXPECT_EQ(cifrado.salida.find("not encrypted") == std::string::npos, c.cifradas) << cifrado.salida;
    }

    // All the pages are now composed through the call that works alone, after the parts were made
    // by the shared run; the two ways can end differently for the same source.
    std::vector<PaginaRef> todas;
    for (std::uint32_t p = 0; p < textos.size(); ++p) todas.push_back({id, p, 0});
    const auto compuesta = carpeta / "compuesta.pdf";
    const auto r = motor_.componer(todas, compuesta);
    if (c.se_compone) {
      ASSERT_TRUE(r) << r.error().mensaje();
      sano(compuesta);
      EXPECT_EQ(paginas_de_texto(compuesta, c.usuario), textos);
    } else {
      // The source with the cut token can be split above, but composing it whole is refused as
      // damaged. The message must not name the library underneath, and the destination must not
      // exist afterwards.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().caso(), C::Corrupt);
      EXPECT_EQ(r.error().mensaje().find("MuPDF"), std::string::npos) << r.error().mensaje();
      EXPECT_FALSE(std::filesystem::exists(compuesta));
    }
    motor_.cerrar_documento(id);
  }
}

}  // namespace
}  // namespace kiv_pdf_core::componer
