// The signatures of a document as verification reads them, from files signed without our code,
// and the security store appended to signed bytes and counted.

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/firma_digital/dss.hpp"
#include "kiv_pdf_core/firma_digital/listar.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/cms_openssl.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kiv_pdf_core::firma_digital {
namespace {

using C = EngineError::Caso;
using Bytes = std::vector<std::uint8_t>;
using pruebas::CarpetaTemporal;
using pruebas::comillas;
using pruebas::correr;

std::string r(int n) { return std::to_string(n) + " 0 R"; }
std::string texto(const Bytes& b) { return {b.begin(), b.end()}; }
// Spans have no equality operator, so the signature contents are copied into a vector before they
// are compared.
Bytes copia(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// Also the search key of sellar: a signature counts as open for as long as this exact text stands
// in the file.
constexpr const char* kRango = "[0 0000000000 0000000000 0000000000]";
// Room for 4096 bytes. Digits that the signature does not use stay as zero padding, which the
// reading side has to cut off again.
constexpr std::size_t kDigitos = 8192;

// One signature as a file written by hand holds it: the field, its widget and its dictionary.
struct FirmaCruda {
  std::string campo = "Externa";
  std::string tipo = "/Sig";
  std::string sub_filter = "/adbe.pkcs7.detached";
  std::string widget = "/Rect [50 50 150 90] /F 4";  // besides /P, which `con_p` adds
  // When false, the page can be found only through the /Annots that lists the widget.
  bool con_p = true;
  // Counts from 0 and must stay below 4, the number of pages that documento creates.
  int pagina = 0;
};

// A document of four pages carrying `firmas`, with their byte ranges and contents still open, in
// the file in the order of the list.
Bytes documento(const std::vector<FirmaCruda>& firmas) {
  pruebas::ObjetosPdf o;
  // The order of these reservations fixes the object numbers: catalog 1, page tree 2, then the
  // four pages. Tests below replace objects by those numbers, so adding or moving a reservation
  // breaks them.
  const int catalogo = o.reservar(), arbol = o.reservar();
  std::vector<int> paginas(4), widgets;
  for (auto& p : paginas) p = o.reservar();
  std::vector<std::string> annots(4);
  std::string campos;
  for (const auto& f : firmas) {
    // Added before its widget, so the first signature is object 7 and its widget object 8. The
    // reason is UTF-16 text, and the listing must give it back as UTF-8.
    const int dic = o.agregar("<< /Type " + f.tipo + " /Filter /Adobe.PPKLite /SubFilter " + f.sub_filter +
                              " /ByteRange " + kRango + " /Contents <" + std::string(kDigitos, '0') +
                              "> /M (D:20250307143005Z) /Reason <FEFF00C9> >>");
    const int w = o.agregar("<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + f.campo + ") /V " + r(dic) + " " +
                            f.widget + (f.con_p ? " /P " + r(paginas[f.pagina]) : "") + " >>");
    // The widget is listed on its page even when con_p is false; otherwise nothing would tie it to
    // a page.
    annots[f.pagina] += r(w) + " ";
    campos += r(w) + " ";
  }
  std::string kids;
  for (int i = 0; i < 4; ++i) {
    o.definir(paginas[i],
              "<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 300 400] /Annots [" + annots[i] + "] >>");
    kids += r(paginas[i]) + " ";
  }
  o.definir(arbol, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
  o.definir(catalogo,
            "<< /Type /Catalog /Pages " + r(arbol) + " /AcroForm << /Fields [" + campos + "] /SigFlags 3 >> >>");
  return o.escribir("/Root " + r(catalogo));
}

// Patches the first signature of `bytes` still open and fills its contents with what `hacer`
// makes of the covered bytes; returns the range.
types::ByteRange sellar(Bytes& bytes, const std::function<Bytes(const Bytes&)>& hacer) {
  const auto r = pruebas::sellar_firma(bytes, kRango, kDigitos, hacer);
  return {r[0], r[1], r[2], r[3]};
}

struct Listar : ::testing::Test {
  CarpetaTemporal tmp;
  // Takes tmp, so it must be declared after it.
  pruebas::FirmanteOpenssl firmante{tmp};
  engine::Engine motor;
  // Gives each opened document a file name of its own, l1.pdf, l2.pdf and so on, since these tests
  // leave their documents open.
  int archivos = 0;

  types::DocumentId abrir(const Bytes& pdf) {
    auto abierto = motor.abrir_documento(tmp.archivo("l" + std::to_string(++archivos) + ".pdf", pdf));
    EXPECT_TRUE(abierto) << (abierto ? "" : abierto.error().mensaje());
    return abierto ? abierto->id : 0;
  }
  Bytes cms(const Bytes& cubierto) const { return firmante.firmar(cubierto, {}); }

  // A time stamp token of openssl's own TSA over the covered bytes.
  Bytes sello(const Bytes& cubierto) const {
    const auto q = [](const std::filesystem::path& p) { return comillas(p); };
    // openssl ts reads the next serial number from this file and cannot issue a token without it.
    pruebas::escribir(tmp / "serie", "01\n");
    pruebas::escribir(tmp / "tsa.cnf", "[ tsa ]\ndefault_tsa = t\n[ t ]\nserial = " + (tmp / "serie").string() +
                                           "\nsigner_cert = " + (tmp / "tsa.pem").string() +
                                           "\nsigner_key = " + (tmp / "tsa.key").string() +
                                           "\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\n"
                                           "ess_cert_id_alg = sha256\n");
    // Makes a new key and a self-signed certificate. openssl ts accepts only a signer whose
    // extended key usage is critical and names time stamping alone.
    const auto clave = correr(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Sello "
        "-addext extendedKeyUsage=critical,timeStamping -days 2 -keyout " +
        q(tmp / "tsa.key") + " -out " + q(tmp / "tsa.pem"));
    EXPECT_EQ(clave.estado, 0) << clave.salida;
    tmp.archivo("datos.bin", cubierto);
    // -cert asks the authority to put its certificate in the token, so the token can be checked
    // without any other file.
    const auto pedido =
        correr("openssl ts -query -data " + q(tmp / "datos.bin") + " -sha256 -cert -out " + q(tmp / "p.tsq"));
    EXPECT_EQ(pedido.estado, 0) << pedido.salida;
    // -token_out writes the bare token instead of the whole response around it; the bare token is
    // what a document time stamp keeps in /Contents.
    const auto respuesta = correr("openssl ts -reply -config " + q(tmp / "tsa.cnf") + " -queryfile " +
                                  q(tmp / "p.tsq") + " -token_out -out " + q(tmp / "token.der"));
    EXPECT_EQ(respuesta.estado, 0) << respuesta.salida;
    return pruebas::leer(tmp / "token.der");
  }
};

TEST_F(Listar, SignaturesMadeElsewhereGivePdfsigsRangesAndOpensslsDer) {
  std::vector<FirmaCruda> firmas(3);
  // Hidden twice over, by an empty rectangle and by flag 2, and without /P, so its page 3 has to
  // come from that page's /Annots.
  firmas[1] = {"Oculta", "/Sig", "/ETSI.CAdES.detached", "/Rect [0 0 0 0] /F 2", false, 3};
  firmas[2] = {"Sello", "/DocTimeStamp", "/ETSI.RFC3161", "/Rect [0 0 0 0]", true, 1};
  Bytes pdf = documento(firmas);
  Bytes der[3];
  types::ByteRange rangos[3];
  // Each lambda keeps the exact DER it returns for the comparison below. All three signatures
  // belong to one revision, so a later seal changes bytes that an earlier one covered; that is why
  // this test compares ranges and contents and leaves validity aside.
  rangos[0] = sellar(pdf, [&](const Bytes& b) { return der[0] = cms(b); });
  rangos[1] = sellar(pdf, [&](const Bytes& b) { return der[1] = cms(b); });
  rangos[2] = sellar(pdf, [&](const Bytes& b) { return der[2] = sello(b); });
  const auto ruta = tmp.archivo("externo.pdf", pdf);
  const auto vistas = pruebas::pdfsig(ruta);
  ASSERT_EQ(vistas.size(), 3u) << correr("pdfsig " + comillas(ruta)).salida;

  auto lista = motor.listar_firmas(abrir(pdf));
  ASSERT_TRUE(lista) << lista.error().mensaje();
  ASSERT_EQ(lista->size(), 3u);
  const char* campos[] = {"Externa", "Oculta", "Sello"};
  const std::optional<std::uint32_t> paginas[] = {0, 3, 1};
  // The third widget has an empty rectangle and no flags, so the empty rectangle alone is enough
  // to make a signature invisible.
  const bool visibles[] = {true, false, false};
  const char* filtros[] = {"adbe.pkcs7.detached", "ETSI.CAdES.detached", "ETSI.RFC3161"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(campos[i]);
    const auto& f = lista->at(i);
    EXPECT_EQ(f.campo, campos[i]);
    // The same range is compared from three sides: the one sealed, the one pdfsig reports and, on
    // the next line, the one the engine lists.
    EXPECT_EQ(vistas[i].rangos, pruebas::rangos(rangos[i]));
    EXPECT_EQ(f.byte_range, std::vector<std::uint64_t>(rangos[i].begin(), rangos[i].end()));
    // Must equal the DER with none of the zero padding from the gap.
    EXPECT_EQ(copia(f.contents), der[i]);
    EXPECT_EQ(f.sub_filter, filtros[i]);
    EXPECT_EQ(f.m, "D:20250307143005Z");
    // The fixture writes no /Name, and an absent key has to give no value rather than an empty
    // string.
    EXPECT_EQ(f.name, std::nullopt);
    EXPECT_EQ(f.reason, "\xC3\x89");
    EXPECT_EQ(f.pagina, paginas[i]);
    EXPECT_EQ(f.visible, visibles[i]);
    EXPECT_EQ(f.sello_documento, i == 2);
  }
}

// `base` followed by an incremental update that writes `objetos` (number, text) in that order.
Bytes actualizar(const Bytes& base, const std::vector<std::pair<int, std::string>>& objetos, int tamano) {
  std::string t = texto(base);
  // The word startxref and its line break take 10 characters, so the number is read from right
  // after them; stoul stops at the next line break.
  const std::size_t previo = std::stoul(t.substr(t.rfind("startxref") + 10));
  std::string xref = "xref\n";
  for (const auto& [numero, cuerpo] : objetos) {
    char entrada[32];
    // Each object gets a subsection of its own, so the numbers need not be consecutive. An entry
    // has to be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter n, a space and
    // a line break. The offset is taken before the object is appended.
    std::snprintf(entrada, sizeof entrada, "%d 1\n%010zu 00000 n \n", numero, t.size());
    xref += entrada;
    t += std::to_string(numero) + " 0 obj\n" + cuerpo + "\nendobj\n";
  }
  const std::size_t inicio = t.size();
  // /Root is fixed to object 1, so base must come from documento. The caller passes tamano as the
  // highest object number plus one, and /Prev links to the older table, where unchanged objects
  // are still found.
  t += xref + "trailer\n<< /Size " + std::to_string(tamano) + " /Root 1 0 R /Prev " + std::to_string(previo) +
       " >>\nstartxref\n" + std::to_string(inicio) + "\n%%EOF\n";
  return Bytes(t.begin(), t.end());
}

TEST_F(Listar, ASignatureOfALaterUpdateHasItsOwnRangeAndTheFirstStaysValid) {
  // documento() numbers: catalog 1, page tree 2, pages 3 to 6, then per signature its dictionary
  // and its widget (7 and 8).
  Bytes pdf = documento({FirmaCruda{}});
  Bytes der[2];
  types::ByteRange rangos[2];
  rangos[0] = sellar(pdf, [&](const Bytes& b) { return der[0] = cms(b); });
  // Objects 1 and 3 are written again to add the new field to the form and to the page, while 9
  // and 10 are new. Signing comes after the update is appended, so the second range can cover both
  // revisions.
  pdf =
      actualizar(pdf,
                 {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 10 0 R] /SigFlags 3 >> >>"},
                  {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [8 0 R 10 0 R] >>"},
                  {9, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange " +
                          std::string(kRango) + " /Contents <" + std::string(kDigitos, '0') + "> >>"},
                  {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Segunda) /V 9 0 R /Rect [0 0 0 0] /P 3 0 R >>"}},
                 11);
  rangos[1] = sellar(pdf, [&](const Bytes& b) { return der[1] = cms(b); });
  const auto ruta = tmp.archivo("dos.pdf", pdf);
  const auto vistas = pruebas::pdfsig(ruta);
  ASSERT_EQ(vistas.size(), 2u) << correr("pdfsig " + comillas(ruta)).salida;
  EXPECT_TRUE(vistas[0].valida);
  // The first signature stays valid but covers only its own revision, so it is no longer total.
  // The second covers the file to its end.
  EXPECT_FALSE(vistas[0].total);
  EXPECT_TRUE(vistas[1].valida);
  EXPECT_TRUE(vistas[1].total);
  auto lista = motor.listar_firmas(abrir(pdf));
  ASSERT_TRUE(lista);
  ASSERT_EQ(lista->size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(pruebas::rangos(rangos[i]), vistas[i].rangos);
    EXPECT_EQ(lista->at(i).byte_range, std::vector<std::uint64_t>(rangos[i].begin(), rangos[i].end()));
    EXPECT_EQ(copia(lista->at(i).contents), der[i]);
  }
  EXPECT_EQ(lista->at(1).campo, "Segunda");
}

TEST_F(Listar, FieldsHoldingOneSignatureShareItsDataButKeepTheirOwnNamePageAndLook) {
  // documento() numbers: catalog 1, page tree 2, pages 3 to 6, the dictionary 7, its widget 8.
  Bytes pdf = documento({FirmaCruda{}});
  Bytes der;
  const auto rango = sellar(pdf, [&](const Bytes& b) { return der = cms(b); });
  // The update is appended after sealing, so object 7 and its byte range stay as signed and two
  // more fields simply point at it.
  pdf = actualizar(
      pdf,
      {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R 10 0 R] /SigFlags 3 >> >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [8 0 R 9 0 R] >>"},
       {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [10 0 R] >>"},
       {9, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Oculta) /V 7 0 R /Rect [0 0 80 30] /F 2 /P 3 0 R >>"},
       {10, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Tercera) /V 7 0 R /Rect [10 10 90 40] /P 5 0 R >>"}},
      11);
  auto lista = motor.listar_firmas(abrir(pdf));
  ASSERT_TRUE(lista);
  ASSERT_EQ(lista->size(), 3u);
  // Pages 0 to 3 are objects 3 to 6, so /P 5 0 R means page 2. Oculta has a real rectangle and is
  // invisible through flag 2 alone.
  const struct {
    const char* campo;
    std::optional<std::uint32_t> pagina;
    bool visible;
  } esperadas[] = {{"Externa", 0, true}, {"Oculta", 0, false}, {"Tercera", 2, true}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& f = lista->at(i);
    EXPECT_EQ(f.campo, esperadas[i].campo);
    EXPECT_EQ(f.pagina, esperadas[i].pagina) << f.campo;
    EXPECT_EQ(f.visible, esperadas[i].visible) << f.campo;
    EXPECT_EQ(f.byte_range, std::vector<std::uint64_t>(rango.begin(), rango.end())) << f.campo;
    EXPECT_EQ(copia(f.contents), der) << f.campo;
    // Shared, not copied per field: a form may have thousands of fields holding one signature.
    EXPECT_EQ(f.contents.data(), lista->at(0).contents.data()) << f.campo;
    EXPECT_EQ(f.sub_filter, "adbe.pkcs7.detached") << f.campo;
    EXPECT_EQ(f.reason, "\u00C9") << f.campo;
  }
}

TEST(ContenidoFirma, TakesOnlyStrictHexMatchingTheObjectCutToItsDer) {
  // Puts the gap at offset 3, between three bytes before it and three after, the layout that rango
  // describes.
  const auto archivo = [](const std::string& hueco) { return pruebas::bytes("abc" + hueco + "xyz"); };
  const Bytes der{0x30, 0x03, 0x02, 0x01, 0x05};
  // A long-form length: 82 announces two length bytes, 01 00 means 256, and with the 4 header
  // bytes the value is 260 bytes long.
  const Bytes largo_der = [] {
    Bytes b{0x30, 0x82, 0x01, 0x00};
    b.resize(4 + 256, 0x11);
    return b;
  }();
  // The gap includes both angle brackets. "<3003020105000000>" has 18 characters, so the second
  // part starts at 3 + 18 = 21 and the range is 0, 3, 21, 3.
  const auto rango = [](std::size_t hueco) { return std::vector<std::uint64_t>{0, 3, 3 + hueco, 3}; };
  // An empty esperado means the contents are refused. Where the bytes start a SEQUENCE with a
  // usable length, that length decides the cut: 30 03 keeps 2 + 3 = 5 bytes. In 30 09 02 01 05 00
  // 00 the length asks for more than there is, so only trailing zeros go. An indefinite length,
  // 80, gives no place to cut, and the zeros stay.
  const struct {
    const char* caso;
    std::string hueco;
    std::vector<std::uint64_t> rango;
    // The value of /Contents as the parsed object holds it. When present, it must equal the full
    // gap, padding included; one differing byte refuses the signature.
    std::optional<Bytes> leido;
    Bytes esperado;
  } casos[] = {
      {"DER then zeros", "<3003020105000000>", rango(18), {}, der},
      {"lower-case digits, object equal", "<3003020105000000>", rango(18), Bytes{0x30, 3, 2, 1, 5, 0, 0, 0}, der},
      {"object differs from the file", "<3003020105000000>", rango(18), Bytes{0x30, 3, 2, 1, 6, 0, 0, 0}, {}},
      {"not a SEQUENCE: zeros trimmed", "<0401ff0000>", rango(12), {}, {0x04, 0x01, 0xFF}},
      {"length beyond the bytes", "<30090201050000>", rango(16), {}, {0x30, 0x09, 0x02, 0x01, 0x05}},
      {"indefinite length: left whole", "<3080020105000000>", rango(18), {}, {0x30, 0x80, 0x02, 0x01, 0x05, 0, 0, 0}},
      {"all zeros", "<00000000>", rango(10), {}, {}},
      {"a space inside", "<30030201 05>", rango(13), {}, {}},
      {"a newline inside", "<300302\n0105>", rango(14), {}, {}},
      {"three numbers", "<3003020105>", {0, 3, 15}, {}, {}},
      {"gap not opening with <", "(3003020105)", rango(12), {}, {}},
      {"gap past the end", "<3003020105>", {0, 3, 99, 3}, {}, {}},
      {"odd gap", "<30030201050>", rango(13), {}, {}},
  };
  for (const auto& c : casos) {
    const Bytes b = archivo(c.hueco);
    EXPECT_EQ(contenido_firma(b, c.rango, c.leido), c.esperado) << c.caso;
  }
  std::string hex = "<";
  for (auto x : largo_der) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", x);
    hex += h;
  }
  // Two zero bytes of padding follow the value, so the result is right only if the two-byte length
  // was read.
  hex += "0000>";
  EXPECT_EQ(contenido_firma(archivo(hex), rango(hex.size()), {}), largo_der);
}

TEST_F(Listar, DeclaredValuesAndWidgetsAsTheFileHasThem) {
  pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar();
  // Writes the signature dictionary as an object of its own, then a field merged with its widget
  // that points to it.
  const auto campo = [&](const std::string& nombre, const std::string& firma, const std::string& widget) {
    const int s = o.agregar(firma);
    return o.agregar("<< /FT /Sig /T (" + nombre + ") /V " + r(s) + " /Subtype /Widget " + widget + " >>");
  };
  const int raro =
      campo("raro", "<< /ByteRange [-5 12.6 /x 7] /SubFilter (texto) /Name (Ana) >>", "/Rect [0 0 100 40] /F 4");
  const int oculto = campo("oculto", "<< /ByteRange 5 >>", "/Rect [0 0 100 40] /F 2");
  // Three numbers do not make a rectangle, so the field is listed but not visible.
  const int sin_rect = campo("sin_rect", "<< >>", "/Rect [0 0 100]");
  // Its value is a string and not a signature dictionary, so it is left out: five fields in the
  // form give four entries.
  const int vacio = o.agregar("<< /FT /Sig /T (vacio) /V (x) >>");
  const int heredado_v = o.agregar("<< /Type /Sig /SubFilter /ETSI.CAdES.detached >>");
  const int hijo = o.agregar("<< /T (hijo) /Subtype /Widget /Rect [0 0 10 10] >>");
  // The value and the type sit on the parent, and the kid inherits both. The entry carries the
  // kid's full name, padre.hijo, and the kid's own widget decides its page and visibility.
  const int padre = o.agregar("<< /T (padre) /FT /Sig /V " + r(heredado_v) + " /Kids [" + r(hijo) + "] >>");
  // None of the widgets has a /P, so only raro and hijo, listed here, get a page; oculto ends up
  // with none.
  o.definir(pagina, "<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 300 400] /Annots [" + r(raro) + " " +
                        r(hijo) + "] >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  o.definir(catalogo, "<< /Type /Catalog /Pages " + r(arbol) + " /AcroForm << /Fields [" + r(raro) + " " + r(oculto) +
                          " " + r(sin_rect) + " " + r(vacio) + " " + r(padre) + "] >> >>");
  auto lista = motor.listar_firmas(abrir(o.escribir("/Root " + r(catalogo))));
  ASSERT_TRUE(lista);
  ASSERT_EQ(lista->size(), 4u);
  EXPECT_EQ(lista->at(0).campo, "raro");
  EXPECT_TRUE(lista->at(0).byte_range.empty());  // negative and non-integer numbers make it unusable
  // /SubFilter must be a name. The string in the file counts as absent and gives an empty text.
  EXPECT_EQ(lista->at(0).sub_filter, "");
  EXPECT_EQ(lista->at(0).name, "Ana");
  EXPECT_TRUE(lista->at(0).visible);
  EXPECT_EQ(lista->at(0).pagina, std::optional<std::uint32_t>(0));
  EXPECT_TRUE(lista->at(1).byte_range.empty());
  EXPECT_FALSE(lista->at(1).visible);
  EXPECT_EQ(lista->at(1).pagina, std::nullopt);
  EXPECT_FALSE(lista->at(2).visible);
  EXPECT_EQ(lista->at(3).campo, "padre.hijo");
  EXPECT_EQ(lista->at(3).sub_filter, "ETSI.CAdES.detached");
  EXPECT_EQ(lista->at(3).pagina, std::optional<std::uint32_t>(0));
  EXPECT_TRUE(lista->at(3).visible);

  // A document without a form gives an empty list, not an error; a locked document and an unknown
  // id each have their own error.
  EXPECT_TRUE(motor.listar_firmas(abrir(pruebas::pdf_simple(1))).value().empty());
  EXPECT_EQ(motor.listar_firmas(abrir(pruebas::cifrar(pruebas::pdf_simple(1), {.usuario = "u"}))).error(),
            EngineError(C::Locked));
  EXPECT_EQ(motor.listar_firmas(999).error(), EngineError(C::NoSuchDoc));
}

// The store as a document read from bytes holds it.
struct Almacen {
  // Owns the document that the pointers from dss belong to, so they are good only as long as this
  // Almacen lives.
  mupdf::DocumentoPdf doc;
  explicit Almacen(const Bytes& b) : doc(mupdf::abrir_pdf(b).value()) {}
  // Borrowed from doc, and null when the catalog has no store.
  pdf_obj* dss() {
    fz_context* ctx = mupdf::contexto();
    return pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Root)), "DSS");
  }
  // Gives the object numbers in the array, not the data. A missing key has length 0 and looks like
  // an empty array, so the test checks the absence of CRLs on the dictionary itself.
  std::vector<int> numeros(const char* clave) {
    fz_context* ctx = mupdf::contexto();
    std::vector<int> salida;
    pdf_obj* a = pdf_dict_gets(ctx, dss(), clave);
    for (int i = 0; i < pdf_array_len(ctx, a); ++i) salida.push_back(pdf_to_num(ctx, pdf_array_get(ctx, a, i)));
    return salida;
  }
  // Copies the stream out, because the buffer that holds it is released on return.
  Bytes flujo(int numero) {
    auto b = mupdf::llamar<mupdf::Buffer>(pdf_load_stream_number, doc.get(), numero).value();
    unsigned char* datos = nullptr;
    const std::size_t n = fz_buffer_storage(mupdf::contexto(), b.get(), &datos);
    return Bytes(datos, datos + n);
  }
};

TEST_F(Listar, TheStoreGrowsInFurtherUpdatesThatKeepEarlierSignaturesValid) {
  Bytes firmado = documento({FirmaCruda{}});
  sellar(firmado, [&](const Bytes& b) { return cms(b); });
  const Bytes cert = firmante.certificado_der();
  // Five bytes ending in a zero are enough: the store has to return what it was given, without
  // checking or trimming it.
  const Bytes ocsp{0x30, 0x03, 0x0A, 0x01, 0x00};

  auto primero = motor.agregar_dss(firmado, std::nullopt, {cert}, {ocsp}, {});
  ASSERT_TRUE(primero) << primero.error().mensaje();
  ASSERT_GE(primero->size(), firmado.size());
  // The signed file must be an exact prefix of the result; a single changed byte there would break
  // the signature.
  EXPECT_TRUE(std::equal(firmado.begin(), firmado.end(), primero->begin()));
  Almacen a(*primero);
  fz_context* ctx = mupdf::contexto();
  EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, a.dss(), PDF_NAME(Type))), "DSS");
  ASSERT_EQ(a.numeros("Certs").size(), 1u);
  EXPECT_EQ(a.flujo(a.numeros("Certs")[0]), cert);
  ASSERT_EQ(a.numeros("OCSPs").size(), 1u);
  EXPECT_EQ(a.flujo(a.numeros("OCSPs")[0]), ocsp);
  EXPECT_EQ(pdf_dict_gets(ctx, a.dss(), "CRLs"), nullptr);
  // The number of the first store, kept so that this object can be looked up again in the next
  // revision.
  const int viejo =
      pdf_to_num(ctx, pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, a.doc.get()), PDF_NAME(Root)), "DSS"));

  // Passes the same certificate again on purpose. The expected count is 2, since the store appends
  // without looking for duplicates; the earlier entries keep their object numbers, and only the
  // new list of CRLs appears.
  auto segundo = motor.agregar_dss(*primero, std::nullopt, {cert}, {}, {Bytes{0x30, 0x00}});
  ASSERT_TRUE(segundo) << segundo.error().mensaje();
  EXPECT_TRUE(std::equal(primero->begin(), primero->end(), segundo->begin()));
  Almacen b(*segundo);
  const auto certs = b.numeros("Certs");
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0], a.numeros("Certs")[0]);
  EXPECT_EQ(b.numeros("OCSPs"), a.numeros("OCSPs"));
  EXPECT_EQ(b.numeros("CRLs").size(), 1u);
  auto antiguo = mupdf::llamar<mupdf::Objeto>(pdf_load_object, b.doc.get(), viejo).value();
  EXPECT_EQ(pdf_array_len(ctx, pdf_dict_gets(ctx, antiguo.get(), "Certs")), 1) << "the old store is left as it was";

  // With nothing to add, an update is written all the same: the store gets a new object number and
  // holds the same entries.
  auto tercero = motor.agregar_dss(*segundo, std::nullopt, {}, {}, {});
  ASSERT_TRUE(tercero);
  Almacen c(*tercero);
  EXPECT_NE(
      pdf_to_num(ctx, pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, c.doc.get()), PDF_NAME(Root)), "DSS")),
      pdf_to_num(ctx, pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, b.doc.get()), PDF_NAME(Root)), "DSS")));
  EXPECT_EQ(c.numeros("Certs"), certs);

  const auto ruta = tmp.archivo("dss.pdf", *tercero);
  const auto vistas = pruebas::pdfsig(ruta);
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_TRUE(vistas[0].valida);
  pruebas::qpdf_acepta(ruta);
  const auto id = abrir(*tercero);
  // The certificate added twice, one OCSP response and one CRL, counted through the engine rather
  // than through Almacen.
  EXPECT_EQ(motor.resumen_dss(id).value(), (types::ResumenDss{2, 1, 1}));
}

TEST_F(Listar, TheStoreCountsWhatItsArraysHoldAndAnswersForLockedDocuments) {
  // Each @ in the text becomes a reference to one and the same one-byte stream. "[@ @]" is
  // therefore an array of two entries on a single object, and the expected count of 2 shows that
  // entries are counted, not distinct objects.
  const auto con_dss = [](const std::string& dss) {
    pruebas::ConstructorPdf c;
    c.pagina({});
    const int s = c.objetos().agregar("<< /Length 1 >>\nstream\nx\nendstream");
    std::string escrito;
    for (char ch : dss) escrito += ch == '@' ? r(s) : std::string(1, ch);
    c.catalogo("/DSS " + escrito);
    return c.bytes();
  };
  EXPECT_EQ(motor.resumen_dss(abrir(pruebas::pdf_simple(1))).value(), (types::ResumenDss{}));
  // A dictionary or a number where an array belongs counts as 0 and is not an error.
  EXPECT_EQ(motor.resumen_dss(abrir(con_dss("<< /Certs [@ @] /OCSPs << /A 1 >> /CRLs 4 >>"))).value(),
            (types::ResumenDss{2, 0, 0}));
  const Bytes cerrado =
      pruebas::cifrar(con_dss("<< /Certs [@] /CRLs [@ @ @] >>"), {.usuario = "u", .propietario = "o"});
  // Encryption covers strings and streams but not the arrays around them, so the counts can be
  // read before any password is given.
  EXPECT_EQ(motor.resumen_dss(abrir(cerrado)).value(), (types::ResumenDss{1, 0, 3}));
  EXPECT_EQ(motor.resumen_dss(999).error(), EngineError(C::NoSuchDoc));
  // Adding to the store, unlike counting it, needs the password: without one or with a wrong one
  // the answer is Locked, and the user password is enough.
  EXPECT_EQ(motor.agregar_dss(cerrado, std::nullopt, {}, {}, {}).error(), EngineError(C::Locked));
  EXPECT_EQ(motor.agregar_dss(cerrado, Secreto("mal"), {}, {}, {}).error(), EngineError(C::Locked));
  EXPECT_TRUE(motor.agregar_dss(cerrado, Secreto("u"), {}, {}, {}));
  EXPECT_EQ(motor.agregar_dss(pruebas::bytes("no es un pdf"), std::nullopt, {}, {}, {}).error().caso(), C::Corrupt);
}

}  // namespace
}  // namespace kiv_pdf_core::firma_digital
