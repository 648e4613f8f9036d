// Preparing documents for a digital signature through the engine, then signing them for real
// with openssl's CMS: pdfsig must find every signature valid over the whole file, qpdf must accept
// the file, and the file must start with the bytes it extends. Refusals and the pieces that place
// the byte range and the contents are checked on their own.

#include "firma_digital/apariencia.hpp"
#include "firma_digital/campo_firma.hpp"
#include "formulario/texto.hpp"
#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/firma_digital/preparar.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/cms_openssl.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_pdf_core::firma_digital {
namespace {

using formulario::texto_de_dict;

using C = EngineError::Caso;
using Bytes = std::vector<std::uint8_t>;
using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;
using types::AparienciaFirma;
using types::FirmaPreparada;
using types::OpcionesCampoFirma;

// Indirect reference to object n with generation 0, ready to be pasted into raw PDF source.
std::string r(int n) { return std::to_string(n) + " 0 R"; }
std::string texto(const Bytes& b) { return {b.begin(), b.end()}; }
bool empieza_con(const Bytes& todo, const Bytes& prefijo) {
  return todo.size() >= prefijo.size() && std::equal(prefijo.begin(), prefijo.end(), todo.begin());
}

// A PNG w x h, all black.
Bytes png_negro(int w, int h) {
  fz_context* ctx = mupdf::contexto();
  // The last argument, 0, asks for no alpha channel, so clearing the three colour components to 0
  // gives opaque black rather than a transparent picture.
  auto pix =
      mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), w, h, static_cast<fz_separations*>(nullptr), 0)
          .value();
  fz_clear_pixmap_with_value(ctx, pix.get(), 0);
  Bytes png;
  EXPECT_TRUE(mupdf::escribir_png(pix.get(), png));
  return png;
}

// Pages of 300 x 400 points; `form` objects come from the caller through `extra`.
struct Documento {
  // Has to stay the first member: the two initialisers below call it. Reserving the catalogue and
  // the page tree up front lets a page name its parent before either object has a body; bytes()
  // gives them theirs at the end, when the kids are known.
  pruebas::ObjetosPdf o;
  int catalogo = o.reservar();
  int arbol = o.reservar();
  std::vector<int> paginas;
  // Raw entries pasted into the catalogue, usually "/AcroForm ...". It is read only in bytes(), so
  // a test sets it after the fields have their numbers.
  std::string catalogo_extra;

  // Returns the object number of the page. A widget names its page and the page lists its widget,
  // so a test takes this number first, adds the widget with it, and then defines the page again
  // under the same number with its "Annots".
  int pagina(int rotacion = 0, std::string entradas = "") {
    const int n = o.agregar("<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 300 400] /Rotate " +
                            std::to_string(rotacion) + " " + entradas + " >>");
    paginas.push_back(n);
    return n;
  }
  Bytes bytes() {
    // A document with no pages gets one here, so a test that doesn't care about pages can call
    // bytes() straight away.
    if (paginas.empty()) pagina();
    std::string kids;
    for (int p : paginas) kids += r(p) + " ";
    o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " " + catalogo_extra + " >>");
    o.definir(arbol, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas.size()) + " >>");
    return o.escribir("/Root " + r(catalogo));
  }
};

struct Preparar : ::testing::Test {
  // Declared before the signer because the signer is built from it; members are also destroyed in
  // reverse order, so the folder outlives what uses it.
  CarpetaTemporal tmp;
  pruebas::FirmanteOpenssl firmante{tmp};
  engine::Engine motor;
  // Shared by abrir() and firmar_y_comprobar() to number their files, so a test that opens or
  // signs several documents never writes over an earlier one.
  int archivos = 0;

  // Writes the bytes to a new file and opens that. A failure is recorded without stopping the test
  // and gives id 0. With an empty password no unlocking is tried, which is how the refusal test
  // gets a document that is still locked.
  types::DocumentId abrir(const Bytes& pdf, const std::string& contrasena = "") {
    const auto ruta = tmp.archivo("in" + std::to_string(++archivos) + ".pdf", pdf);
    auto abierto = motor.abrir_documento(ruta);
    EXPECT_TRUE(abierto) << (abierto ? "" : abierto.error().mensaje());
    if (!abierto) return 0;
    if (!contrasena.empty()) {
      EXPECT_TRUE(motor.desbloquear(abierto->id, contrasena).value_or(false));
    }
    return abierto->id;
  }

  // The signer's name and the date are fixed here, and the plain-file test expects to read those
  // same two values back. `reserva` counts bytes of signature, and each takes two hex digits: the
  // default of 8192 holds 16384 digits in the file.
  std::expected<FirmaPreparada, EngineError> preparar(types::DocumentId id, OpcionesCampoFirma opciones = {},
                                                      std::uint64_t reserva = 8192) {
    return motor.preparar_firma(id, std::move(opciones), "Ana Pérez", "D:20250307143005Z", reserva);
  }

  // Signs, writes and checks with the independent tools; returns the file.
  std::filesystem::path firmar_y_comprobar(FirmaPreparada p, const Bytes& base, const std::string& campo,
                                           const std::string& contrasena = "") {
    // `base` is what the prepared file must extend byte for byte. When base already carries a
    // signature, this prefix is what keeps that signature valid.
    EXPECT_TRUE(empieza_con(p.bytes.juntos(), base));
    // Fills the reservation in p, which was taken by value: the caller's copy is moved in and is
    // not to be used again.
    pruebas::firmar(firmante, p);
    const auto ruta = tmp.archivo("firmado" + std::to_string(++archivos) + ".pdf", p.bytes.juntos());
    const auto firmas = pruebas::pdfsig(ruta, contrasena);
    EXPECT_FALSE(firmas.empty()) << correr("pdfsig " + comillas(ruta)).salida;
    // Without this return, back() below would be called on an empty list, which is undefined
    // behaviour.
    if (firmas.empty()) return ruta;
    // pdfsig is expected to list the newest signature last, so earlier ones in the file don't get
    // in the way of this check.
    const auto& ultima = firmas.back();
    EXPECT_EQ(ultima.campo, campo);
    EXPECT_TRUE(ultima.valida) << correr("pdfsig " + comillas(ruta)).salida;
    // True only when the signature reaches the end of the file, which holds for the newest
    // signature until something else is appended.
    EXPECT_TRUE(ultima.total);
    EXPECT_EQ(ultima.rangos, pruebas::rangos(p.byte_range));
    pruebas::qpdf_acepta(ruta, contrasena);
    return ruta;
  }
};

// The first text is 24 characters up to its last digit, so 11 spaces and the bracket bring it to
// 36. Three numbers of ten digits fill the 36 with no padding, and an eleventh digit in one of
// them would need 37, so there is no result.
TEST(TextoByteRange, FillsThe36CharactersAndRefusesMore) {
  EXPECT_EQ(texto_byte_range(1200000, 1216386, 18181),
            std::optional<std::string>("[0 1200000 1216386 18181           ]"));
  EXPECT_EQ(texto_byte_range(1234567890, 1234567890, 1234567890),
            std::optional<std::string>("[0 1234567890 1234567890 1234567890]"));
  EXPECT_EQ(texto_byte_range(12345678901, 1234567890, 1234567890), std::nullopt);
  // The provisional text must be as long as its replacement: the final range is written over it,
  // and a different length would move the very offsets it states.
  EXPECT_EQ(kRangoProvisional.size(), 36u);
}

TEST(EscribirContenido, FillsTheReservationAndRefusesOneByteMore) {
  // The same file with no base, and with the reservation starting right after a base.
  for (const std::size_t en_base : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(en_base);
    // Offsets in the whole file: '<' at 1, the eight digits at 2 to 9, '>' at 10. With two bytes
    // of base, the base ends with '<' and the update opens with the first digit, the closest a
    // reservation can come to the base.
    const Bytes todo = pruebas::bytes("x<00000000>y");
    FirmaPreparada p;
    if (en_base > 0) p.bytes.base = types::BytesCompartidos(Bytes(todo.begin(), todo.begin() + en_base));
    p.bytes.actualizacion.assign(todo.begin() + static_cast<std::ptrdiff_t>(en_base), todo.end());
    p.inicio = 2, p.fin = 10;  // four bytes
    const Bytes original = p.bytes.juntos();
    // Five bytes need ten digits and there is room for eight. The refusal must come before
    // anything is written, which the next line checks.
    EXPECT_EQ(escribir_contenido(p, Bytes{1, 2, 3, 4, 5}), std::unexpected(EngineError(C::ReservaChica)));
    EXPECT_EQ(p.bytes.juntos(), original);
    // Empty contents are accepted and leave the reservation full of zeros.
    ASSERT_TRUE(escribir_contenido(p, Bytes{}));
    EXPECT_EQ(p.bytes.juntos(), original);
    // Two bytes take four digits, in upper case, and the other four stay '0', so '>' doesn't move.
    ASSERT_TRUE(escribir_contenido(p, Bytes{0x0A, 0xFF}));
    EXPECT_EQ(texto(p.bytes.juntos()), "x<0AFF0000>y");
    // Exactly four bytes fill the reservation to its last digit. It is the second write to the
    // same p, so nothing of the earlier 0AFF may remain.
    ASSERT_TRUE(escribir_contenido(p, Bytes{0x00, 0xC3, 0x5B, 0x10}));
    EXPECT_EQ(texto(p.bytes.juntos()), "x<00C35B10>y");
  }
}

// The base is six bytes long and the reservation starts at 2, so its first four digits lie in the
// base. One byte would fit by size alone, yet it is refused: only the update may be written to,
// since the base is shared with the document.
TEST(EscribirContenido, RefusesAReservationThatReachesIntoTheBase) {
  FirmaPreparada p;
  p.bytes.base = types::BytesCompartidos(pruebas::bytes("x<0000"));
  p.bytes.actualizacion = pruebas::bytes("0000>y");
  p.inicio = 2, p.fin = 10;
  EXPECT_EQ(escribir_contenido(p, Bytes{0x0A}), std::unexpected(EngineError(C::ReservaChica)));
  EXPECT_EQ(texto(p.bytes.juntos()), "x<00000000>y");
}

TEST(BuscarBytes, FindsTheFirstWindow) {
  const Bytes b = pruebas::bytes("abcabc");
  // "bc" is also at 4; the lowest offset wins.
  EXPECT_EQ(buscar_bytes(b, "bc"), std::optional<std::size_t>(1));
  // Seven characters searched for in six: the search must give nothing rather than run past the
  // end.
  EXPECT_EQ(buscar_bytes(b, "abcabcd"), std::nullopt);
  EXPECT_EQ(buscar_bytes(b, "x"), std::nullopt);
}

TEST_F(Preparar, APlainFileGainsOneUpdateWhoseRangeLeavesOutOnlyTheContents) {
  const Bytes base = pruebas::pdf_simple(2);
  const auto id = abrir(base);
  // 4096 instead of the default, so the sizes checked below follow the argument.
  auto p = preparar(id, {}, 4096);
  ASSERT_TRUE(p) << p.error().mensaje();
  const auto& br = p->byte_range;
  EXPECT_EQ(br[0], 0u);
  // The gap between the two signed stretches is the contents with both delimiters: 2 * 4096 digits
  // plus '<' and '>', 8194 bytes.
  EXPECT_EQ(br[2], br[1] + 2 * 4096 + 2);
  // The document's own bytes are the base, shared rather than copied; the update holds the rest.
  EXPECT_EQ(p->bytes.base, motor.bytes_documento(id).value());
  const Bytes todo = p->bytes.juntos();
  // The second stretch ends exactly at the end of the file, so no byte after the contents is left
  // unsigned.
  EXPECT_EQ(br[2] + br[3], todo.size());
  EXPECT_EQ(todo.at(br[1]), '<');
  EXPECT_EQ(todo.at(p->fin), '>');
  EXPECT_EQ(p->inicio, br[1] + 1);
  EXPECT_EQ(texto(todo).substr(p->inicio, 2 * 4096), std::string(2 * 4096, '0'));
  const std::string t = texto(todo);
  // The search starts after the base, so only text written by the update can match.
  const auto rango = t.find("/ByteRange", base.size());
  ASSERT_NE(rango, std::string::npos);
  // The bracketed text is 36 characters, so the 35 after '[' end with ']'. Reading the numbers
  // through a stream skips the spaces that pad it.
  std::istringstream numeros(t.substr(t.find('[', rango) + 1, 35));
  std::uint64_t n[4];
  numeros >> n[0] >> n[1] >> n[2] >> n[3];
  // The range written in the file and the one returned to the caller have to agree: the caller
  // hashes by the second, a reader checks by the first.
  EXPECT_EQ((types::ByteRange{n[0], n[1], n[2], n[3]}), br);
  EXPECT_EQ(t.at(t.find('[', rango) + 35), ']');
  const auto ruta = firmar_y_comprobar(std::move(*p), base, "Firma 1");
  // The signed file goes back through the engine, so what was written is also what listar_firmas
  // reads. No appearance was asked for, hence a signature that isn't visible.
  const auto firmas = motor.listar_firmas(abrir(pruebas::leer(ruta))).value();
  ASSERT_EQ(firmas.size(), 1u);
  EXPECT_EQ(firmas[0].name, "Ana Pérez");
  EXPECT_EQ(firmas[0].m, "D:20250307143005Z");
  EXPECT_EQ(firmas[0].sub_filter, "ETSI.CAdES.detached");
  EXPECT_FALSE(firmas[0].visible);
}

TEST_F(Preparar, SignaturesThatIndependentToolsAccept) {
  const auto rotada = [] {
    Documento d;
    d.pagina();
    // Added once only to get its number; it is defined again below with the widget in "Annots".
    const int p = d.pagina(90);
    const int w = d.o.agregar("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firmante) /Rect [10 10 60 40] /F 4 /P " +
                              r(p) + " >>");
    d.o.definir(
        p, "<< /Type /Page /Parent " + r(d.arbol) + " /MediaBox [0 0 300 400] /Rotate 90 /Annots [" + r(w) + "] >>");
    d.catalogo_extra = "/AcroForm << /Fields [" + r(w) + "] >>";
    return d.bytes();
  }();
  const auto xref_flujo = [&] {
    const auto plano = tmp.archivo("plano.pdf", pruebas::pdf_simple(1));
    // Object streams need a cross-reference stream in place of the classic table, so this base
    // makes the update extend a file of that kind.
    const auto o = correr("qpdf --object-streams=generate " + comillas(plano) + " " + comillas(tmp / "objstm.pdf"));
    EXPECT_EQ(o.estado, 0) << o.salida;
    return pruebas::leer(tmp / "objstm.pdf");
  }();
  // Page index, then left, top, right and bottom in points measured from the top of the page, then
  // the lines of text, then the picture.
  const AparienciaFirma visible{0, {20, 30, 220, 100}, {"ANA PÉREZ", "D:20250307143005Z"}, png_negro(30, 10)};
  const struct {
    const char* caso;
    Bytes pdf;
    std::string contrasena;
    OpcionesCampoFirma opciones;
    std::string campo;
  } casos[] = {
      {"xref stream", xref_flujo, "", {}, "Firma 1"},
      {"AES-256",
       pruebas::cifrar(pruebas::pdf_simple(1), {.usuario = "clave", .propietario = "duena"}),
       "clave",
       {},
       "Firma 1"},
      {"named field on a turned page",
       rotada,
       "",
       {"Firmante", AparienciaFirma{0, {20, 20, 120, 60}, {"Ana"}, {}}},
       "Firmante"},
      {"visible, picture and two lines", pruebas::pdf_simple(1), "", {{}, visible}, "Firma 1"},
  };
  // Each case runs the whole path: open, prepare, sign, check. The password goes both to the
  // engine and to the outside tools, because the encrypted file stays encrypted after the update.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const auto id = abrir(c.pdf, c.contrasena);
    auto p = preparar(id, c.opciones);
    ASSERT_TRUE(p) << p.error().mensaje();
    firmar_y_comprobar(std::move(*p), c.pdf, c.campo, c.contrasena);
  }
}

TEST_F(Preparar, AVisibleFieldOnAPageWrittenInsideItsKidsArrayNamesNoPage) {
  // That page has no object number: "/P 0 0 R" would point at the free object 0.
  pruebas::ObjetosPdf o;
  // The page tree needs its number before its body is written, because the page inside "Kids"
  // names it as parent.
  const int catalogo = o.reservar(), arbol = o.reservar();
  o.definir(arbol,
            "<< /Type /Pages /Kids [<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 300 300] >>] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " >>");
  const auto base = o.escribir("/Root " + r(catalogo));
  auto p = preparar(abrir(base), {{}, AparienciaFirma{0, {20, 20, 120, 60}, {"Ana"}, {}}});
  ASSERT_TRUE(p) << p.error().mensaje();
  const auto bytes = p->bytes.juntos();
  const std::string texto(bytes.begin(), bytes.end());
  EXPECT_EQ(texto.find("/P 0 0 R"), std::string::npos);
  // Opened again from the bytes, so the checks see what was written and not the engine's document
  // in memory.
  auto doc = mupdf::abrir_pdf(bytes).value();
  fz_context* ctx = mupdf::contexto();
  pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0), PDF_NAME(Annots));
  ASSERT_EQ(pdf_array_len(ctx, annots), 1);
  // The entry must be missing altogether. The widget is still reachable, since the page lists it
  // in its own "Annots".
  EXPECT_EQ(pdf_dict_get(ctx, pdf_array_get(ctx, annots, 0), PDF_NAME(P)), nullptr);
}

TEST_F(Preparar, ASecondSignatureKeepsTheFirstValid) {
  const Bytes base = pruebas::pdf_simple(1);
  auto p = preparar(abrir(base));
  ASSERT_TRUE(p);
  const auto primera = firmar_y_comprobar(std::move(*p), base, "Firma 1");
  const Bytes firmado = pruebas::leer(primera);
  // The signed file is now the base. With no field name given, the next free one is taken, "Firma
  // 2".
  auto q = preparar(abrir(firmado), {{}, AparienciaFirma{0, {300, 600, 500, 650}, {"Segunda"}, {}}});
  ASSERT_TRUE(q) << q.error().mensaje();
  const auto segunda = firmar_y_comprobar(std::move(*q), firmado, "Firma 2");
  const auto firmas = pruebas::pdfsig(segunda);
  ASSERT_EQ(firmas.size(), 2u);
  // The first signature is still valid because its bytes were not touched, but it no longer covers
  // the whole file: the second update lies after its range.
  EXPECT_TRUE(firmas[0].valida);
  EXPECT_FALSE(firmas[0].total);
}

TEST_F(Preparar, PlaceholderTextsInOtherObjectsOfTheUpdateAreNotPatched) {
  // The named field is rewritten in the update with "V": its name holds the byte-range text and
  // another of its entries a string of as many zero bytes as the reservation.
  Documento d;
  const int p = d.pagina();
  // Thirty-six characters, the length of the bracketed range, so a search by text would find it in
  // the field's name as well.
  const std::string nombre = "[0 2147483647 2147483647 2147483647]";
  const int w = d.o.agregar("<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + nombre + ") /TU <" +
                            std::string(2 * 2048, '0') + "> /Rect [0 0 0 0] /P " + r(p) + " >>");
  d.o.definir(p, "<< /Type /Page /Parent " + r(d.arbol) + " /MediaBox [0 0 300 400] /Annots [" + r(w) + "] >>");
  d.catalogo_extra = "/AcroForm << /Fields [" + r(w) + "] >>";
  const Bytes base = d.bytes();
  // The reservation has to be 2048 to match the 2 * 2048 zeros in "TU"; with another size the two
  // runs would differ and the test would lose its point.
  auto preparada = preparar(abrir(base), {nombre, {}}, 2048);
  ASSERT_TRUE(preparada) << preparada.error().mensaje();
  // Patching the wrong place would change the name or leave the signature's own range provisional,
  // and pdfsig would report a different name or range.
  firmar_y_comprobar(std::move(*preparada), base, nombre);
}

TEST_F(Preparar, CertificationLevelsDecideWhatMaySign) {
  // Builds a document certified at the given level, with one empty signature field. The certifying
  // signature holds just the reference that carries the level, which is enough for the engine to
  // find it through "Perms".
  const auto certificado = [](int nivel) {
    Documento d;
    const int p = d.pagina();
    const int firma = d.o.agregar("<< /Type /Sig /Reference [<< /TransformMethod /DocMDP /TransformParams << /P " +
                                  std::to_string(nivel) + " >> >>] >>");
    const int w =
        d.o.agregar("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Vacia) /Rect [0 0 0 0] /P " + r(p) + " >>");
    d.o.definir(p, "<< /Type /Page /Parent " + r(d.arbol) + " /MediaBox [0 0 300 400] /Annots [" + r(w) + "] >>");
    d.catalogo_extra = "/AcroForm << /Fields [" + r(w) + "] >> /Perms << /DocMDP " + r(firma) + " >>";
    return d.bytes();
  };
  // Level 1 allows no further signature, level 2 only one in an existing field, level 3 a new
  // field too. Level 7, which the PDF standard doesn't define, has to behave like 2.
  const struct {
    int nivel;
    std::optional<std::string> campo;
    std::optional<C> error;
  } casos[] = {
      {1, "Vacia", C::Certificado},
      {1, {}, C::Certificado},
      {2, "Vacia", {}},
      {2, {}, C::CertificadoSoloCampos},
      {3, "Vacia", {}},
      {3, {}, {}},
      {7, "Vacia", {}},
      {7, {}, C::CertificadoSoloCampos},
  };
  for (const auto& c : casos) {
    // A field name asks for the existing field; no name asks for a new one.
    auto p = preparar(abrir(certificado(c.nivel)), {c.campo, {}});
    SCOPED_TRACE("level " + std::to_string(c.nivel) + (c.campo ? " named" : " new"));
    if (c.error) {
      ASSERT_FALSE(p);
      // Compares the kind of error only, so the wording of the message is free to change.
      EXPECT_EQ(p.error().caso(), *c.error);
    } else {
      EXPECT_TRUE(p) << p.error().mensaje();
    }
  }
}

TEST_F(Preparar, OnlyAnEmptySignatureFieldOfThatExactNameIsUsed) {
  Documento d;
  const int p = d.pagina();
  const int firma = d.o.agregar("<< /Type /Sig >>");
  const int firmado = d.o.agregar("<< /FT /Sig /T (Firmado) /V " + r(firma) + " /Subtype /Widget /P " + r(p) + " >>");
  const int texto_campo = d.o.agregar("<< /FT /Tx /T (Texto) /Subtype /Widget /P " + r(p) + " >>");
  // Its "V" is a string and not a signature dictionary, so the field still counts as empty and can
  // be signed, as the last line of the test expects.
  const int cadena = d.o.agregar("<< /FT /Sig /T (Cadena) /V (no es firma) /Subtype /Widget /P " + r(p) + " >>");
  d.catalogo_extra = "/AcroForm << /Fields [" + r(firmado) + " " + r(texto_campo) + " " + r(cadena) + "] >>";
  const auto id = abrir(d.bytes());
  // In order: already signed, a text field, the right name in the wrong case, a mere beginning of
  // a name, and a name that isn't there. They share one error, so a caller can't tell them apart
  // by it.
  for (const char* nombre : {"Firmado", "Texto", "cadena", "Cad", "Nadie"}) {
    auto hecho = preparar(id, {nombre, {}});
    ASSERT_FALSE(hecho) << nombre;
    EXPECT_EQ(hecho.error(), EngineError(C::CampoFirma)) << nombre;
  }
  // The same document is used after five refusals, so none of them may have spoiled it.
  EXPECT_TRUE(preparar(id, {"Cadena", {}}));
}

TEST_F(Preparar, RefusalsComeBeforeAnyCopyAndLeaveTheDocumentAsItWas) {
  const Bytes base = pruebas::pdf_simple(4);
  const auto id = abrir(base);
  const auto info = json::a_texto(motor.info_documento(id).value());
  // Pages count from 0, so index 4 is the first one past the end of a document of four.
  const AparienciaFirma fuera{4, {10, 10, 100, 50}, {"x"}, {}};
  auto p = preparar(id, {{}, fuera});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), EngineError::page_out_of_range(4, 4));
  EXPECT_EQ(preparar(id + 100).error(), EngineError(C::NoSuchDoc));
  // No password is passed to abrir(), so the document is open but locked.
  const auto cerrado = abrir(pruebas::cifrar(pruebas::pdf_simple(1), {.usuario = "u", .propietario = "o"}));
  EXPECT_EQ(preparar(cerrado).error(), EngineError(C::Locked));
  // The description taken before the refusals, the bytes and a successful preparation at the end
  // together show that the document did not change.
  EXPECT_EQ(json::a_texto(motor.info_documento(id).value()), info);
  const auto leidos = motor.bytes_documento(id).value();
  EXPECT_EQ(Bytes(leidos.begin(), leidos.end()), base);
  EXPECT_TRUE(preparar(id));
}

TEST_F(Preparar, ARepairedFileIsRewrittenFirstUnlessItIsSigned) {
  // Cuts the text at the last "startxref" and writes one that points at byte 9 instead of at the
  // cross-reference data, so the reader has to rebuild the table. On a signed file the last
  // "startxref" is the one of the update.
  const auto reparado = [](Bytes b) {
    std::string t = texto(b);
    t = t.substr(0, t.rfind("startxref")) + "startxref\n9\n%%EOF\n";
    return Bytes(t.begin(), t.end());
  };
  const Bytes roto = reparado(pruebas::pdf_simple(1));
  auto p = preparar(abrir(roto));
  ASSERT_TRUE(p) << p.error().mensaje();
  EXPECT_FALSE(empieza_con(p->bytes.juntos(), roto));
  // The rewrite is a whole file of its own, ending where the update starts.
  const Bytes todo = p->bytes.juntos();
  const std::string t = texto(todo);
  // The first end marker closes the rewritten file; it has to come before the contents, which
  // belong to the update.
  const auto primer_fin = t.find("%%EOF");
  ASSERT_NE(primer_fin, std::string::npos);
  EXPECT_LT(primer_fin, p->byte_range[1]);
  // The base to check against is cut out of the result itself, up to and including the newline
  // after that marker, because the rewritten bytes aren't available separately.
  const Bytes reescrito(todo.begin(), todo.begin() + static_cast<std::ptrdiff_t>(t.find('\n', primer_fin) + 1));
  firmar_y_comprobar(std::move(*p), reescrito, "Firma 1");

  auto q = preparar(abrir(pruebas::pdf_simple(1)));
  ASSERT_TRUE(q);
  pruebas::firmar(firmante, *q);
  // Rewriting would change bytes that a signature covers, so a damaged file with a signature is
  // refused instead of rewritten.
  auto r2 = preparar(abrir(reparado(q->bytes.juntos())));
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), EngineError(C::Corrupt, "el PDF está dañado y no admite un guardado incremental"));
}

TEST_F(Preparar, CyclicFormsArePreparedAndListed) {
  Documento d;
  d.pagina();
  const int a = d.o.reservar(), b = d.o.reservar();
  // "a" lists itself twice and "b"; "b" lists "a" and itself. A walk that doesn't remember where
  // it has been would never end, either when looking for a free name or when listing the
  // signatures.
  d.o.definir(a, "<< /T (a) /Kids [" + r(a) + " " + r(a) + " " + r(b) + "] >>");
  d.o.definir(b, "<< /T (b) /Kids [" + r(a) + " " + r(b) + "] >>");
  d.catalogo_extra = "/AcroForm << /Fields [" + r(a) + " " + r(b) + "] >>";
  const Bytes base = d.bytes();
  auto p = preparar(abrir(base));
  ASSERT_TRUE(p) << p.error().mensaje();
  const auto ruta = firmar_y_comprobar(std::move(*p), base, "Firma 1");
  auto firmas = motor.listar_firmas(abrir(pruebas::leer(ruta)));
  ASSERT_TRUE(firmas);
  // Neither "a" nor "b" is a signature field, so only the new one is listed, and once despite the
  // cycles.
  ASSERT_EQ(firmas->size(), 1u);
  EXPECT_EQ(firmas->at(0).campo, "Firma 1");
}

// The page drawn by mutool at one pixel a point.
struct Dibujo {
  int ancho = 0, alto = 0;
  // Three bytes a pixel, row by row from the top: pixel (110, 70) of a page 400 wide starts at (70
  // * 400 + 110) * 3 = 84330.
  std::string pixeles;
  bool oscuro(int x, int y) const {
    // A point outside the drawing counts as not dark, so a wrong page size makes a check fail
    // instead of reading out of bounds.
    if (x < 0 || y < 0 || x >= ancho || y >= alto) return false;
    const std::size_t i = (static_cast<std::size_t>(y) * ancho + x) * 3;
    // Red alone is enough for black on white. The cast matters: where char is signed, a white byte
    // of 255 would be -1 and pass for dark.
    return static_cast<unsigned char>(pixeles[i]) < 100;
  }
};

// `pagina` counts from 1, as mutool does, while the page of an appearance counts from 0.
Dibujo dibujar(const CarpetaTemporal& tmp, const Bytes& pdf, int pagina) {
  const auto entrada = tmp.archivo("dibujar.pdf", pdf);
  const auto pnm = tmp / "dibujo.pnm";
  const auto o =
      correr("mutool draw -r 72 -c rgb -o " + comillas(pnm) + " " + comillas(entrada) + " " + std::to_string(pagina));
  EXPECT_EQ(o.estado, 0) << o.salida;
  const auto b = pruebas::leer(pnm);
  std::string t(b.begin(), b.end());
  std::istringstream in(t);
  std::string magia;
  int maximo = 0;
  Dibujo d;
  in >> magia >> d.ancho >> d.alto >> maximo;
  // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace with >>
  // could swallow pixels whose value happens to be that of a space or a newline.
  in.get();
  d.pixeles = t.substr(static_cast<std::size_t>(in.tellg()));
  return d;
}

TEST_F(Preparar, AnExistingFieldIsDrawnOnItsOwnPage) {
  // The widget is on the second page, turned; the appearance names page 0.
  Documento d;
  d.pagina();
  const int p = d.pagina(90);
  const int w = d.o.agregar("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Abajo) /Rect [0 0 0 0] /P " + r(p) + " >>");
  d.o.definir(p,
              "<< /Type /Page /Parent " + r(d.arbol) + " /MediaBox [0 0 300 400] /Rotate 90 /Annots [" + r(w) + "] >>");
  d.catalogo_extra = "/AcroForm << /Fields [" + r(w) + "] >>";
  const Bytes base = d.bytes();
  auto preparada = preparar(abrir(base), {"Abajo", AparienciaFirma{0, {20, 20, 120, 60}, {"Ana"}, {}}});
  ASSERT_TRUE(preparada) << preparada.error().mensaje();
  const auto dibujo = dibujar(tmp, preparada->bytes.juntos(), 2);
  // A page of 300 x 400 turned 90 degrees is 400 wide; the untouched first page would give 300.
  ASSERT_EQ(dibujo.ancho, 400);
  // The rectangle runs from y 20 to 60, and one line of 10 points takes the bottom 14, from 46 on.
  // Dark pixels are looked for there, and none at (60, 30), above the line.
  int oscuros = 0;
  for (int x = 20; x < 50; ++x)
    for (int y = 45; y < 60; ++y) oscuros += dibujo.oscuro(x, y);
  EXPECT_GT(oscuros, 10) << "the line at the bottom left of the rectangle, upright";
  EXPECT_FALSE(dibujo.oscuro(60, 30));
  firmar_y_comprobar(std::move(*preparada), base, "Abajo");
}

// The new field and the form it lands in, read back from the prepared bytes.
struct Leido {
  // Owns the document. The pdf_obj pointers handed out below are borrowed from it, so they are
  // good only while this object lives.
  mupdf::DocumentoPdf doc;
  explicit Leido(const Bytes& b) : doc(mupdf::abrir_pdf(b).value()) {}
  pdf_obj* raiz() { return mupdf::tolerante::valor(pdf_trailer(mupdf::contexto(), doc.get()), PDF_NAME(Root)); }
  pdf_obj* pagina(int i) { return mupdf::llamar(pdf_lookup_page_obj, doc.get(), i).value(); }
};

TEST_F(Preparar, NewFieldsTakeAFreeNameAndJoinThePageAndTheForm) {
  fz_context* ctx = mupdf::contexto();
  // No form, a form that is a number, a form and its fields through references.
  for (const std::string forma : {"", "/AcroForm 5", "/AcroForm @"}) {
    SCOPED_TRACE(forma);
    Documento d;
    d.pagina();
    const int campos_vacios = d.o.agregar("[]");
    const int referido = d.o.agregar("<< /Fields " + r(campos_vacios) + " /DA (/Helv 0 Tf 0 g) >>");
    d.catalogo_extra = forma == "/AcroForm @" ? "/AcroForm " + r(referido) : forma;
    Leido l(preparar(abrir(d.bytes())).value().bytes.juntos());
    pdf_obj* form = mupdf::tolerante::valor(l.raiz(), PDF_NAME(AcroForm));
    // The form and its array of fields must be the same objects as before, extended in place, with
    // the other entries of the form kept.
    if (forma == "/AcroForm @") {
      EXPECT_EQ(pdf_to_num(ctx, pdf_dict_get(ctx, l.raiz(), PDF_NAME(AcroForm))), referido);
      EXPECT_EQ(pdf_to_num(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields))), campos_vacios);
      EXPECT_NE(pdf_dict_get(ctx, form, PDF_NAME(DA)), nullptr);
    }
    ASSERT_TRUE(mupdf::tolerante::es_diccionario(form));
    // 1 says that signatures exist, 2 that the file may only be appended to.
    EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get(ctx, form, PDF_NAME(SigFlags))), 3);
    pdf_obj* campos = pdf_dict_get(ctx, form, PDF_NAME(Fields));
    ASSERT_EQ(pdf_array_len(ctx, campos), 1);
    pdf_obj* widget = pdf_array_get(ctx, campos, 0);
    EXPECT_EQ(texto_de_dict(widget, PDF_NAME(T)), "Firma 1");
    // 4 to print and 128 to lock the widget in place. With no "AP" and a rectangle of zeros, the
    // field is invisible.
    EXPECT_EQ(pdf_to_int(ctx, pdf_dict_get(ctx, widget, PDF_NAME(F))), 132);
    EXPECT_EQ(pdf_dict_get(ctx, widget, PDF_NAME(AP)), nullptr);
    pdf_obj* rect = pdf_dict_get(ctx, widget, PDF_NAME(Rect));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pdf_to_real(ctx, pdf_array_get(ctx, rect, i)), 0);
    pdf_obj* annots = pdf_dict_get(ctx, l.pagina(0), PDF_NAME(Annots));
    ASSERT_EQ(pdf_array_len(ctx, annots), 1);
    // Field and widget are a single object, listed both by the form and by the page.
    EXPECT_EQ(pdf_to_num(ctx, pdf_array_get(ctx, annots, 0)), pdf_to_num(ctx, widget));
  }
  const struct {
    const char* caso;
    std::string campos;  // terminal names, as raw fields
    std::string annots;  // the page's "Annots" as written ("" none; "ref": a reference to an array)
    std::string nombre;
    int anotaciones;  // how many the page lists afterwards
  } casos[] = {
      {"Firma 1 and Firma 3 taken", "<< /T (Firma 1) /FT /Sig >> << /T (Firma 3) >>", "", "Firma 2", 1},
      {"a kid named Firma 1", "<< /T (A) /Kids [<< /T (Firma 1) >>] >>", "ref", "Firma 1", 2},
      {"Annots a dictionary", "", "<< /Subtype /Text >>", "Firma 1", 1},
      {"Annots a number", "", "7", "Firma 1", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Documento d;
    const int nota = d.o.agregar("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
    int arreglo = 0;
    std::string annots = c.annots;
    if (annots == "ref") {
      arreglo = d.o.agregar("[" + r(nota) + "]");
      annots = r(arreglo);
    }
    d.pagina(0, annots.empty() ? "" : "/Annots " + annots);
    std::string refs;
    // Cuts the raw text between one dictionary and the next. In the first case ">> <<" is at 25:
    // characters 0 to 26 make the first field, and the next starts at 28, after the space. The kid
    // in the second case is followed by ">>]", so that field stays whole.
    for (std::size_t desde = 0; desde < c.campos.size();) {
      const std::size_t fin = c.campos.find(">> <<", desde);
      const std::string uno = c.campos.substr(desde, fin == std::string::npos ? std::string::npos : fin + 2 - desde);
      refs += r(d.o.agregar(uno)) + " ";
      desde = fin == std::string::npos ? c.campos.size() : fin + 3;
    }
    if (!refs.empty()) d.catalogo_extra = "/AcroForm << /Fields [" + refs + "] >>";
    auto p = preparar(abrir(d.bytes()));
    ASSERT_TRUE(p) << p.error().mensaje();
    Leido l(p->bytes.juntos());
    const auto campos = campos_formulario(l.doc.get());
    ASSERT_FALSE(campos.empty());
    // The new field is appended, so it is the last one in the form.
    EXPECT_EQ(campos.back().nombre, c.nombre);
    pdf_obj* lista = pdf_dict_get(ctx, l.pagina(0), PDF_NAME(Annots));
    ASSERT_TRUE(pdf_is_array(ctx, lista));
    EXPECT_EQ(pdf_array_len(ctx, lista), c.anotaciones);
    // A referenced array has to be extended where it is, not swapped for a new one written in the
    // page.
    if (arreglo != 0) {
      EXPECT_EQ(pdf_to_num(ctx, lista), arreglo);
    }
  }
}

TEST(MedirTexto, FollowsHelveticaAdvancesWithinThreeAndTenPoints) {
  auto helvetica = mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, "Helvetica").value();
  const auto medida = [&](types::RectPt rect, std::vector<std::string> lineas, bool imagen) {
    // The picture is present but empty: measuring depends on whether there is one, not on its
    // contents.
    return medir_texto(helvetica.get(), AparienciaFirma{0, rect, std::move(lineas),
                                                        imagen ? std::optional<Bytes>(Bytes{}) : std::nullopt});
  };
  // Ten capital W are 9.44 em wide: 80 points of room give 8.05 points.
  EXPECT_NEAR(medida({0, 0, 84, 60}, {"WWWWWWWWWW"}, false).tamano, 80 / 9.44f, 0.01f);
  // The same number of i's fit at the most of 10 points.
  EXPECT_EQ(medida({0, 0, 84, 60}, {"iiiiiiiiii"}, false).tamano, 10);
  // Two lines in 60 points with a picture: 24 points for the text, 10 each line at most.
  const auto con_imagen = medida({0, 0, 200, 60}, {"Ana", "Pérez"}, true);
  EXPECT_EQ(con_imagen.tamano, 10);
  // Two lines of 12 points each and 2 more; a single line makes 14 in the same way.
  EXPECT_FLOAT_EQ(con_imagen.alto, 26);
  // Eighty M's are over 66 em, which would need less than 2 points to fit. The size stops at 3,
  // and the line is wider than the rectangle.
  EXPECT_EQ(medida({0, 0, 100, 60}, {std::string(80, 'M')}, false).tamano, 3);
  // With no lines there is no text block, so a picture can have the whole rectangle.
  EXPECT_EQ(medida({0, 0, 100, 60}, {}, false).alto, 0);
}

TEST(AparienciaFirma, RefusesEmptyRectanglesAndPicturesThatDoNotDecode) {
  auto doc = mupdf::abrir_pdf(pruebas::pdf_simple(1)).value();
  const float infinito = std::numeric_limits<float>::infinity();
  const struct {
    types::RectPt rect;
    std::optional<Bytes> imagen;
    EngineError error;
  } casos[] = {
      {{10, 10, 200, 11}, {}, EngineError(C::Internal, "rectángulo de firma vacío")},
      {{10, 10, 11, 200}, {}, EngineError(C::Internal, "rectángulo de firma vacío")},
      {{200, 10, 10, 200}, {}, EngineError(C::Internal, "rectángulo de firma vacío")},
      {{10, 10, infinito, 200}, {}, EngineError(C::Internal, "rectángulo de firma vacío")},
      {{10, std::nanf(""), 200, 200}, {}, EngineError(C::Internal, "rectángulo de firma vacío")},
  };
  for (const auto& c : casos) {
    auto hecho = apariencia_firma(doc.get(), AparienciaFirma{0, c.rect, {"x"}, c.imagen});
    ASSERT_FALSE(hecho);
    EXPECT_EQ(hecho.error(), c.error);
  }
  auto basura = apariencia_firma(doc.get(), AparienciaFirma{0, {10, 10, 200, 100}, {}, pruebas::bytes("no es imagen")});
  ASSERT_FALSE(basura);
  EXPECT_EQ(basura.error().caso(), C::Corrupt);
  // Only the beginning is compared, since the rest of the message depends on the decoder.
  EXPECT_TRUE(basura.error().texto().starts_with("imagen de firma: ")) << basura.error().texto();
  // MuPDF's decoder refuses a picture of 0 x 0 pixels before any size is taken from it.
  auto cero =
      apariencia_firma(doc.get(), AparienciaFirma{0, {10, 10, 200, 100}, {"x"}, pruebas::bytes("P6\n0 0\n255\n")});
  ASSERT_FALSE(cero);
  EXPECT_EQ(cero.error().caso(), C::Corrupt);
  EXPECT_TRUE(cero.error().texto().starts_with("imagen de firma: ")) << cero.error().texto();
  auto sin_nada = apariencia_firma(doc.get(), AparienciaFirma{0, {10, 10, 200, 100}, {}, {}});
  ASSERT_TRUE(sin_nada);
  // The rectangle is given from the top of the page and written from the bottom: on a page 792
  // points high, 10 and 100 become 782 and 692. No lines and no picture is still accepted, as an
  // empty box.
  EXPECT_EQ(sin_nada->rect, "[10 692 200 782]");
}

TEST_F(Preparar, AppearancesStandUprightWhereTheUserDrewThem) {
  // On a page turned 90 degrees (400 x 300 as shown), a black picture 40 x 10 pixels wide is
  // centred in the rectangle above the text, and a picture of one pixel fills a square.
  Documento d;
  d.pagina(90);
  const auto id = abrir(d.bytes());
  // Coordinates of the page as shown, 400 x 300, not of the unturned page.
  const AparienciaFirma apariencia{0, {100, 50, 300, 150}, {"ANA"}, png_negro(40, 10)};
  auto p = preparar(id, {{}, apariencia});
  ASSERT_TRUE(p) << p.error().mensaje();
  const auto dibujo = dibujar(tmp, p->bytes.juntos(), 1);
  ASSERT_EQ(dibujo.ancho, 400);
  ASSERT_EQ(dibujo.alto, 300);
  // Text: 10 points, the block is the bottom 14 points; the picture 200 x 50 in the 200 x 86 box.
  EXPECT_TRUE(dibujo.oscuro(110, 70)) << "picture, upper left";
  EXPECT_TRUE(dibujo.oscuro(290, 110)) << "picture, lower right";
  EXPECT_FALSE(dibujo.oscuro(200, 55)) << "above the centred picture";
  EXPECT_FALSE(dibujo.oscuro(200, 125)) << "below the centred picture";
  EXPECT_FALSE(dibujo.oscuro(90, 100)) << "left of the rectangle";
  int oscuros = 0;
  // The text block is the bottom 14 points, from y 136 to 150.
  for (int x = 100; x < 130; ++x)
    for (int y = 138; y < 150; ++y) oscuros += dibujo.oscuro(x, y);
  EXPECT_GT(oscuros, 10) << "the line of text at the bottom left";

  Documento e;
  e.pagina();
  // With no text the box is 100 x 50, so one pixel grows to a square of 50 centred at (60, 35),
  // the point checked below.
  auto vacia = preparar(abrir(e.bytes()), {{}, AparienciaFirma{0, {10, 10, 110, 60}, {}, png_negro(1, 1)}});
  ASSERT_TRUE(vacia) << vacia.error().mensaje();
  EXPECT_TRUE(dibujar(tmp, vacia->bytes.juntos(), 1).oscuro(60, 35));
}

}  // namespace
}  // namespace kiv_pdf_core::firma_digital
