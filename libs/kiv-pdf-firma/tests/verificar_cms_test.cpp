// The CMS below a document's signature judged as strictly as the document: files signed for real in
// the test (by the signing path or the openssl tool) and then shaped the way another writer or an
// attacker would. Whatever the shape, no report may call a signature intact, or give it a time or
// a level, on evidence that does not hold.

#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "kiv_pdf_core/engine.hpp"
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/sello.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/cms_openssl.hpp"
#include "fixtures/firma_real.hpp"
#include "fixtures/herramientas.hpp"
#include "fixtures/pdf_builder.hpp"
#include "pki.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_pdf_firma::verificacion::verificar {
namespace {

namespace et = der::etiqueta;
using Bytes = std::vector<std::uint8_t>;
using kiv_pdf_core::pruebas::CarpetaTemporal;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::leer;

constexpr const char* kRango = "[0 0000000000 0000000000 0000000000]";
constexpr std::size_t kDigitos = 2 * 8192;

std::string r(int n) { return std::to_string(n) + " 0 R"; }

Bytes sha(der::oids::Oid algoritmo, der::Vista datos) {
  const der::Vista uno[] = {datos};
  return der::verificar::resumen(algoritmo, uno).value();
}

// What a signature dictionary declares besides its contents and range.
struct Declarado {
  std::string sub_filter = "ETSI.CAdES.detached";
  bool sello_documento = false;
  std::string otras;  // raw entries: "/Name (…) /M (…)"
};

// A one-page document whose one signature field still holds an open placeholder.
Bytes sin_firmar(const Declarado& d) {
  kiv_pdf_core::pruebas::ObjetosPdf o;
  const int catalogo = o.reservar(), arbol = o.reservar(), pagina = o.reservar(), widget = o.reservar();
  const int firma = o.agregar(std::string("<< /Type ") + (d.sello_documento ? "/DocTimeStamp" : "/Sig") +
                              " /Filter /Adobe.PPKLite /SubFilter /" + d.sub_filter + " /ByteRange " + kRango +
                              " /Contents <" + std::string(kDigitos, '0') + "> " + d.otras + " >>");
  o.definir(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /V " + r(firma) + " /Rect [0 0 0 0] /P " +
                        r(pagina) + " /F 132 >>");
  o.definir(pagina, "<< /Type /Page /Parent " + r(arbol) + " /MediaBox [0 0 300 300] /Annots [" + r(widget) + "] >>");
  o.definir(arbol, "<< /Type /Pages /Kids [" + r(pagina) + "] /Count 1 >>");
  o.definir(catalogo,
            "<< /Type /Catalog /Pages " + r(arbol) + " /AcroForm << /Fields [" + r(widget) + "] /SigFlags 3 >> >>");
  return o.escribir("/Root " + r(catalogo));
}

std::unique_ptr<Firmante> firmante(pruebas::Clase clase = pruebas::Clase::P256) {
  auto f = firmantes::p12::abrir_p12(leer(pruebas::pki().p12(clase)), pruebas::contrasena());
  EXPECT_TRUE(f) << f.error().mensaje();
  return f ? std::move(*f) : nullptr;
}

// The signed data of the signing path over `cubierto`, before it is encoded.
cms::cades::SignedData datos_de(Firmante& quien, const Bytes& cubierto) {
  const Bytes huella = sha(der::oids::kSha256, cubierto);
  auto datos = cms::cades::atributos_firmados(quien, std::span<const std::uint8_t, 32>(huella.data(), 32));
  EXPECT_TRUE(datos) << datos.error().mensaje();
  return datos ? std::move(*datos) : cms::cades::SignedData{};
}

// Signs `atributos` again as the signed attributes of `datos`.
void firmar_atributos(Firmante& quien, cms::cades::SignedData& datos, const std::vector<Bytes>& atributos) {
  der::Conjunto conjunto;
  for (const Bytes& a : atributos) ASSERT_TRUE(conjunto.insertar(a));
  const Bytes huella = sha(der::oids::kSha256, cms::cades::atributos_der(conjunto));
  auto firma = quien.firmar(std::span<const std::uint8_t, 32>(huella.data(), 32));
  ASSERT_TRUE(firma) << firma.error().mensaje();
  datos.firmante.atributos_firmados = std::move(conjunto);
  datos.firmante.firma = std::move(*firma);
}

// Puts `certificado` in the place of the signer's own: the only certificate, named by the signer
// identifier; the signed attributes and the signature value stay.
void cambiar_certificado(cms::cades::SignedData& datos, const Bytes& certificado) {
  auto leido = der::certificado::leer(certificado);
  ASSERT_TRUE(leido);
  datos.certificados = der::Conjunto{};
  ASSERT_TRUE(datos.certificados.insertar(certificado));
  datos.firmante.emisor = der::codificar(*leido->emisor);
  datos.firmante.serie = der::codificar(*leido->serie);
}

Bytes codificado(const cms::cades::SignedData& datos) { return cms::cades::codificar_cms(datos).value(); }

struct VerificarCms : ::testing::Test {
  CarpetaTemporal tmp;
  kiv_pdf_core::engine::Engine motor;
  int archivos = 0;

  std::filesystem::path guardar(const Bytes& b) { return tmp.archivo("c" + std::to_string(++archivos) + ".pdf", b); }

  // The document of `d` with what `hacer` makes of the covered bytes written into its placeholder.
  Bytes firmado(const Declarado& d, const std::function<Bytes(const Bytes&)>& hacer) {
    Bytes b = sin_firmar(d);
    kiv_pdf_core::pruebas::sellar_firma(b, kRango, kDigitos, hacer);
    return b;
  }

  std::vector<VerificacionFirma> verificar(const Bytes& pdf) {
    auto abierto = motor.abrir_documento(guardar(pdf));
    EXPECT_TRUE(abierto) << abierto.error().mensaje();
    if (!abierto) return {};
    const auto firmas = motor.listar_firmas(abierto->id).value();
    const auto bytes = motor.bytes_documento(abierto->id).value();
    const auto dss = motor.resumen_dss(abierto->id).value();
    motor.cerrar_documento(abierto->id);
    return verificar_documento(bytes, firmas, dss);
  }

  VerificacionFirma una(const Bytes& pdf) {
    auto v = verificar(pdf);
    EXPECT_EQ(v.size(), 1u);
    return v.empty() ? VerificacionFirma{} : v[0];
  }

  bool pdfsig_valida(const Bytes& pdf) {
    const auto vistas = kiv_pdf_core::pruebas::pdfsig(guardar(pdf));
    return vistas.size() == 1 && vistas[0].valida;
  }

  // A certificate issued by the test PKI's sub-CA for the key `clave` (a file of that PKI) under
  // `sujeto`, in DER.
  Bytes emitir(const std::string& clave, const std::string& sujeto, const std::string& nombre) {
    const auto csr = tmp / (nombre + ".csr"), der = tmp / (nombre + ".der");
    pruebas::pki().orden("req -new -key " + clave + " -utf8 -subj " + comillas(sujeto) + " -out " + comillas(csr));
    pruebas::pki().orden("x509 -req -in " + comillas(csr) +
                         " -CA sub.pem -CAkey sub.key -set_serial 0x4242 -days 30 "
                         "-extfile ee.ext -outform DER -out " +
                         comillas(der));
    return leer(der);
  }
};

// The old ESS signing-certificate attribute (v1: a SHA-1 of the whole certificate, then its issuer
// and serial) binds the certificate as v2 does: another certificate for the same key, put in its
// place with the signer identifier, leaves the signature value valid but is not the signer's.
TEST_F(VerificarCms, TheSigningCertificateIsBoundByEitherAttribute) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const Bytes propio(quien->certificado().begin(), quien->certificado().end());
  const Bytes otro = emitir("p256.key", "/CN=Ana Firmante, apoderada de Banco Sur SA", "apoderada");
  auto leido = der::certificado::leer(propio);
  ASSERT_TRUE(leido);
  // SigningCertificate { certs { ESSCertID { certHash, issuerSerial } } } over `huella_de`, naming `serie`.
  const auto v1 = [&](const Bytes& huella_de, der::Vista serie) {
    const Bytes nombres = der::secuencia({der::tlv(et::contexto(4), der::codificar(*leido->emisor))});
    const Bytes id = der::secuencia(
        {der::octetos(sha(der::oids::kSha1, huella_de)), der::secuencia({nombres, der::tlv(et::kEntero, serie)})});
    return cms::cades::atributo(der::oids::kSigningCertificate, der::secuencia({der::secuencia({id})}));
  };
  const Bytes otra_serie{0x7F, 0x01};
  struct Caso {
    const char* nombre;
    bool con_v1;  // the attribute of the signing path (v2) replaced by v1
    std::optional<Bytes> v1_sobre;
    der::Vista serie;
    bool cambiado;  // the certificate swapped after signing
    Integridad esperada;
  } casos[] = {
      {"v1, the signer's own certificate", true, propio, leido->serie->contenido, false, Integridad::Intacta},
      {"v1, the certificate swapped for another of the same key", true, propio, leido->serie->contenido, true,
       Integridad::Alterada},
      {"v1 naming the right digest but another serial", true, propio, otra_serie, false, Integridad::Alterada},
      {"v1 naming the other certificate", true, otro, leido->serie->contenido, false, Integridad::Alterada},
      {"v2, the certificate swapped", false, std::nullopt, {}, true, Integridad::Alterada},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const Bytes pdf = firmado({}, [&](const Bytes& cubierto) {
      cms::cades::SignedData datos = datos_de(*quien, cubierto);
      if (caso.con_v1) {
        const std::vector<Bytes> atributos = {
            cms::cades::atributo(der::oids::kContentType, der::oid(der::oids::kData)),
            cms::cades::atributo(der::oids::kMessageDigest, der::octetos(sha(der::oids::kSha256, cubierto))),
            v1(*caso.v1_sobre, caso.serie)};
        firmar_atributos(*quien, datos, atributos);
      }
      if (caso.cambiado) cambiar_certificado(datos, otro);
      return codificado(datos);
    });
    const VerificacionFirma v = una(pdf);
    EXPECT_EQ(v.integridad, caso.esperada);
    if (caso.esperada == Integridad::Intacta) {
      EXPECT_EQ(v.nivel, std::optional<std::string>("B-B"));
      EXPECT_FALSE(v.motivo);
      EXPECT_TRUE(pdfsig_valida(pdf));
    } else {
      EXPECT_FALSE(v.nivel);
      EXPECT_EQ(v.motivo, std::optional<std::string>("el certificado del firmante no es el que nombra su atributo de "
                                                     "certificado firmante"));
    }
  }
}

// A time-stamp token dated 2020-01-01 over the SHA-256 of `sellado`, signed by `firmante` (the
// base name of a certificate and key of the services PKI, or a path without extension) the way a
// TSA signs one: the TSTInfo encapsulated, by openssl cms.
Bytes token(const CarpetaTemporal& tmp, const std::filesystem::path& firmante, der::Vista sellado) {
  const Bytes alg = der::secuencia({der::oid(der::oids::kSha256), der::nulo()});
  const std::string hora = "20200101000000Z";
  const Bytes politica = {0x2A, 0x03, 0x04};
  const Bytes tst = der::secuencia({der::entero(1), der::oid(politica),
                                    der::secuencia({alg, der::octetos(sha(der::oids::kSha256, sellado))}),
                                    der::entero(7), der::tlv(et::kGeneralizada, Bytes(hora.begin(), hora.end()))});
  tmp.archivo("tst.der", tst);
  const auto o = correr(
      "openssl cms -sign -nodetach -binary -nosmimecap -md sha256 -econtent_type 1.2.840.113549.1.9.16.1.4 "
      "-in " +
      comillas(tmp / "tst.der") + " -signer " + comillas(firmante.string() + ".pem") + " -inkey " +
      comillas(firmante.string() + ".key") + " -outform DER -out " + comillas(tmp / "token.der"));
  EXPECT_EQ(o.estado, 0) << o.salida;
  return leer(tmp / "token.der");
}

// A time stamp counts only when a time-stamping authority signed it: a critical extended key
// usage of time stamping and nothing else. The signer's own certificate, a certificate without
// that usage or with it not critical make neither a signature time stamp (no time, no B-T) nor an
// intact document time stamp.
TEST_F(VerificarCms, TimeStampsCountOnlyFromATimeStampingAuthority) {
  auto quien = firmante();
  ASSERT_TRUE(quien);
  const auto& servicios = pruebas::pki_servicios();
  pruebas::pki().orden("req -x509 -key p256.key -subj /CN=Sello -days 30 -addext extendedKeyUsage=timeStamping -out " +
                       comillas(tmp / "no-critica.pem"));
  ASSERT_NO_THROW(std::filesystem::copy_file(pruebas::pki() / "p256.key", tmp / "no-critica.key"));
  struct Caso {
    const char* nombre;
    std::filesystem::path firmante;
    bool autoridad;
  } casos[] = {
      {"the authority", servicios / "tsa", true},
      {"the signer's own certificate", pruebas::pki() / "p256", false},
      {"a certificate without time-stamping usage", servicios / "tsa-sin-eku", false},
      {"time-stamping usage not critical", tmp / "no-critica", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const Bytes firma = firmado({}, [&](const Bytes& cubierto) {
      cms::cades::SignedData datos = datos_de(*quien, cubierto);
      EXPECT_TRUE(cms::sello::agregar_sello(datos, token(tmp, caso.firmante, datos.firmante.firma)));
      return codificado(datos);
    });
    const VerificacionFirma v = una(firma);
    EXPECT_EQ(v.integridad, Integridad::Intacta);
    EXPECT_EQ(v.sello_valido, std::optional<bool>(caso.autoridad));
    EXPECT_EQ(v.hora_sello, caso.autoridad ? std::optional<std::string>("2020-01-01T00:00:00Z") : std::nullopt);
    EXPECT_EQ(v.nivel, std::optional<std::string>(caso.autoridad ? "B-T" : "B-B"));

    const Bytes sello = firmado({.sub_filter = "ETSI.RFC3161", .sello_documento = true},
                                [&](const Bytes& cubierto) { return token(tmp, caso.firmante, cubierto); });
    const VerificacionFirma d = una(sello);
    EXPECT_TRUE(d.sello_documento);
    EXPECT_EQ(d.integridad, caso.autoridad ? Integridad::Intacta : Integridad::Ilegible);
    EXPECT_EQ(d.hora_sello, caso.autoridad ? std::optional<std::string>("2020-01-01T00:00:00Z") : std::nullopt);
    EXPECT_EQ(d.motivo, caso.autoridad ? std::nullopt
                                       : std::optional<std::string>("el sello de tiempo no es válido: el certificado "
                                                                    "de la TSA no es de sellado de tiempo"));
  }
}

// openssl cms -sign over `cubierto` with `opciones`, by the certificate and key `firmante` (.pem and
// .key), in the form `-outform DER` writes.
Bytes openssl_cms(const CarpetaTemporal& tmp, const std::string& opciones, const std::filesystem::path& firmante,
                  const Bytes& cubierto) {
  tmp.archivo("cubierto.bin", cubierto);
  const auto o = correr("openssl cms -sign -binary -nosmimecap " + opciones + " -in " + comillas(tmp / "cubierto.bin") +
                        " -signer " + comillas(firmante.string() + ".pem") + " -inkey " +
                        comillas(firmante.string() + ".key") + " -outform DER -out " + comillas(tmp / "cms.der"));
  EXPECT_EQ(o.estado, 0) << o.salida;
  return leer(tmp / "cms.der");
}

// SHA-1 has practical collisions and MD5 worse; an RSA key under 2048 bits is within reach: a
// signature that rests on any of them could not be checked, whatever its value says, and names why.
TEST_F(VerificarCms, WeakAlgorithmsAndShortKeysCouldNotBeChecked) {
  const auto rsa = pruebas::pki() / "rsa2048";
  pruebas::pki().orden("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + comillas(tmp / "rsa1024.key"));
  const Bytes corta = emitir(comillas(tmp / "rsa1024.key"), "/CN=Clave corta", "rsa1024");
  pruebas::pki().orden("x509 -inform DER -in " + comillas(tmp / "rsa1024.der") + " -out " +
                       comillas(tmp / "rsa1024.pem"));
  ASSERT_FALSE(corta.empty());
  auto quien = firmante(pruebas::Clase::Rsa2048);
  ASSERT_TRUE(quien);
  struct Caso {
    const char* nombre;
    std::function<Bytes(const Bytes&)> hacer;
    std::optional<std::string> motivo;  // none: intact
  } casos[] = {
      {"SHA-256 and a 2048-bit key", [&](const Bytes& c) { return openssl_cms(tmp, "-md sha256 -cades", rsa, c); },
       std::nullopt},
      {"a SHA-1 digest", [&](const Bytes& c) { return openssl_cms(tmp, "-md sha1 -cades", rsa, c); },
       "algoritmo débil: resumen SHA-1"},
      {"an MD5 digest", [&](const Bytes& c) { return openssl_cms(tmp, "-md md5", rsa, c); },
       "algoritmo débil: resumen MD5"},
      {"sha1WithRSA over a SHA-256 digest",
       [&](const Bytes& c) {
         cms::cades::SignedData datos = datos_de(*quien, c);
         datos.firmante.alg_firma = der::secuencia({der::oid(der::oids::kSha1ConRsa), der::nulo()});
         return codificado(datos);
       },
       "algoritmo débil: firma sha1WithRSAEncryption"},
      {"a 1024-bit RSA key", [&](const Bytes& c) { return openssl_cms(tmp, "-md sha256 -cades", tmp / "rsa1024", c); },
       "clave RSA débil: 1024 bits, menos de 2048"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const VerificacionFirma v = una(firmado({}, caso.hacer));
    EXPECT_EQ(v.integridad, caso.motivo ? Integridad::Ilegible : Integridad::Intacta);
    EXPECT_EQ(v.motivo, caso.motivo);
    if (caso.motivo) EXPECT_FALSE(v.nivel);
    EXPECT_TRUE(v.firmante) << "the signer is still shown";
  }
}

// A detached signature signs the file's bytes; one that also encapsulates content (whose digest is
// the file's) is not intact under either detached form.
TEST_F(VerificarCms, ADetachedSignatureCarryingContentOfItsOwnIsNotIntact) {
  const auto p256 = pruebas::pki() / "p256";
  for (const char* sub_filter : {"ETSI.CAdES.detached", "adbe.pkcs7.detached"}) {
    SCOPED_TRACE(sub_filter);
    const VerificacionFirma separada = una(firmado(
        {.sub_filter = sub_filter}, [&](const Bytes& c) { return openssl_cms(tmp, "-md sha256 -cades", p256, c); }));
    EXPECT_EQ(separada.integridad, Integridad::Intacta);
    const VerificacionFirma con_contenido = una(firmado({.sub_filter = sub_filter}, [&](const Bytes& c) {
      return openssl_cms(tmp, "-md sha256 -cades -nodetach", p256, c);
    }));
    EXPECT_EQ(con_contenido.integridad, Integridad::Alterada);
    EXPECT_EQ(con_contenido.motivo, std::optional<std::string>("la firma separada encierra un contenido propio"));
    EXPECT_FALSE(con_contenido.nivel);
  }
}

// The streaming CMS of openssl (`-stream`, which always encapsulates its content) made detached, as
// streaming signers of PDFs write it: the eContent [0] of indefinite length, with its constructed
// OCTET STRING of chunks, taken out of the encapsulated content info.
Bytes separada(Bytes ber) {
  const Bytes inicio = {0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                        0x0D, 0x01, 0x07, 0x01, 0xA0, 0x80, 0x24, 0x80};
  const auto donde = std::ranges::search(ber, inicio);
  EXPECT_FALSE(donde.empty());
  if (donde.empty()) return ber;
  const std::size_t econtent = static_cast<std::size_t>(donde.begin() - ber.begin()) + 13;
  std::size_t p = econtent + 4;
  while (ber.at(p) == 0x04) {
    std::size_t largo = ber.at(p + 1), cabecera = 2;
    if (largo > 0x80) {
      const std::size_t k = largo - 0x80;
      largo = 0;
      for (std::size_t i = 0; i < k; ++i) largo = largo << 8 | ber.at(p + 2 + i);
      cabecera += k;
    }
    p += cabecera + largo;
  }
  EXPECT_EQ(std::tuple(ber.at(p), ber.at(p + 1), ber.at(p + 2), ber.at(p + 3)), std::tuple(0, 0, 0, 0));
  ber.erase(ber.begin() + static_cast<std::ptrdiff_t>(econtent), ber.begin() + static_cast<std::ptrdiff_t>(p + 4));
  return ber;
}

// Streaming writers encode the CMS in BER with indefinite lengths: it reads as its DER twin does.
// A CMS that is no valid BER still could not be checked.
TEST_F(VerificarCms, ABerCmsReadsAsItsDerTwin) {
  const auto p256 = pruebas::pki() / "p256";
  Bytes ber, der;
  const Bytes de_ber = firmado({}, [&](const Bytes& c) {
    ber = separada(openssl_cms(tmp, "-md sha256 -cades -stream", p256, c));
    return ber;
  });
  ASSERT_GE(ber.size(), 2u);
  EXPECT_EQ(std::tuple(ber[0], ber[1]), std::tuple(0x30, 0x80)) << "indefinite length";
  const Bytes de_der = firmado({}, [&](const Bytes& c) {
    const Bytes b = separada(openssl_cms(tmp, "-md sha256 -cades -stream", p256, c));
    tmp.archivo("ber.der", b);
    pruebas::pki().orden("cms -cmsout -inform DER -in " + comillas(tmp / "ber.der") + " -outform DER -out " +
                         comillas(tmp / "der.der"));
    der = leer(tmp / "der.der");
    return der;
  });
  ASSERT_GE(der.size(), 2u);
  EXPECT_NE(der[1], 0x80);
  EXPECT_TRUE(pdfsig_valida(de_ber));
  for (const Bytes* pdf : {&de_ber, &de_der}) {
    const VerificacionFirma v = una(*pdf);
    EXPECT_EQ(v.integridad, Integridad::Intacta);
    EXPECT_FALSE(v.motivo);
    ASSERT_TRUE(v.firmante);
    EXPECT_EQ(v.firmante->nombre, "Ana Pérez");
  }
  // Cut inside its certificates, the BER is no CMS at all.
  const VerificacionFirma cortada = una(firmado({}, [&](const Bytes& c) {
    Bytes b = separada(openssl_cms(tmp, "-md sha256 -cades -stream", p256, c));
    b.resize(b.size() / 2);
    return b;
  }));
  EXPECT_EQ(cortada.integridad, Integridad::Ilegible);
  EXPECT_FALSE(cortada.firmante);
}

// What a file names reaches the report as it is: every common name of the signer's subject, and
// no control that would turn, split or cut what is shown, in the certificate or in /Name. A
// signature that could not be checked shows nothing its dictionary declares.
TEST_F(VerificarCms, NamesReachTheReportAsTheyAre) {
  const auto p256 = pruebas::pki() / "p256";
  const Bytes dos = emitir("p256.key", "/CN=Ana Firmante/CN=Beto RSA", "dos-nombres");
  pruebas::pki().orden("x509 -inform DER -in " + comillas(tmp / "dos-nombres.der") + " -out " +
                       comillas(tmp / "dos-nombres.pem"));
  ASSERT_NO_THROW(std::filesystem::copy_file(p256.string() + ".key", tmp / "dos-nombres.key"));
  // U+202E "etnamriF anA", a line feed, a NUL, as the UTF-16 of a PDF text string.
  const Declarado declarado{.otras = "/Name <FEFF202E0065 0074000A0041 0000 0042> /M (D:20240101120000Z)"};
  const VerificacionFirma v = una(firmado(
      declarado, [&](const Bytes& c) { return openssl_cms(tmp, "-md sha256 -cades", tmp / "dos-nombres", c); }));
  EXPECT_EQ(v.integridad, Integridad::Intacta);
  ASSERT_TRUE(v.firmante);
  EXPECT_EQ(v.firmante->nombre, "Ana Firmante / Beto RSA");
  EXPECT_EQ(v.nombre_declarado, std::optional<std::string>("<U+202E>et<U+000A>A<U+0000>B"));
  EXPECT_EQ(v.hora_declarada, std::optional<std::string>("2024-01-01T12:00:00Z"));

  const VerificacionFirma ilegible = una(firmado(declarado, [](const Bytes&) {
    return Bytes{0x30, 0x03, 0x02, 0x01, 0x05};
  }));
  EXPECT_EQ(ilegible.integridad, Integridad::Ilegible);
  EXPECT_FALSE(ilegible.nombre_declarado);
  EXPECT_FALSE(ilegible.hora_declarada);
}

}  // namespace
}  // namespace kiv_pdf_firma::verificacion::verificar
