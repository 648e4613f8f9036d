// Stamps on generated documents, judged by independent tools: qpdf for structure and validity,
// pdfimages for shared pictures, pdfsig for signatures that must stay valid, mutool draw for
// pixels and pdftotext for where a date line lands.

#include "estampar/estampar.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/imagen.hpp"
#include "kiv_pdf_core/mupdf.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/cms_openssl.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/imagenes.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace kiv_pdf_core::estampar {
namespace {

using C = EngineError::Caso;
using Bytes = std::vector<std::uint8_t>;
using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;
using pruebas::Dibujo;
using types::EstampaPdf;
using types::ModoGuardado;
using types::TextoFecha;

std::string q(const std::filesystem::path& p) { return comillas(p); }

// Fails on any status other than 0. qpdf also exits nonzero when it has only warnings, so a file
// that a lenient reader would open can still fail here. The failure is nonfatal and prints qpdf's
// own output.
void valido(const std::filesystem::path& archivo) {
  const auto o = correr("qpdf --check " + q(archivo));
  EXPECT_EQ(o.estado, 0) << o.salida;
}

// Wraps the fixture of the same name so that a failed rendering is reported as such and not
// mistaken for missing ink. The check is nonfatal because ASSERT cannot be used in a function that
// returns a value. Page 1 here is the page that a stamp calls pagina 0.
Dibujo dibujar(const std::filesystem::path& pdf, int pagina = 1) {
  auto d = pruebas::dibujar(pdf, pagina);
  EXPECT_EQ(d.fallo, "");
  return d;
}

// A page with raw content, its own /Rotate and the given annotation numbers.
struct PaginaCruda {
  // Becomes the page's content stream as written, so an open q, a surplus Q or a cm left in force
  // reaches the engine unbalanced.
  std::string contenido;
  int rotacion = 0;
  // Ready-made references, such as "12 0 R", set between the brackets of /Annots. If this is empty
  // and no widget is added, the page gets no /Annots key at all.
  std::string anotaciones{};
};

std::string r(int n) { return std::to_string(n) + " 0 R"; }

// Documents with pages of 300 x 400 points, optionally signed for real with OpenSSL's CMS over
// the byte range, optionally certified.
struct Fabrica {
  // Borrowed, so the folder must outlive the Fabrica.
  const CarpetaTemporal& tmp;

  // Builds the objects, writes the file, then signs the finished bytes, and last spoils the
  // cross-reference pointer if reparar is set. The value of certificado counts only when firmado
  // is true.
  Bytes documento(const std::vector<PaginaCruda>& paginas, bool firmado, std::optional<int> certificado = {},
                  bool reparar = false) const {
    pruebas::ObjetosPdf o;
    // The numbers are taken before the bodies exist because the references run both ways: the
    // first page lists the widget in /Annots while the widget names that page in /P and the
    // signature in /V.
    const int catalogo = o.reservar(), arbol = o.reservar();
    const int widget = o.reservar(), firma = o.reservar();
    std::string kids;
    std::vector<int> nums;
    for (std::size_t i = 0; i < paginas.size(); ++i) {
      const auto& p = paginas[i];
      const int contenido = o.agregar_flujo("", p.contenido);
      std::string annots = p.anotaciones;
      // Only the first page carries the widget. It follows the page's own annotations, so on a
      // page with none it is entry 0 of /Annots, where the incremental-update test looks for it.
      if (firmado && i == 0) annots += " " + r(widget);
      const int n = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 300 400] /Rotate " +
                              std::to_string(p.rotacion) + " /Contents " + r(contenido) +
                              (annots.empty() ? "" : " /Annots [" + annots + "]") + " >>");
      nums.push_back(n);
      kids += r(n) + " ";
    }
    std::string extra;
    if (firmado) {
      // The empty /Rect makes the signature invisible, and /F 132 is Print (4) plus Locked (128).
      // nums.at(0) throws for an empty page list, so a signed document needs at least one page.
      o.definir(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /Rect [0 0 0 0] /F 132 /P " +
                            r(nums.at(0)) + " /V " + r(firma) + " >>");
      // Turns the plain signature into a certification. Its /P level is what the policy test
      // varies: 1 and 2 leave no room for new annotations, 3 does.
      const std::string referencia = certificado ? " /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                                                   "/TransformParams << /Type /TransformParams /P " +
                                                       std::to_string(*certificado) + " /V /1.2 >> >>]"
                                                 : "";
      // The range and the contents are written at their full width from the start, so the real
      // values can later replace them in place without moving any byte whose offset is already in
      // the cross-reference table.
      o.definir(firma, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " +
                           std::string(kRango) + " /Contents <" + std::string(kHuecos, '0') + ">" + referencia +
                           " /M (D:20261215000000Z) >>");
      extra = " /AcroForm << /Fields [" + r(widget) + "] /SigFlags 3 >>";
      // The catalog has to name the certifying signature too; the /Reference inside the signature
      // is only half of a certification.
      if (certificado) extra += " /Perms << /DocMDP " + r(firma) + " >>";
    } else {
      // Both numbers are already reserved, so they get filler bodies in an unsigned file. Nothing
      // refers to them.
      o.definir(widget, "<< /Nada true >>");
      o.definir(firma, "<< /Nada true >>");
    }
    o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + extra + " >>");
    o.definir(arbol, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas.size()) + " >>");
    auto bytes = o.escribir("/Root " + r(catalogo));
    // Signing needs the finished file, since both the byte range and the digest depend on the
    // final position of everything in it.
    if (firmado) firmar(bytes);
    if (reparar) {
      // A start of the cross-reference table that points nowhere: MuPDF rebuilds it.
      std::string t(bytes.begin(), bytes.end());
      // The last startxref is the one a reader follows. Only the tail from there on is replaced;
      // the objects before it stay whole, so a rebuild can find them by scanning.
      const auto donde = t.rfind("startxref");
      t = t.substr(0, donde) + "startxref\n9\n%%EOF\n";
      bytes.assign(t.begin(), t.end());
    }
    return bytes;
  }

  // Must match the text written by documento to the byte, because sellar_firma finds the open
  // signature by searching for it.
  static constexpr const char* kRango = "[0 0000000000 0000000000 0000000000]";
  // Counts hex digits, not bytes: 8192 digits hold a CMS of at most 4096 bytes.
  static constexpr std::size_t kHuecos = 8192;

  // Patches bytes in place: the lambda receives the covered bytes and returns the CMS that goes
  // into the gap.
  void firmar(Bytes& bytes) const {
    const pruebas::FirmanteOpenssl firmante(tmp);
    pruebas::sellar_firma(bytes, kRango, kHuecos, [&](const Bytes& cubierto) { return firmante.firmar(cubierto, {}); });
  }
};

// Reads pdfsig's verdict on the signature itself, which is separate from its verdict on the
// certificate. One match is enough for true, which suits these files because Fabrica signs at most
// once.
bool firma_valida(const std::filesystem::path& pdf) {
  const auto o = correr("pdfsig " + q(pdf));
  return o.salida.find("Signature is Valid") != std::string::npos;
}

struct Estampar : ::testing::Test {
  // Declared before fabrica, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  CarpetaTemporal tmp;
  Fabrica fabrica{tmp};
  engine::Engine motor;

  // Returns 0 after a nonfatal failure, so the test goes on with an id that opened nothing. The
  // default name reuses one path, which is why the tests that open documents in a loop close each
  // before the next.
  types::DocumentId abrir(const Bytes& pdf, const std::string& nombre = "in.pdf") {
    const auto ruta = tmp.archivo(nombre, pdf);
    auto abierto = motor.abrir_documento(ruta);
    EXPECT_TRUE(abierto) << (abierto ? "" : abierto.error().mensaje());
    return abierto ? abierto->id : 0;
  }
};

std::vector<PaginaCruda> planas(int n) { return std::vector<PaginaCruda>(n, PaginaCruda{"0 0 1 rg 0 0 5 5 re f"}); }

TEST_F(Estampar, ChecksRunInOrderBeforeTheCopyOpens) {
  const auto id = abrir(fabrica.documento(planas(3), false));
  // Three pages are numbered 0 to 2, so 3 is the first number out of range. The expected
  // page_out_of_range(3, 3) holds the page asked for and the page count.
  const EstampaPdf fuera{.rect = {0, 0, 10, 10}, .imagen = 0, .pagina = 3};
  const EstampaPdf sin_imagen{.rect = {0, 0, 10, 10}, .imagen = 5, .pagina = 0};
  const TextoFecha texto_fuera{.pagina = 3, .x = 1, .y = 1, .tamano = 10, .texto = "x"};
  const TextoFecha texto_fuera_4{.pagina = 4, .x = 1, .y = 1, .tamano = 10, .texto = "x"};
  const EstampaPdf fuera_4{.rect = {0, 0, 10, 10}, .imagen = 0, .pagina = 4};
  // Rows with two faults fix the order. With nothing to stamp, SinPaginas comes before the unknown
  // id 999, and that id comes before the missing picture 5. A stamp on page 4 with a text on page
  // 3 must report 4, and a stamp on 3 with a text on 4 must report 3, so stamps are checked before
  // texts whichever number is lower.
  const struct {
    types::DocumentId id;
    std::vector<EstampaPdf> estampas;
    std::vector<TextoFecha> textos;
    EngineError error;
  } casos[] = {
      {999, {}, {}, EngineError(C::SinPaginas)},
      {999, {sin_imagen}, {}, EngineError(C::NoSuchDoc)},
      {id, {}, {texto_fuera}, EngineError::page_out_of_range(3, 3)},
      {id, {fuera_4}, {texto_fuera}, EngineError::page_out_of_range(4, 3)},
      {id, {fuera}, {texto_fuera_4}, EngineError::page_out_of_range(3, 3)},
      {id, {sin_imagen}, {}, EngineError(C::Internal, "imagen 5 inexistente")},
      // A picture that is not one is found only once the copy is open.
      {id, {EstampaPdf{.rect = {0, 0, 10, 10}}}, {}, EngineError(C::Corrupt, "")},
  };
  const auto destino = tmp / "out.pdf";
  // The destination exists beforehand, so the comparison after each call shows that a failure
  // neither empties nor replaces it.
  pruebas::escribir(destino, "antes");
  for (const auto& c : casos) {
    // The single picture is unreadable in every row, yet only the last row may complain about it;
    // the other errors have to be found first.
    auto hecho = motor.estampar(c.id, {pruebas::bytes("no es una imagen")}, c.estampas, c.textos, destino);
    ASSERT_FALSE(hecho);
    EXPECT_EQ(hecho.error().caso(), c.error.caso()) << hecho.error().mensaje();
    // This error is checked by case and text because its message is put together from a prefix and
    // a shared constant; the row only supplies the case.
    if (c.error.caso() == C::Corrupt)
      EXPECT_EQ(hecho.error().texto(), "imagen de firma: " + std::string(imagen::kImagenIlegible));
    else EXPECT_EQ(hecho.error(), c.error) << hecho.error().mensaje();
    EXPECT_EQ(pruebas::leer(destino), pruebas::bytes("antes")) << "a failure left the destination changed";
  }
}

// 10000 x 5001 is 50,010,000 pixels. The error has to be ImagenGrande and not the Corrupt that an
// unreadable picture gives in the test above.
TEST_F(Estampar, APicturePastThePixelCapIsRefusedBeforeItIsDecoded) {
  const auto id = abrir(fabrica.documento(planas(1), false));
  const auto destino = tmp / "out.pdf";
  auto hecho =
      motor.estampar(id, {pruebas::cabecera_png(10000, 5001)}, {EstampaPdf{.rect = {0, 0, 10, 10}}}, {}, destino);
  ASSERT_FALSE(hecho);
  EXPECT_EQ(hecho.error(), EngineError(C::ImagenGrande)) << hecho.error().mensaje();
}

TEST_F(Estampar, UnsignedPagesGetOneSharedPictureAndTheSourceStays) {
  const auto fuente = fabrica.documento(planas(3), false);
  const auto id = abrir(fuente);
  const auto png = pruebas::png_mitades();
  // Two stamps share page 0, one is on page 2 and page 1 gets none, so sharing is tested both
  // within a page and across pages.
  const std::vector<EstampaPdf> estampas{{.rect = {10, 10, 50, 30}, .imagen = 0, .pagina = 0},
                                         {.rect = {60, 10, 100, 30}, .imagen = 0, .pagina = 0},
                                         {.rect = {10, 10, 50, 30}, .imagen = 0, .pagina = 2}};
  const auto destino = tmp / "out.pdf";
  for (int vez = 0; vez < 2; ++vez) {  // the second time starts from the file as opened
    // No stamp uses the second picture, which is not an image at all; the call must succeed
    // without reading it.
    auto hecho = motor.estampar(id, {png, pruebas::bytes("nunca leída")}, estampas, {}, destino);
    ASSERT_TRUE(hecho) << hecho.error().mensaje();
    EXPECT_EQ(*hecho, ModoGuardado::Contenido);
    valido(destino);
    const auto lista = correr("pdfimages -list " + q(destino));
    std::set<std::string> objetos;
    int filas = 0;
    std::istringstream lineas(lista.salida);
    for (std::string l; std::getline(lineas, l);) {
      std::istringstream campos(l);
      std::vector<std::string> c{std::istream_iterator<std::string>(campos), {}};
      // Skips the column titles and the dashed rule. In a data row, field 10 counting from 0 is
      // the object number. Three rows with one number mean three uses of one stored picture; a
      // soft mask would add rows of its own and break the count.
      if (c.size() < 12 || c[0] == "page" || c[0].starts_with("-")) continue;
      ++filas;
      objetos.insert(c.at(10));
    }
    EXPECT_EQ(filas, 3) << lista.salida;
    EXPECT_EQ(objetos.size(), 1u) << lista.salida;
    const auto json = correr("qpdf --json --json-key=qpdf " + q(destino));
    // KivFirma0_2 would be a second resource name beside KivFirma0, a sign that a page got the
    // picture twice or that the second run built on the first result.
    EXPECT_EQ(json.salida.find("KivFirma0_2"), std::string::npos);
    EXPECT_EQ(json.salida.find("/Perms"), std::string::npos);
    EXPECT_NE(json.salida.find("KivFirma0"), std::string::npos);
  }
  EXPECT_EQ(pruebas::leer(tmp / "in.pdf"), fuente);
}

TEST_F(Estampar, PicturesLandWhereTheyArePutOnAnyPage) {
  // The picture (dark left half) turned 90 degrees on the box (100,100)-(200,150): a box 50
  // wide and 100 high around (150, 125), dark on top.
  const struct {
    PaginaCruda pagina;
    bool firmado;
  } casos[] = {
      {{"0 0 1 rg 0 0 5 5 re f"}, false},
      {{"0 0 1 rg 0 0 5 5 re f", 90}, false},
      {{"q 2 0 0 2 0 0 cm 0 0 1 rg 0 0 5 5 re f"}, false},        // leaves a scaled q open
      {{"q Q Q 3 0 0 3 10 10 cm 0 0 1 rg 0 0 5 5 re f"}, false},  // pops one Q too many
      {{"q 2 0 0 2 0 0 cm"}, true},
      {{"0 0 1 rg 0 0 5 5 re f", 90}, true},
  };
  const auto png = pruebas::png_mitades();
  for (const auto& c : casos) {
    const auto id = abrir(fabrica.documento({c.pagina}, c.firmado));
    const auto destino = tmp / "out.pdf";
    auto hecho = motor.estampar(id, {png}, {{.rect = {100, 100, 200, 150}, .imagen = 0, .pagina = 0, .rotacion = 90}},
                                {}, destino);
    ASSERT_TRUE(hecho) << hecho.error().mensaje();
    valido(destino);
    const auto d = dibujar(destino);
    const std::string caso = c.pagina.contenido + (c.pagina.rotacion ? " rotated" : "") + (c.firmado ? " signed" : "");
    // The turned box spans x 125 to 175 and y 75 to 175. So (150, 95) is in its upper half, (150,
    // 155) in its lower half, (110, 125) only in the unturned box, and (150, 60) above both.
    EXPECT_TRUE(d.negro(150, 95)) << caso;
    EXPECT_TRUE(d.rojo(150, 155)) << caso;
    EXPECT_TRUE(d.blanco(110, 125)) << caso << ": the unturned box was drawn";
    EXPECT_TRUE(d.blanco(150, 60)) << caso;
    motor.cerrar_documento(id);
  }
}

TEST_F(Estampar, ADateLineSitsOnItsBaseline) {
  const auto id = abrir(fabrica.documento(planas(1), false));
  const auto destino = tmp / "out.pdf";
  const TextoFecha fecha{.pagina = 0, .x = 40, .y = 200, .tamano = 12, .texto = "15/12/2026"};
  auto hecho = motor.estampar(id, {}, {}, {fecha}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  valido(destino);
  // With -bbox each word becomes an element with its corners in points, measured from the top left
  // of the page; the final dash sends it to standard output.
  const auto o = correr("pdftotext -bbox " + q(destino) + " -");
  const auto donde = o.salida.find(">15/12/2026<");
  ASSERT_NE(donde, std::string::npos) << o.salida;
  // Goes back from the text to the nearest opening <word, so the four numbers belong to this word.
  const auto linea = o.salida.substr(o.salida.rfind("<word", donde), donde - o.salida.rfind("<word", donde));
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(std::sscanf(linea.c_str(), "<word xMin=\"%f\" yMin=\"%f\" xMax=\"%f\" yMax=\"%f\"", &x0, &y0, &x1, &y1), 4)
      << linea;
  EXPECT_NEAR(x0, 40, 0.5);
  EXPECT_LT(y0, 200);
  EXPECT_GT(y1, 200) << "the baseline is above the word's box";
  // At size 12 the box may reach 3.6 below the baseline, to 203.6, and the next check lets it
  // start no higher than 186.8.
  EXPECT_LT(y1, 200 + 0.3 * 12);
  EXPECT_GT(y0, 200 - 12 * 1.1);
  // Helvetica's digits are 0.556 em wide and its slash 0.278 em. Eight digits and two slashes at
  // size 12 give 53.376 + 6.672, about 60.05 points.
  EXPECT_NEAR(x1 - x0, 0.556 * 12 * 8 + 0.278 * 12 * 2, 1.0);
}

TEST_F(Estampar, SignedDocumentsGetAnnotationsInOneIncrementalUpdate) {
  const auto fuente = fabrica.documento(planas(2), true);
  const auto ruta_fuente = tmp.archivo("in.pdf", fuente);
  // Checks the fixture first: a signature that was never valid would make the later check on the
  // result meaningless.
  ASSERT_TRUE(firma_valida(ruta_fuente)) << correr("pdfsig " + q(ruta_fuente)).salida;
  const auto id = abrir(fuente);
  const auto destino = tmp / "out.pdf";
  const TextoFecha nombre{.pagina = 0, .x = 20, .y = 300, .tamano = 20, .texto = "WWWWWWWW"};
  auto hecho = motor.estampar(id, {pruebas::png_mitades()}, {{.rect = {100, 100, 200, 150}, .imagen = 0, .pagina = 0}},
                              {nombre}, destino);
  ASSERT_TRUE(hecho) << hecho.error().mensaje();
  EXPECT_EQ(*hecho, ModoGuardado::Incremental);
  valido(destino);
  const auto salida = pruebas::leer(destino);
  // This has to be fatal, because the comparison below reads as many bytes from salida as fuente
  // has.
  ASSERT_GT(salida.size(), fuente.size());
  EXPECT_TRUE(std::equal(fuente.begin(), fuente.end(), salida.begin())) << "the signed bytes changed";
  EXPECT_TRUE(firma_valida(destino)) << correr("pdfsig " + q(destino)).salida;

  // Annotations after the widget, stamps before texts, each a printable KivFirma stamp.
  auto doc = mupdf::abrir_pdf(salida).value();
  fz_context* ctx = mupdf::contexto();
  // This and the objects read from it are borrowed from doc, so nothing is released here and doc
  // must stay alive until the last use.
  pdf_obj* pagina = mupdf::llamar(pdf_lookup_page_obj, doc.get(), 0).value();
  pdf_obj* annots = pdf_dict_get(ctx, pagina, PDF_NAME(Annots));
  ASSERT_EQ(pdf_array_len(ctx, annots), 3);
  EXPECT_TRUE(pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, 0), PDF_NAME(Subtype)), PDF_NAME(Widget)));
  for (int i : {1, 2}) {
    pdf_obj* a = pdf_array_get(ctx, annots, i);
    EXPECT_TRUE(pdf_name_eq(ctx, pdf_dict_get(ctx, a, PDF_NAME(Subtype)), PDF_NAME(Stamp)));
    EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, a, PDF_NAME(Name))), "KivFirma");
    EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get(ctx, a, PDF_NAME(F))), 4);
  }
  EXPECT_STREQ(pdf_to_text_string(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, 2), PDF_NAME(Contents))),
               "WWWWWWWW");
  // The content of the page is as it was.
  const auto contenido = pdf_dict_get(ctx, pagina, PDF_NAME(Contents));
  // Fabrica wrote /Contents as one reference to a stream. An array here would mean that drawing
  // was added to the signed page's content.
  EXPECT_FALSE(pdf_is_array(ctx, contenido));

  // The upper-case name is drawn to its end: W is almost an em wide.
  const auto d = dibujar(destino);
  // Eight letters of 18.88 points starting at x 20 end at 171.04. The scan covers x 159 to 170,
  // inside the last W, which starts near 152, and the 14 rows just above the baseline at 300.
  const float fin = 20 + 8 * 0.944f * 20;
  bool tinta = false;
  for (int x = static_cast<int>(fin) - 12; x < static_cast<int>(fin); ++x)
    for (int y = 286; y < 300; ++y) tinta = tinta || d.negro(x, y);
  EXPECT_TRUE(tinta) << "the end of the name was clipped";
}

TEST_F(Estampar, PolicyOfSignedCertifiedRepairedAndEncryptedDocuments) {
  const auto png = pruebas::png_mitades();
  // The last row clears permission bits 8 (modify) and 32 (annotate), giving -41, and opens with
  // an empty user password. Stamping is still expected to work, so those bits do not stop it,
  // unlike certification levels 1 and 2.
  const struct {
    const char* nombre;
    Bytes pdf;
    std::optional<EngineError> error;
    // Compared only in rows without an error; elsewhere it is filler.
    ModoGuardado modo;
  } casos[] = {
      {"repaired and signed", fabrica.documento(planas(1), true, {}, true),
       EngineError(C::Corrupt, "el PDF está dañado y no admite un guardado incremental"), ModoGuardado::Incremental},
      {"certified P 1", fabrica.documento(planas(1), true, 1), EngineError(C::Certificado), ModoGuardado::Incremental},
      {"certified P 2", fabrica.documento(planas(1), true, 2), EngineError(C::Certificado), ModoGuardado::Incremental},
      {"certified P 3", fabrica.documento(planas(1), true, 3), std::nullopt, ModoGuardado::Incremental},
      {"changes forbidden",
       pruebas::cifrar(fabrica.documento(planas(1), false),
                       {.usuario = "", .propietario = "duena", .permisos = -1 & ~(8 | 32)}),
       std::nullopt, ModoGuardado::Contenido},
  };
  for (const auto& c : casos) {
    const auto id = abrir(c.pdf);
    const auto destino = tmp / "out.pdf";
    pruebas::escribir(destino, "antes");
    auto hecho = motor.estampar(id, {png}, {{.rect = {10, 10, 50, 30}}},
                                {{.pagina = 0, .x = 5, .y = 50, .tamano = 9, .texto = "x"}}, destino);
    if (c.error) {
      ASSERT_FALSE(hecho) << c.nombre;
      EXPECT_EQ(hecho.error(), *c.error) << c.nombre << ": " << hecho.error().mensaje();
      EXPECT_EQ(pruebas::leer(destino), pruebas::bytes("antes")) << c.nombre;
    } else {
      ASSERT_TRUE(hecho) << c.nombre << ": " << hecho.error().mensaje();
      EXPECT_EQ(*hecho, c.modo) << c.nombre;
      valido(destino);
    }
    motor.cerrar_documento(id);
  }
  // Reads what the last row left in out.pdf, so the encrypted case must stay last. qpdf says "not
  // encrypted" of a plain file; its absence shows that stamping kept the encryption.
  const auto cifrado = correr("qpdf --show-encryption " + q(tmp / "out.pdf"));
  EXPECT_EQ(cifrado.salida.find("not encrypted"), std::string::npos) << cifrado.salida;
}

}  // namespace
}  // namespace kiv_pdf_core::estampar
