// Alternate texts taken out of an edited page: the inline property lists of its content (read by
// a tokeniser that must survive hostile nesting), the named lists of its resources without
// touching pages that share them, and the structure elements of its parent-tree keys.

#include "editar/etiquetas.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"

#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv_pdf_core::editar::etiquetas {
namespace {

using T = Tokenizado::Caso;

// Content scans, the inline-image finder and the signature dictionary reader share these two
// classes; a byte read through a signed char (0x80..0xFF as negative) is neither, as is the end.
TEST(Lexico, WhiteSpaceAndDelimitersAsPdfsLexerHasThem) {
  // The length is given because the list starts with a NUL: built from the bare literal, the
  // string would end there and be empty.
  const std::string blancos("\0\t\n\f\r ", 6);
  const std::string delimitadores = "()<>[]{}/%";
  // -1 stands for the end of the content, so the loop covers the end as well as the 256 byte
  // values.
  for (int c = -1; c < 256; ++c) {
    const bool blanco = c >= 0 && blancos.find(static_cast<char>(c)) != std::string::npos;
    const bool delimitador = c > 0 && delimitadores.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(mupdf::es_blanco(c), blanco) << c;
    EXPECT_EQ(mupdf::es_delimitador(c), delimitador) << c;
    // Where char is signed, byte 0xA0 comes back as -96 when passed on, so both functions also get
    // values below -1 and must answer false for them.
    const char firmado = static_cast<char>(c);
    EXPECT_EQ(mupdf::es_blanco(firmado), blanco && c < 128) << c;
    EXPECT_EQ(mupdf::es_delimitador(firmado), delimitador && c < 128) << c;
  }
}

// Each removed key and its value leave one space behind, so the tokens on either side cannot run
// together: in "<< /#41lt (x) >>" the two spaces around the entry and the one replacing it make
// three. The key counts with its escapes decoded (#41 is "A"), and only keys of the property list
// itself count, not those of a dictionary inside it.
TEST(Etiquetas, InlinePropertyListsLoseTheirAlternateTextsOnly) {
  const struct {
    const char* nombre;
    std::string entrada;
    T caso;
    // Compared only when the case is Reescrito; the other rows leave it empty.
    std::string salida;
  } casos[] = {
      {"ActualText after MCID", "/Span <</MCID 0 /ActualText (a b)>> BDC (x) Tj EMC", T::Reescrito,
       "/Span <</MCID 0  >> BDC (x) Tj EMC"},
      {"escaped key", "/P << /#41lt (x) >> BDC", T::Reescrito, "/P <<   >> BDC"},
      {"two Alt entries", "/P <</Alt (a)/Alt<414243>/E /x>> BDC", T::Reescrito, "/P <<   >> BDC"},
      {"nested dictionary kept", "/P << /Q << /Alt (a) >> >> BDC", T::SinCambio, ""},
      {"no alternate text", "/P << /MCID 2 >> BDC 0 0 m (Alt) Tj", T::SinCambio, ""},
      {"inline image bytes copied", "BI /W 1 /H 1 ID (<<\x01 EI /P << /E (z) >> BDC", T::Reescrito,
       "BI /W 1 /H 1 ID (<<\x01 EI /P <<   >> BDC"},
      {"comment and strings", "% << /Alt (x) >>\n(()\\)) /P << /Alt [1 (]) <<>>] >> BDC", T::Reescrito,
       "% << /Alt (x) >>\n(()\\)) /P <<   >> BDC"},
      {"unbalanced string, nothing to hide", "(abc Tj", T::SinCambio, ""},
      {"unbalanced string with Alt", "(Alt Tj", T::Ilegible, ""},
      {"image without end holding a #", "BI ID x#y", T::Ilegible, ""},
  };
  // The last three rows fix what happens to content that cannot be tokenised: it is SinCambio
  // while its raw bytes hold nothing like an alternate text key, and Ilegible once they hold
  // "Alt", or a "#" that could spell one in escaped form.
  for (const auto& c : casos) {
    const Tokenizado t = tokenizar_contenido(c.entrada);
    EXPECT_EQ(t.caso, c.caso) << c.nombre;
    if (c.caso == T::Reescrito) EXPECT_EQ(t.contenido, c.salida) << c.nombre;
  }
}

// The same bomb is tried with dictionaries, dictionaries alternating with arrays, and arrays
// alone, since each kind of nesting must count towards the limit.
TEST(Etiquetas, DeepNestingIsUnreadableInsteadOfExhaustingTheStack) {
  for (const char* abre : {"<< /K ", "<< /K [", "[ "}) {
    std::string bomba = "/P << /K ";
    for (int i = 0; i < 200000; ++i) bomba += abre;
    // Too deep to read, but with no alternate text key in its bytes, so there is nothing to fail
    // for; adding "/Alt" is what turns the same bomb into Ilegible.
    EXPECT_EQ(tokenizar_contenido(bomba).caso, T::SinCambio) << abre;
    EXPECT_EQ(tokenizar_contenido(bomba + " /Alt").caso, T::Ilegible) << abre;
  }
  // Exactly kAnidamientoMaximo dictionaries, the deepest nesting that must still be read. With a
  // limit of 3 this would be "/P << /K << /K << /Alt (x) >> >> >>". The innermost Alt matters:
  // without it, a reader that gave up one level too soon would answer SinCambio and the check
  // would not notice.
  std::string justo = "/P ";
  for (unsigned i = 0; i + 1 < kAnidamientoMaximo; ++i) justo += "<< /K ";
  justo += "<< /Alt (x) >>";
  for (unsigned i = 0; i + 1 < kAnidamientoMaximo; ++i) justo += " >>";
  EXPECT_NE(tokenizar_contenido(justo).caso, T::Ilegible);
}

// Both readers of content, the tag clean-up's tokeniser and the q/Q counter, end an inline image
// where the one finder says. Each image's data holds a "Q" and a property list with an Alt, which
// a reader ending the data too early takes for operators; a "q" after the image is missed by one
// ending it too late.
TEST(Etiquetas, InlineImageDataEndsAtTheSameEiForEveryReader) {
  // Kept as a string of length one and joined with +, because a NUL inside a literal would cut the
  // data short.
  const std::string nul(1, '\0');
  const struct {
    const char* nombre;
    std::string datos;  // from the byte after "ID"
    bool termina;       // the last "EI" closes the data
  } casos[] = {
      {"white space after EI", "\n Q <</Alt(d)>>\nEI q", true},
      {"line feed after EI", " Q <</Alt(d)>> EI\nq", true},
      {"name after EI", " Q <</Alt(d)>> EI/N q", true},
      {"string after EI", " Q <</Alt(d)>> EI(s) q", true},
      {"array after EI", " Q <</Alt(d)>> EI[1] q", true},
      {"closing bracket after EI", " Q <</Alt(d)>> EI] q", true},
      {"dictionary after EI", " Q <</Alt(d)>> EI<<>> q", true},
      {"brace after EI", " Q <</Alt(d)>> EI{ q", true},
      {"comment after EI", " Q <</Alt(d)>> EI%c\nq", true},
      {"end of content after EI", " Q <</Alt(d)>> EI", true},
      {"empty data", "\nEI q", true},
      {"EI after a letter is data", " QEI <</Alt(d)>> Q\nEI q", true},
      {"EI before a letter is data", " EIQ <</Alt(d)>> Q\nEI q", true},
      {"EI before a byte above 127 is data", " EI\x80 Q <</Alt(d)>>\nEI q", true},
      {"NUL is white space", " Q <</Alt(d)>>" + nul + "EI q", true},
      {"binary samples",
       " \xff" + nul +
           "\xfe"
           "EI\x01 <</Alt(d)>> Q\x01"
           "EI" +
           nul + "Q\nEI q",
       true},
      {"no closing EI", " Q <</Alt(d)>> EIx", false},
  };
  for (const auto& c : casos) {
    const std::string contenido = "BI /W 1 /H 1 ID" + c.datos;
    // Index of the first byte after "ID", which is 15 for this prefix.
    const std::size_t desde = contenido.size() - c.datos.size();
    std::optional<std::size_t> fin;
    // The finder remembers the bytes it has seen, so each case needs a new one.
    mupdf::FinImagenEnLinea buscador;
    // The loop goes one step past the last byte and passes -1 there, so that an "EI" ending the
    // content can be confirmed. The finder answers on the byte after "EI", hence p - 2 for the E:
    // with "\nEI q" the E is at 16, the space that confirms it at 18. The unsigned cast keeps byte
    // 0xFF from looking like the end.
    for (std::size_t p = desde; p <= contenido.size() && !fin; ++p)
      if (buscador.mirar(p < contenido.size() ? static_cast<unsigned char>(contenido[p]) : -1)) fin = p - 2;
    EXPECT_EQ(fin, c.termina ? std::optional(contenido.rfind("EI")) : std::nullopt) << c.nombre;

    // Nothing outside the image to hide: the tokeniser leaves it all, or cannot read it.
    EXPECT_EQ(tokenizar_contenido(contenido).caso, c.termina ? T::SinCambio : T::Ilegible) << c.nombre;

    pruebas::ObjetosPdf o;
    const int flujo = o.agregar_flujo("", contenido);
    // The counter takes a PDF object, so the content goes into a real file; a catalogue without
    // pages is enough, as the stream is reached by its number.
    auto doc = mupdf::abrir_pdf(o.escribir("/Root " + std::to_string(o.agregar("<< /Type /Catalog >>")) + " 0 R"));
    ASSERT_TRUE(doc) << c.nombre;
    // This reference belongs to the test and is dropped below, once the count is done.
    pdf_obj* objeto = pdf_new_indirect(mupdf::contexto(), doc->get(), flujo, 0);
    mupdf::ProfundidadQ profundidad;
    const auto contado = mupdf::contar_q(objeto, profundidad);
    EXPECT_TRUE(contado) << c.nombre << ": " << (contado ? "" : contado.error().mensaje);
    pdf_drop_obj(mupdf::contexto(), objeto);
    const bool q_al_final = c.termina && contenido.ends_with("q");
    // Only the "q" after the image may count. A "Q" of the image data taken for an operator would
    // close a level nobody opened, which the lowest depth is there to show.
    EXPECT_EQ(profundidad.neta, q_al_final ? 1 : 0) << c.nombre;
    EXPECT_EQ(profundidad.minima, 0) << c.nombre;
  }
}

std::string r(int n) { return std::to_string(n) + " 0 R"; }

struct Documento {
  mupdf::DocumentoPdf doc;
  // Borrowed: the document keeps the object loaded.
  pdf_obj* objeto(int n) const {
    pdf_obj* o = pdf_load_object(mupdf::contexto(), doc.get(), n);
    pdf_drop_obj(mupdf::contexto(), o);
    return o;
  }
};

// Also false when the object is null or not a dictionary, so a check that a key is gone needs
// another that some other key is still there.
bool tiene(pdf_obj* o, const char* clave) { return pdf_dict_gets(mupdf::contexto(), o, clave) != nullptr; }

TEST(Etiquetas, SharedListsAreCleanedAsCopiesAndTheStructureUpToItsRoot) {
  pruebas::ObjetosPdf o;
  // Numbers are reserved first because the objects point at each other in circles, such as page
  // tree to page and back.
  const int catalogo = o.reservar(), arbol = o.reservar(), raiz = o.reservar();
  const int lista = o.agregar("<< /MCID 1 /ActualText (oculto) /Alt (a) /E (e) /Lang (es) >>");
  const int seccion = o.reservar(), e1 = o.reservar(), e2 = o.reservar(), ajeno = o.reservar(), nota = o.reservar();
  // The resources sit on the page tree node, so both pages inherit the same /L1 list.
  const std::string recursos = "<< /Properties << /L1 " + r(lista) + " >> >>";
  const int c1 = o.agregar_flujo("", "/Span /L1 BDC EMC /Span << /MCID 0 /Alt (x) >> BDC EMC");
  const int c2 = o.agregar_flujo("", "/Span /L1 BDC EMC");
  // The same stream is named twice, so its content must appear twice in the result.
  const int p1 = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /Contents [" + r(c1) + " " + r(c1) +
                           "] /StructParents 5 /Annots [" + r(nota) + "] >>");
  const int p2 = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /Contents " + r(c2) + " /StructParents 6 >>");
  o.definir(nota, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /StructParent 7 >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(p1) + " " + r(p2) + "] /Count 2 /Resources " + recursos +
                       " /MediaBox [0 0 200 200] >>");
  // Key 5 appears in both leaves, but the first one declares the range 10 to 20, so a lookup that
  // respects Limits skips it and finds e1 and e2 in the second. Key 7, the annotation's, holds an
  // element directly instead of an array.
  o.definir(raiz, "<< /Type /StructTreeRoot /Alt (raiz) /ParentTree << /Kids [<< /Limits [10 20] /Nums [5 [" +
                      r(ajeno) + "]] >> << /Limits [0 9] /Nums [5 [" + r(e1) + " " + r(e2) + "] 6 [" + r(ajeno) +
                      "] 7 " + r(e2) + "] >>] >> >>");
  // No parent tree key names the section: it can only be reached by following /P up from e1 or e2.
  o.definir(seccion, "<< /Type /StructElem /S /Sect /Alt (s) /P " + r(raiz) + " >>");
  o.definir(e1, "<< /S /P /ActualText (uno) /P " + r(seccion) + " >>");
  o.definir(e2, "<< /S /P /E (dos) /P " + r(seccion) + " >>");
  o.definir(ajeno, "<< /S /P /Alt (ajeno) /P " + r(raiz) + " >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " /StructTreeRoot " + r(raiz) + " >>");
  const auto bytes = o.escribir("/Root " + r(catalogo));
  Documento d{mupdf::abrir_pdf(bytes).value()};
  fz_context* ctx = mupdf::contexto();

  ASSERT_TRUE(quitar_texto_alternativo(d.doc.get(), 0));
  // Looked up after the edit, so that the checks see the page as it was left.
  pdf_obj* pagina = pdf_lookup_page_obj(ctx, d.doc.get(), 0);
  pdf_obj* contenido = pdf_dict_get(ctx, pagina, PDF_NAME(Contents));
  ASSERT_TRUE(pdf_is_stream(ctx, contenido)) << "one new stream in place of the array";
  mupdf::Buffer datos(pdf_load_stream(ctx, contenido));
  unsigned char* b = nullptr;
  // The bytes belong to the buffer and have no terminator, so the string is built with their
  // length while the buffer lives.
  const std::size_t n = fz_buffer_storage(ctx, datos.get(), &b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), n),
            "/Span /L1 BDC EMC /Span << /MCID 0   >> BDC EMC\n/Span /L1 BDC EMC /Span << /MCID 0   >> BDC EMC\n");
  // This path does not climb to the parent node, so finding the list here means the page now has
  // resources of its own.
  pdf_obj* propia = pdf_dict_getp(ctx, pagina, "Resources/Properties/L1");
  for (const char* clave : {"ActualText", "Alt", "E"}) {
    EXPECT_FALSE(tiene(propia, clave)) << clave;
    EXPECT_TRUE(tiene(d.objeto(lista), clave)) << "the list the other page shares keeps " << clave;
  }
  EXPECT_TRUE(tiene(propia, "Lang"));
  EXPECT_TRUE(tiene(propia, "MCID"));
  for (int e : {e1, e2, seccion}) {
    for (const char* clave : {"ActualText", "Alt", "E"}) EXPECT_FALSE(tiene(d.objeto(e), clave)) << e << " " << clave;
    EXPECT_TRUE(tiene(d.objeto(e), "P"));
  }
  EXPECT_TRUE(tiene(d.objeto(ajeno), "Alt")) << "an element of the other page only, and one outside Limits";
  EXPECT_TRUE(tiene(d.objeto(raiz), "Alt")) << "the structure tree root is never cleaned";
}

TEST(Etiquetas, ContentThatCannotBeReadButMayHideTextFailsTheEdit) {
  pruebas::ConstructorPdf pdf;
  // The string never closes and swallows the ">>" and the BDC, while the key before it shows there
  // is a text to hide.
  pdf.pagina({.contenido = "/Span << /ActualText (abierta >> BDC"});
  Documento d{mupdf::abrir_pdf(pdf.bytes()).value()};
  const auto r = quitar_texto_alternativo(d.doc.get(), 0);
  // The error may be read only once the result is known to have failed, hence ASSERT.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError(EngineError::Caso::Corrupt, std::string(kContenidoIlegible)));
}

}  // namespace
}  // namespace kiv_pdf_core::editar::etiquetas
