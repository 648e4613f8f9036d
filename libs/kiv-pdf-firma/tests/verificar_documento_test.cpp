/*
 * Signs small PDFs with test keys, reads them back through the engine and compares the report on
 * each signature with the expected one. Data runs one way: bytes are signed, saved to a new file,
 * opened, listed as signatures with their byte ranges and store summary, and handed to the
 * verifier. Later cases append hand-written updates, with offsets and cross-reference tables
 * worked out here, so the signed bytes stay where they were while the document changes. Command
 * line tools such as pdfsig and openssl judge the same files, so the verifier is not measured only
 * against the library's own signer.
 */
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/verificacion/cambios_despues.hpp"

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_firma/cms/firmar_pdf.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "fixtures/servidor_http.hpp"
#include "fixtures/sin_servicios.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace kiv_pdf_firma::verificacion::verificar {
namespace {

namespace types = kiv_pdf_core::types;
using Bytes = std::vector<std::uint8_t>;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;

// Googletest builds a new fixture for each test, so the folder, the engine and the file counter
// are not shared between tests.
struct VerificarFirmas : ::testing::Test {
  CarpetaTemporal tmp;
  kiv_pdf_core::engine::Engine motor;
  int archivos = 0;

  // The counter goes up before it is used, giving v1.pdf, v2.pdf and so on. A path returned
  // earlier in a test therefore still holds its own bytes after later saves.
  std::filesystem::path guardar(const Bytes& b) { return tmp.archivo("v" + std::to_string(++archivos) + ".pdf", b); }

  // Returns empty bytes when signing fails, because googletest's fatal ASSERT macros cannot be
  // used in a function that returns a value. Tests that build on the result check it for emptiness
  // or let a later assertion stop them.
  Bytes firmar(const Bytes& pdf, pruebas::Clase clase = pruebas::Clase::P256,
               std::optional<kiv_pdf_core::types::AparienciaFirma> apariencia = {}) {
    auto abierto = motor.abrir_documento(guardar(pdf));
    EXPECT_TRUE(abierto);
    const auto p12 = kiv_pdf_core::pruebas::leer(pruebas::pki().p12(clase));
    auto firmante = firmantes::p12::abrir_p12(p12, pruebas::contrasena());
    EXPECT_TRUE(firmante) << firmante.error().mensaje();
    cms::cades::MotorEngine puente(motor);
    // No time stamp service is named in the options below, so the signature carries no stamp, and
    // the tests expect level B-B of it.
    SinRed red;
    pruebas::SinServicios servicios;
    auto firmado = cms::cades::firmar_pdf(puente, abierto->id, **firmante, red, {.apariencia = apariencia}, servicios);
    EXPECT_TRUE(firmado) << firmado.error().mensaje();
    motor.cerrar_documento(abierto->id);
    return firmado ? firmado->bytes.juntos() : Bytes{};
  }

  // What the engine reads of the file, as the command asks for it.
  struct Leido {
    std::vector<types::FirmaPdf> firmas;
    // The whole file, which the numbers in each byte range index into.
    types::BytesCompartidos bytes;
    types::ResumenDss dss;
  };
  // The three reads go by the document's id, so they come before it is closed. The result is held
  // by value and used by the tests after the close.
  Leido leer(const Bytes& pdf) {
    auto abierto = motor.abrir_documento(guardar(pdf));
    EXPECT_TRUE(abierto) << abierto.error().mensaje();
    Leido l{motor.listar_firmas(abierto->id).value(), motor.bytes_documento(abierto->id).value(),
            motor.resumen_dss(abierto->id).value()};
    motor.cerrar_documento(abierto->id);
    return l;
  }
  // The reports outlive the local copy of what was read, so they must not point into its bytes or
  // its signature list.
  std::vector<VerificacionFirma> verificar(const Bytes& pdf) {
    const Leido l = leer(pdf);
    return verificar_documento(l.bytes, l.firmas, l.dss);
  }
};

TEST_F(VerificarFirmas, RealSignaturesOfEachKeyAreIntactAndPassTheIndependentTools) {
  for (auto clase : {pruebas::Clase::Rsa2048, pruebas::Clase::P256, pruebas::Clase::P384}) {
    const Bytes firmado = firmar(kiv_pdf_core::pruebas::pdf_simple(2), clase);
    const auto ruta = guardar(firmado);
    kiv_pdf_core::pruebas::qpdf_acepta(ruta);
    const auto vistas = kiv_pdf_core::pruebas::pdfsig(ruta);
    ASSERT_EQ(vistas.size(), 1u) << pruebas::nombre(clase);
    EXPECT_TRUE(vistas[0].valida) << correr("pdfsig " + comillas(ruta)).salida;
    EXPECT_TRUE(vistas[0].total);

    const Leido l = leer(firmado);
    ASSERT_EQ(l.firmas.size(), 1u);
    // The range is start, length, start, length. With {0, 10, 20, 5} the signature covers bytes 0
    // to 9 and 20 to 24, and the gap from 10 to 19 holds the signature itself. As the first start
    // is 0, r[1] is also where the first slice ends.
    const auto& r = l.firmas[0].byte_range;
    tmp.archivo("cubierto.bin", Bytes(firmado.begin(), firmado.begin() + static_cast<std::ptrdiff_t>(r[1])));
    Bytes cubierto(firmado.begin(), firmado.begin() + static_cast<std::ptrdiff_t>(r[1]));
    // Taking the second slice up to the end of the file is right only because this signature
    // covers all of it, as pdfsig confirmed above. With updates after the signature the slice
    // would have to stop at r[2] + r[3].
    cubierto.insert(cubierto.end(), firmado.begin() + static_cast<std::ptrdiff_t>(r[2]), firmado.end());
    tmp.archivo("cubierto.bin", cubierto);
    tmp.archivo("firma.der", l.firmas[0].contents);
    // The signature is detached, so the covered bytes are passed apart with -content, and -binary
    // keeps openssl from translating line ends. -noverify leaves out the signer's certificate
    // chain: exit status 0 speaks of the digest and the signature, not of trust.
    const auto cms = correr("openssl cms -verify -binary -inform DER -in " + comillas(tmp / "firma.der") +
                            " -content " + comillas(tmp / "cubierto.bin") + " -noverify -out /dev/null");
    EXPECT_EQ(cms.estado, 0) << cms.salida;

    const auto v = verificar_documento(l.bytes, l.firmas, l.dss);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].integridad, Integridad::Intacta) << pruebas::nombre(clase);
    EXPECT_TRUE(v[0].cubre_todo);
    EXPECT_EQ(v[0].nivel, std::optional<std::string>("B-B"));
    ASSERT_TRUE(v[0].firmante);
    EXPECT_EQ(v[0].firmante->nombre, "Ana Pérez");
    EXPECT_EQ(v[0].nombre_declarado, std::optional<std::string>("Ana Pérez"));
    ASSERT_TRUE(v[0].hora_declarada);
    EXPECT_TRUE(v[0].hora_declarada->ends_with("Z"));
    // This is an optional, so the check is that there is no answer at all, as there is no stamp. A
    // stamp that failed would hold false, which is a different result.
    EXPECT_FALSE(v[0].sello_valido);
    // Integrity and trust are separate verdicts: the signature is intact although nobody has
    // looked at who issued the certificate.
    EXPECT_TRUE(std::holds_alternative<Confianza::NoComprobada>(v[0].confianza.caso));
  }
}

// A second signature that shows itself on the page brings its appearance and resources: still
// only a signature on the first.
TEST_F(VerificarFirmas, ASecondVisibleSignatureIsOnlyASignatureOnTheFirst) {
  const Bytes uno = firmar(kiv_pdf_core::pruebas::pdf_simple(1));
  kiv_pdf_core::types::AparienciaFirma vista{
      .pagina = 0, .rect = {40, 40, 240, 100}, .lineas = {"Firmado por Ana", "2030-01-01"}};
  // Signing the already signed bytes must only add to them, or the first signature would no longer
  // be intact below.
  const Bytes dos = firmar(uno, pruebas::Clase::P256, vista);
  ASSERT_FALSE(dos.empty());
  const auto ruta = guardar(dos);
  // Shows that the appearance is really drawn. Without it, the counts below could pass for a
  // signature that never touched the page. Page 1 for mutool is page 0 in the appearance.
  EXPECT_NE(correr("mutool draw -F txt -o - " + comillas(ruta) + " 1").salida.find("Firmado por Ana"),
            std::string::npos);
  const auto v = verificar(dos);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].integridad, Integridad::Intacta);
  EXPECT_EQ(v[1].integridad, Integridad::Intacta);
  // The tuple is signatures, validation data and other changes made after this signature. The
  // page's new annotation and the appearance's resources must stay out of the third number.
  EXPECT_EQ(std::tuple(v[0].firmas_despues, v[0].validacion_despues, v[0].otros_cambios_despues),
            std::tuple(1u, 0u, 0u));
}

TEST_F(VerificarFirmas, ASecondSignatureAndAStoreAreCountedOnTheFirst) {
  const Bytes uno = firmar(kiv_pdf_core::pruebas::pdf_simple(1));
  const Bytes dos = firmar(uno);
  // The store is added without signing, so the file grows in three steps: first signature, second
  // signature, store.
  auto tres =
      motor.agregar_dss(dos, std::nullopt, {pruebas::pki().certificado(pruebas::Clase::P256)}, {{0x30, 0x00}}, {});
  ASSERT_TRUE(tres);
  const auto ruta = guardar(*tres);
  kiv_pdf_core::pruebas::qpdf_acepta(ruta);
  const auto vistas = kiv_pdf_core::pruebas::pdfsig(ruta);
  ASSERT_EQ(vistas.size(), 2u);
  EXPECT_TRUE(vistas[0].valida && vistas[1].valida) << correr("pdfsig " + comillas(ruta)).salida;

  const auto v = verificar(*tres);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].integridad, Integridad::Intacta);
  EXPECT_EQ(v[1].integridad, Integridad::Intacta);
  // Each signature counts only what follows its own range. The first has one signature and one
  // store after it, giving 1, 1, 0; the second has only the store, giving 0, 1, 0.
  EXPECT_EQ(std::tuple(v[0].firmas_despues, v[0].validacion_despues, v[0].otros_cambios_despues),
            std::tuple(1u, 1u, 0u));
  EXPECT_EQ(std::tuple(v[1].firmas_despues, v[1].validacion_despues, v[1].otros_cambios_despues),
            std::tuple(0u, 1u, 0u));
  // The store lies past the end of both ranges, so not even the last signature covers the whole
  // file.
  EXPECT_FALSE(v[0].cubre_todo);
  EXPECT_FALSE(v[1].cubre_todo);
  EXPECT_NE(v[0].campo, v[1].campo);
  EXPECT_EQ(v[1].nivel, std::optional<std::string>("B-B")) << "no time stamp: the store alone does not make B-LT";
}

// A signature time stamp from a TSA of the tests (`openssl ts -reply` on 127.0.0.1): B-T, and
// B-LT as soon as the document's store holds one OCSP answer, whoever added it.
TEST_F(VerificarFirmas, ATimeStampMakesBTAndAStoreWithAnswersMakesBLT) {
  const auto& servicios = pruebas::pki_servicios();
  const auto config = servicios.configuracion_tsa(tmp.ruta());
  // The handler keeps references to config and the fixture's folder. Config is declared before the
  // server so that it is destroyed after it, and a request can never find it gone.
  pruebas::ServidorHttp tsa(
      [&](const pruebas::PedidoVisto& p) { return pruebas::sellar_con_openssl(p.cuerpo, tmp.ruta(), config); });

  auto abierto = motor.abrir_documento(guardar(kiv_pdf_core::pruebas::pdf_simple(1)));
  ASSERT_TRUE(abierto);
  auto firmante = firmantes::p12::abrir_p12(kiv_pdf_core::pruebas::leer(pruebas::pki().p12(pruebas::Clase::P256)),
                                            pruebas::contrasena());
  ASSERT_TRUE(firmante);
  cms::cades::MotorEngine puente(motor);
  // Unlike the fixture's signing helper, this needs a working HTTP client, since the stamp is
  // asked of the local server.
  ClienteRed cliente = cms::red::agente_http();
  cms::cades::ServiciosRed red_real;
  auto firmado = cms::cades::firmar_pdf(puente, abierto->id, **firmante, cliente, {.tsa = tsa.url("/tsa")}, red_real);
  ASSERT_TRUE(firmado) << firmado.error().mensaje();
  // The signer's own claim about the level; further down the verifier has to reach the same level
  // from the file alone.
  EXPECT_EQ(firmado->nivel, Nivel::BT);
  EXPECT_TRUE(firmado->avisos.empty());
  const auto ruta = guardar(firmado->bytes.juntos());
  kiv_pdf_core::pruebas::qpdf_acepta(ruta);
  const auto vistas = kiv_pdf_core::pruebas::pdfsig(ruta);
  ASSERT_EQ(vistas.size(), 1u);
  EXPECT_TRUE(vistas[0].valida && vistas[0].total) << correr("pdfsig " + comillas(ruta)).salida;

  // The token is over the SHA-256 of the signature value, as openssl ts checks it.
  const Leido l = leer(firmado->bytes.juntos());
  auto cms = cms::cades::leer_signed_data(l.firmas.at(0).contents);
  ASSERT_TRUE(cms && cms->sello);
  tmp.archivo("token.der", *cms->sello);
  // The digest function takes a list of pieces and hashes them as one run; here the list has one
  // piece, the signature value.
  const der::Vista valor[] = {cms->firma};
  const auto huella = der::verificar::resumen(der::oids::kSha256, valor).value();
  // -token_in says that the input is a bare token and not a full reply, and -digest gives the hash
  // in place of the data. The root goes in as trusted, while the intermediate is only offered to
  // complete the chain.
  const auto ts = correr("openssl ts -verify -token_in -in " + comillas(tmp / "token.der") + " -digest " +
                         der::certificado::hex(huella) + " -CAfile " + comillas(servicios / "raiz.pem") +
                         " -untrusted " + comillas(servicios / "sub.pem"));
  EXPECT_EQ(ts.estado, 0) << ts.salida;

  const auto v = verificar_documento(l.bytes, l.firmas, l.dss);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].integridad, Integridad::Intacta);
  EXPECT_EQ(v[0].nivel, std::optional<std::string>("B-T"));
  EXPECT_EQ(v[0].sello_valido, std::optional<bool>(true));
  // Valid and trusted are two answers: the stamp matches the signature, but its issuer is not
  // accepted as trusted. Level B-T rests on the first answer alone, as the line on the level
  // shows.
  EXPECT_EQ(v[0].sello_confiable, std::optional<bool>(false));
  ASSERT_TRUE(v[0].hora_sello);
  EXPECT_TRUE(v[0].hora_sello->ends_with("Z"));

  auto con_dss = motor.agregar_dss(firmado->bytes.juntos(), std::nullopt, {}, {{0x30, 0x03, 0x0A, 0x01, 0x00}}, {});
  ASSERT_TRUE(con_dss);
  // The two results are independent. The store counts as validation data added after the
  // signature, yet its answer does not concern the signer's certificates, so the level stays at
  // B-T and does not rise to B-LT.
  const auto lt = verificar(*con_dss);
  ASSERT_EQ(lt.size(), 1u);
  EXPECT_EQ(lt[0].nivel, std::optional<std::string>("B-T")) << "an answer that names no certificate of the signer's";
  EXPECT_EQ(lt[0].validacion_despues, 1u);
  EXPECT_EQ(lt[0].otros_cambios_despues, 0u);
}

// The string keeps one char per byte, zero bytes included, so a position found in it with rfind or
// a regex is also the offset in the file.
std::string texto(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An update after the signature that makes the page draw other content: the page's last body
// again with /Contents pointing at a new stream, reached from a table chained to the last one.
Bytes con_pagina_cambiada(const Bytes& firmado, bool con_dss) {
  // The copy is only searched until the update is complete. Its size at that point is the base of
  // every offset in the new table, so nothing may be appended earlier.
  std::string s = texto(firmado);
  std::optional<ObjetoPdf> pagina;
  // The last match wins, since an object written again in a later update replaces the earlier one.
  // [^s] keeps the page tree, whose type is /Pages, from being taken for a page.
  for (const ObjetoPdf& o : objetos(s)) {
    if (std::regex_search(std::string(o.texto), std::regex("/Type */Page[^s]")) &&
        o.texto.find("/Contents") != std::string_view::npos)
      pagina = o;
  }
  EXPECT_TRUE(pagina);
  // Numbers 90 and 91 must be free in the signed file. The trailer's /Size 92 is one more than the
  // highest of them.
  std::string cuerpo =
      std::regex_replace(std::string(pagina->texto), std::regex("/Contents *[0-9]+ 0 R"), "/Contents 90 0 R");
  std::smatch m;
  // The last startxref leads to the newest table. Its offset becomes /Prev, through which a reader
  // still finds the objects this update does not rewrite.
  const std::string cola = s.substr(s.rfind("startxref"));
  EXPECT_TRUE(std::regex_search(cola, m, std::regex("startxref\\s+([0-9]+)")));
  const std::string previa = m[1];
  // Keeps the last /Root found, so the update goes on using the newest catalog.
  std::string raiz;
  const std::regex con_raiz("/Root *([0-9]+ 0 R)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), con_raiz); it != std::sregex_iterator(); ++it)
    raiz = (*it)[1];

  const std::size_t base = s.size();
  std::string update = std::to_string(pagina->numero) + " 0 obj" + cuerpo + "endobj\n";
  // Each offset is taken just before its object is appended. If the signed file has 5000 bytes and
  // the rewritten page takes 200, the new stream starts at 5200.
  const std::size_t contenido = base + update.size();
  // /Length must equal the stream's data without its line end: "0 0 10 10 re f" is 14 characters.
  update += "90 0 obj\n<< /Length 14 >>\nstream\n0 0 10 10 re f\nendstream\nendobj\n";
  const std::size_t dss = base + update.size();
  // Nothing in the catalog points at this object; it only carries the type of a store.
  if (con_dss) update += "91 0 obj\n<< /Type /DSS >>\nendobj\n";
  char linea[64];
  std::string tabla = "xref\n";
  // A table entry must be exactly 20 bytes: 10 digits of offset, a space, 5 of generation, a
  // space, the letter and a two-byte line end. The line before it names the first object and how
  // many follow, here one.
  std::snprintf(linea, sizeof linea, "%u 1\n%010zu 00000 n\r\n", pagina->numero, base);
  tabla += linea;
  std::snprintf(linea, sizeof linea, "90 1\n%010zu 00000 n\r\n", contenido);
  tabla += linea;
  if (con_dss) {
    std::snprintf(linea, sizeof linea, "91 1\n%010zu 00000 n\r\n", dss);
    tabla += linea;
  }
  // The table is written right after the objects, so it starts where they end; startxref must give
  // this position.
  const std::size_t xref = base + update.size();
  s += update + tabla + "trailer\n<< /Size 92 /Root " + raiz + " /Prev " + previa + " >>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return bytes(s);
}

TEST_F(VerificarFirmas, AttacksOnASignedFileAreNeverIntactWithNothingAfter) {
  const Bytes firmado = firmar(kiv_pdf_core::pruebas::pdf_simple(1));
  const Leido l = leer(firmado);
  ASSERT_EQ(l.firmas.size(), 1u);
  const types::FirmaPdf original = l.firmas[0];
  const std::span<const std::uint8_t> doc = l.bytes;

  // A well-formed signature taken from another document, so the case that uses it fails on the
  // content and not on the reading. The contents are copied out before the temporary result of
  // leer goes away.
  const kiv_pdf_core::BytesCompartidos otra_firma =
      leer(firmar(kiv_pdf_core::pruebas::pdf_simple(3))).firmas.at(0).contents;

  // Each case alters only the description of the signature given to the verifier; the file's bytes
  // stay the same.
  struct Caso {
    const char* nombre;
    std::function<void(types::FirmaPdf&)> cambiar;
    Integridad esperada;
  };
  const std::uint64_t largo = doc.size();
  // Ilegible is expected when the check cannot be carried out, for a container or a range that
  // makes no sense, and Alterada when it can but the bytes do not match. The overflowing case
  // matters because c + UINT64_MAX wraps round to c - 1, which lies inside the file, so a bare
  // comparison of the sum with the file size would let it through.
  const Caso casos[] = {
      {"empty contents", [](types::FirmaPdf& f) { f.contents = {}; }, Integridad::Ilegible},
      {"zeros", [](types::FirmaPdf& f) { f.contents = kiv_pdf_core::BytesCompartidos(Bytes(f.contents.size(), 0)); },
       Integridad::Ilegible},
      {"not a CMS",
       [](types::FirmaPdf& f) {
         f.contents = kiv_pdf_core::BytesCompartidos(Bytes{0x04, 0x02, 0x01, 0x02});
       },
       Integridad::Ilegible},
      {"a CMS of other content", [&](types::FirmaPdf& f) { f.contents = otra_firma; }, Integridad::Alterada},
      {"no byte range", [](types::FirmaPdf& f) { f.byte_range.clear(); }, Integridad::Ilegible},
      {"three numbers", [](types::FirmaPdf& f) { f.byte_range.pop_back(); }, Integridad::Ilegible},
      {"past the end", [&](types::FirmaPdf& f) { f.byte_range[3] = largo; }, Integridad::Ilegible},
      {"starting at 5", [](types::FirmaPdf& f) { f.byte_range[0] = 5; }, Integridad::Ilegible},
      {"b past c", [](types::FirmaPdf& f) { f.byte_range[1] = f.byte_range[2] + 1; }, Integridad::Ilegible},
      {"overflowing", [](types::FirmaPdf& f) { f.byte_range[3] = UINT64_MAX; }, Integridad::Ilegible},
      {"[0 0 0 0]",
       [](types::FirmaPdf& f) {
         // Four numbers in order and within the file, but covering no bytes: the range can be
         // read, and it is the digest that does not match.
         f.byte_range = {0, 0, 0, 0};
       },
       Integridad::Alterada},
      {"sha1 sub-filter", [](types::FirmaPdf& f) { f.sub_filter = "adbe.pkcs7.sha1"; }, Integridad::Ilegible},
  };
  for (const Caso& c : casos) {
    // Starts again from the untouched signature, so the changes of one case do not reach the next.
    types::FirmaPdf f = original;
    c.cambiar(f);
    const std::vector<types::FirmaPdf> lista{f};
    const auto v = verificar_documento(doc, lista, l.dss);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].integridad, c.esperada) << c.nombre;
    EXPECT_EQ(v[0].nivel, std::nullopt) << c.nombre;
    EXPECT_EQ(v[0].campo, original.campo) << c.nombre;
    // What the dictionary declares is not shown beside a signature that could not be checked.
    EXPECT_EQ(v[0].hora_declarada.has_value(), c.esperada != Integridad::Ilegible && original.m.has_value())
        << c.nombre;
    if (c.esperada == Integridad::Ilegible && f.byte_range.size() != 4) EXPECT_FALSE(v[0].cubre_todo) << c.nombre;
  }

  // A byte changed inside the first signed slice, in a place no reader minds (the header comment).
  Bytes tocado = firmado;
  // Flipping one bit changes the byte whatever its value, and keeps the length, so the byte range
  // and the offsets in the tables still hold.
  tocado[10] ^= 0x01;
  const auto alterada = verificar(tocado);
  ASSERT_EQ(alterada.size(), 1u);
  EXPECT_EQ(alterada[0].integridad, Integridad::Alterada);

  // The signature stays intact in both rounds, so the change shows only in the counts. An object
  // that merely calls itself a store must not turn the page change into validation data: the
  // result is 1 other change and 0 validation, with or without it.
  for (bool con_dss : {false, true}) {
    const Bytes cambiado = con_pagina_cambiada(firmado, con_dss);
    const auto v = verificar(cambiado);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].integridad, Integridad::Intacta) << "the signed bytes themselves are untouched";
    EXPECT_EQ(v[0].otros_cambios_despues, 1u) << con_dss;
    EXPECT_EQ(v[0].validacion_despues, 0u) << con_dss;
  }
}

std::string r(int n) { return std::to_string(n) + " 0 R"; }

// What a signed file is made of, for an update that adds fields to it.
struct Partes {
  // The trailer's /Size, which is also the first free object number, then the object numbers of
  // the catalog and of the page tree.
  int tamano = 0, raiz = 0, arbol = 0;
  std::vector<int> paginas, campos;                       // the page objects, the entries of the form's "Fields"
  // These two run in step with the list of pages: index i is the same page in all three.
  std::vector<std::string> sin_anotaciones, anotaciones;  // each page's text without "Annots", its entries
  // Fields without a value are left out, so an index here is not an index into the list of fields.
  std::vector<int> firmas;                                // the signature dictionaries, in field order
};

Partes partes_de(const Bytes& b) {
  // Works on a parsed copy in memory, so removing entries further down does not touch the bytes
  // passed in.
  auto doc = kiv_pdf_core::mupdf::abrir_pdf(b).value();
  fz_context* c = kiv_pdf_core::mupdf::contexto();
  pdf_obj* trailer = pdf_trailer(c, doc.get());
  pdf_obj* raiz = pdf_dict_get(c, trailer, PDF_NAME(Root));
  Partes p{pdf_to_int(c, pdf_dict_get(c, trailer, PDF_NAME(Size))), pdf_to_num(c, raiz),
           pdf_to_num(c, pdf_dict_get(c, raiz, PDF_NAME(Pages)))};
  for (int i = 0; i < pdf_count_pages(c, doc.get()); ++i) {
    pdf_obj* pagina = pdf_lookup_page_obj(c, doc.get(), i);
    p.paginas.push_back(pdf_to_num(c, pagina));
    std::string entradas;
    // Read before the entry is deleted. A page without annotations gives length 0 and so an empty
    // string. Entries are expected to be references, as only their object number is kept.
    pdf_obj* annots = pdf_dict_get(c, pagina, PDF_NAME(Annots));
    for (int j = 0; j < pdf_array_len(c, annots); ++j) entradas += r(pdf_to_num(c, pdf_array_get(c, annots, j))) + " ";
    p.anotaciones.push_back(entradas);
    // Removed before printing, so that the page's text can later get a new "Annots" without
    // holding the key twice.
    pdf_dict_del(c, pagina, PDF_NAME(Annots));
    std::size_t largo = 0;
    // Resolving the reference prints the dictionary itself instead of "5 0 R". With no buffer
    // given, MuPDF allocates the text, which has to be released with fz_free once copied.
    char* texto = pdf_sprint_obj(c, nullptr, 0, &largo, pdf_resolve_indirect(c, pagina), 0, 1);
    p.sin_anotaciones.emplace_back(texto, largo);
    fz_free(c, texto);
  }
  pdf_obj* campos = pdf_dict_getp(c, raiz, "AcroForm/Fields");
  for (int i = 0; i < pdf_array_len(c, campos); ++i) {
    pdf_obj* campo = pdf_array_get(c, campos, i);
    p.campos.push_back(pdf_to_num(c, campo));
    // A field with a value is taken to be signed, which holds for a base whose form has only
    // signature fields.
    if (pdf_obj* v = pdf_dict_get(c, campo, PDF_NAME(V))) p.firmas.push_back(pdf_to_num(c, v));
  }
  return p;
}

// `base` followed by an update writing `objetos` (number, text), one table entry each.
Bytes actualizado(const Bytes& base, const std::vector<std::pair<int, std::string>>& objetos, int tamano) {
  std::string t(base.begin(), base.end());
  // "startxref" has 9 letters, and 10 also skips one line-end character. stoul passes over further
  // white space and stops at the first character after the number.
  const std::string previo = std::to_string(std::stoul(t.substr(t.rfind("startxref") + 10)));
  std::string xref = "xref\n";
  for (const auto& [numero, cuerpo] : objetos) {
    char entrada[40];
    // The entry is made before the object is appended, while the size of the text is still the
    // object's offset.
    std::snprintf(entrada, sizeof entrada, "%d 1\n%010zu 00000 n\r\n", numero, t.size());
    xref += entrada;
    t += std::to_string(numero) + " 0 obj\n" + cuerpo + "\nendobj\n";
  }
  const std::size_t inicio = t.size();
  // The catalog keeps its number even when the update writes it again, so the number read from the
  // base is valid for the new trailer.
  t += xref + "trailer\n<< /Size " + std::to_string(tamano) + " /Root " + std::to_string(partes_de(base).raiz) +
       " 0 R /Prev " + previo + " >>\nstartxref\n" + std::to_string(inicio) + "\n%%EOF\n";
  return Bytes(t.begin(), t.end());
}

// Many fields over the signatures of a file: each a widget holding signature `firma` (an index of
// the file's signatures; none: an unsigned field) on page `pagina`, named in that page's
// "Annots" and, with `con_p`, by its own "P"; or a text field. The new fields follow the old
// ones in the form.
struct CampoNuevo {
  std::optional<std::size_t> firma;
  std::size_t pagina = 0;
  bool con_p = false;
  bool visible = false;
  // Wins over the signature: a text field ignores the chosen signature and is not listed as
  // signed.
  bool texto = false;
};

using Listado = std::vector<std::pair<std::string, std::optional<std::uint32_t>>>;  // field, page

Bytes con_campos(const Bytes& base, const std::vector<CampoNuevo>& nuevos, Listado& listado) {
  const Partes p = partes_de(base);
  // New objects are numbered from the base's /Size. If that is 20, 60 fields take 20 to 79, the
  // form takes 80, and the new /Size is 81.
  int siguiente = p.tamano;
  std::vector<std::pair<int, std::string>> objetos;
  std::vector<std::string> anotaciones = p.anotaciones;
  std::string lista;
  // The old fields go first, matching the caller's list, which already holds the base's signed
  // fields when this function adds the new ones.
  for (int c : p.campos) lista += r(c) + " ";
  for (std::size_t i = 0; i < nuevos.size(); ++i) {
    const CampoNuevo& n = nuevos[i];
    const int numero = siguiente++;
    const std::string nombre = "c" + std::to_string(i);
    std::string cuerpo = "<< /Type /Annot /Subtype /Widget /T (" + nombre + ") /Rect " +
                         (n.visible ? "[20 20 120 60]" : "[0 0 0 0]") + " /F 4";
    // Signed fields point at an existing signature dictionary, so many fields can share one; an
    // unsigned one simply has no value.
    if (n.texto) cuerpo += " /FT /Tx /V (texto)";
    else cuerpo += " /FT /Sig" + (n.firma ? " /V " + r(p.firmas.at(*n.firma)) : std::string());
    if (n.con_p) cuerpo += " /P " + r(p.paginas.at(n.pagina));
    objetos.emplace_back(numero, cuerpo + " >>");
    anotaciones.at(n.pagina) += r(numero) + " ";
    lista += r(numero) + " ";
    // Only signed fields are expected in the engine's list; unsigned and text fields exist in the
    // form but are left out here.
    if (n.firma && !n.texto) listado.emplace_back(nombre, static_cast<std::uint32_t>(n.pagina));
  }
  // The last ">>" closes the page's dictionary. The text is cut there, the old and new annotations
  // are added, and the dictionary is closed again.
  for (std::size_t i = 0; i < p.paginas.size(); ++i)
    objetos.emplace_back(p.paginas[i], p.sin_anotaciones[i].substr(0, p.sin_anotaciones[i].rfind(">>")) + " /Annots [" +
                                           anotaciones[i] + "] >>");
  const int formulario = siguiente++;
  objetos.emplace_back(formulario, "<< /Fields [" + lista + "] /SigFlags 3 >>");
  // The catalog is written anew with just the pages and the form; whatever else it held in the
  // base is not carried over.
  objetos.emplace_back(p.raiz, "<< /Type /Catalog /Pages " + r(p.arbol) + " /AcroForm " + r(formulario) + " >>");
  return actualizado(base, objetos, siguiente);
}

// The report of a document whose fields share signatures is the report of each field checked on
// its own, field for field, in the form's order; pdfsig finds the same signed fields valid.
TEST_F(VerificarFirmas, FieldsSharingSignaturesGetEachTheReportOfTheirOwnSignature) {
  const Bytes uno = firmar(kiv_pdf_core::pruebas::pdf_simple(3));
  const Bytes dos = firmar(uno);
  ASSERT_FALSE(dos.empty());
  const auto campos = [](std::size_t n, std::size_t firmas, bool sin_firmar, bool de_texto) {
    std::vector<CampoNuevo> c;
    for (std::size_t i = 0; i < n; ++i) {
      // The remainders mix the traits without any randomness. With two signatures, field 5 gets
      // signature 1, page 2, its own "P" and a visible box; in the mixed case it then loses the
      // signature because 5 is a multiple of 5.
      CampoNuevo campo{.firma = i % firmas, .pagina = i % 3, .con_p = i % 4 == 1, .visible = i % 3 == 2};
      if (sin_firmar && i % 5 == 0) campo.firma.reset();
      if (de_texto && i % 7 == 3) campo.texto = true;
      c.push_back(campo);
    }
    return c;
  };
  struct Caso {
    const char* nombre;
    const Bytes& base;
    std::vector<CampoNuevo> nuevos;
    bool firmado_despues;  // signed once more after the fields
  };
  // The lists come to 61, 62, 43 and 50 signatures. In the mixed case 12 of the 60 new fields are
  // unsigned and 9 are text, with fields 10 and 45 being both, which leaves 41 besides the 2 of
  // the base.
  const Caso casos[] = {
      {"fields sharing one signature", uno, campos(60, 1, false, false), false},
      {"fields over two signatures, in turn", dos, campos(60, 2, false, false), false},
      {"signed, unsigned and text fields mixed", dos, campos(60, 2, true, true), false},
      {"a signature added after many fields", uno, campos(60, 1, true, false), true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Listado esperado;
    for (const auto& f : leer(c.base).firmas) esperado.emplace_back(f.campo, f.pagina);
    Bytes pdf = con_campos(c.base, c.nuevos, esperado);
    if (c.firmado_despues) {
      pdf = firmar(pdf);
      ASSERT_FALSE(pdf.empty());
    }
    const Leido l = leer(pdf);
    Listado listado;
    for (const auto& f : l.firmas) listado.emplace_back(f.campo, f.pagina);
    // The signer chooses the new field's name, so it is taken from the list itself; what is tested
    // is that the field comes last and sits on page 0.
    if (c.firmado_despues) esperado.emplace_back(listado.back().first, 0);
    EXPECT_EQ(listado, esperado);

    const auto informe = verificar_documento(l.bytes, l.firmas, l.dss);
    ASSERT_EQ(informe.size(), l.firmas.size());
    // A check of one signature cannot see the others, so it is given the range ends of the whole
    // list to tell later signatures from other changes.
    const auto fines = fines_de_rango(l.firmas);
    for (std::size_t i = 0; i < l.firmas.size(); ++i) {
      const auto solo = verificar_firma(l.bytes, l.firmas[i], fines, l.dss);
      // Comparing the JSON compares everything the report writes out at once, so a name or a
      // result carried over from another field with the same signature would show.
      EXPECT_EQ(kiv_pdf_core::json::a_texto(informe[i]), kiv_pdf_core::json::a_texto(solo)) << l.firmas[i].campo;
      EXPECT_EQ(informe[i].integridad, Integridad::Intacta) << l.firmas[i].campo;
    }

    // pdfsig lists the unsigned signature fields too, without ranges.
    auto vistas = kiv_pdf_core::pruebas::pdfsig(guardar(pdf));
    // Once these are gone, both lists hold the same fields in the same order and can be compared
    // by index.
    std::erase_if(vistas, [](const auto& v) { return v.rangos.empty(); });
    ASSERT_EQ(vistas.size(), informe.size());
    for (std::size_t i = 0; i < vistas.size(); ++i) {
      EXPECT_EQ(vistas[i].campo, informe[i].campo);
      EXPECT_TRUE(vistas[i].valida) << vistas[i].campo;
    }
  }
}

TEST(FechaPdf, TheForms) {
  // "D:" may be missing, and so may the time, which becomes midnight, but a year alone is refused.
  // A date without a zone gets none. Zone minutes may be left out, so -05 gives -05:00, while a
  // single digit as in +5 counts as +00:00. Digits and letters after the seconds are dropped, and
  // white space at both ends, the wide U+3000 included, is ignored.
  const std::pair<std::string_view, std::optional<std::string_view>> casos[] = {
      {"D:20240131235959+01'00'", "2024-01-31T23:59:59+01:00"},
      {"D:20240131235959Z", "2024-01-31T23:59:59Z"},
      {"D:20240131", "2024-01-31T00:00:00"},
      {"D:202401312359-05", "2024-01-31T23:59:00-05:00"},
      {"D:2024", std::nullopt},
      {"\u3000 D:20240131235959-0330 \t", "2024-01-31T23:59:59-03:30"},
      {"20240131120000+5", "2024-01-31T12:00:00+00:00"},
      {"D:20240131120000123X", "2024-01-31T12:00:00"},
      {"", std::nullopt},
  };
  for (const auto& [entrada, salida] : casos)
    EXPECT_EQ(fecha_pdf(entrada), salida ? std::optional<std::string>(*salida) : std::nullopt) << entrada;
}

TEST(VerificarDocumento, NoSignaturesGiveNothingAndRangeEndsSkipOddRanges) {
  const Bytes doc{1, 2, 3};
  EXPECT_TRUE(verificar_documento(doc, {}, {}).empty());
  // A range ends at its third number plus its fourth: 2 + 3 = 5 and 20 + 30 = 50. The range with
  // three numbers and the one whose sum overflows add no entry, so the result may be shorter than
  // the list of signatures.
  std::vector<types::FirmaPdf> firmas(4);
  firmas[0].byte_range = {0, 1, 2, 3};
  firmas[1].byte_range = {0, 1, 2};
  firmas[2].byte_range = {0, 1, 2, UINT64_MAX};
  firmas[3].byte_range = {0, 10, 20, 30};
  EXPECT_EQ(fines_de_rango(firmas), (std::vector<std::uint64_t>{5, 50}));
}

}  // namespace
}  // namespace kiv_pdf_firma::verificacion::verificar
