#pragma once
// A test PKI made by the tests with the openssl tool: a root, a sub-CA, and one signer per key kind
// (subject C=AR, serialNumber=12345678, CN=Ana Pérez), each with its .p12 in OpenSSL's default
// form (AES-256) and in its legacy form (RC2 and 3DES). It is made once in the build tree, under a
// lock, and shared read-only by the test processes; a test writes its own files elsewhere.

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/der/der.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

namespace kiv_pdf_firma::pruebas {

namespace fs = std::filesystem;
using kiv_pdf_core::pruebas::comillas;
using kiv_pdf_core::pruebas::correr;
using kiv_pdf_core::pruebas::leer;

enum class Clase { Rsa2048, Rsa3072, P256, P384, P521 };
inline constexpr std::array kClases = {Clase::Rsa2048, Clase::Rsa3072, Clase::P256, Clase::P384, Clase::P521};

inline std::string_view nombre(Clase c) {
  constexpr std::string_view kNombres[] = {"rsa2048", "rsa3072", "p256", "p384", "p521"};
  return kNombres[static_cast<int>(c)];
}

inline constexpr std::string_view kContrasena = "clave de prueba";
inline const std::string kFirmante = "/C=AR/serialNumber=12345678/CN=Ana Pérez";

class Pki {
public:
  explicit Pki(fs::path carpeta) : carpeta_(std::move(carpeta)) {}

  void crear() const {
    // The root's key and name are longer than the sub-CA's, so its encoding is too.
    orden(
        "req -x509 -newkey rsa:3072 -nodes -keyout raiz.key -out raiz.pem -days 3650 -subj '/C=AR/O=Kiv "
        "Pruebas/CN=Raiz "
        "de pruebas de la firma' -addext basicConstraints=critical,CA:TRUE -addext "
        "keyUsage=critical,keyCertSign,cRLSign");
    kiv_pdf_core::pruebas::escribir(carpeta_ / "ca.ext",
                                    "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    kiv_pdf_core::pruebas::escribir(carpeta_ / "ee.ext", "keyUsage=critical,digitalSignature,nonRepudiation\n");
    orden("req -newkey rsa:2048 -nodes -keyout sub.key -out sub.csr -subj '/C=AR/O=Kiv Pruebas/CN=AC intermedia'");
    orden("x509 -req -in sub.csr -CA raiz.pem -CAkey raiz.key -set_serial 2 -days 3650 -out sub.pem -extfile ca.ext");
    shell("cat raiz.pem sub.pem > cadena.pem");
    int serie = 0x80;
    for (const Clase c : kClases) {
      const std::string n(nombre(c));
      orden("genpkey " + opciones(c) + " -out " + n + ".key");
      orden("req -new -key " + n + ".key -utf8 -subj '" + kFirmante + "' -out " + n + ".csr");
      orden("x509 -req -in " + n + ".csr -CA sub.pem -CAkey sub.key -set_serial " + std::to_string(serie++) +
            " -days 825 -out " + n + ".pem -extfile ee.ext");
      orden("x509 -in " + n + ".pem -outform DER -out " + n + ".der");
      // Root first in the file: the chain must come out in issuer order whatever the file's.
      orden("pkcs12 -export -inkey " + n + ".key -in " + n +
            ".pem -certfile cadena.pem -passout 'pass:" + std::string(kContrasena) + "' -out " + n + ".p12");
      orden("pkcs12 -export -legacy -inkey " + n + ".key -in " + n +
            ".pem -certfile cadena.pem -passout 'pass:" + std::string(kContrasena) + "' -out " + n + "-legacy.p12");
    }
    orden("x509 -in raiz.pem -outform DER -out raiz.der");
    orden("x509 -in sub.pem -outform DER -out sub.der");
  }

  const fs::path& ruta() const { return carpeta_; }
  fs::path operator/(const fs::path& nombre) const { return carpeta_ / nombre; }
  fs::path p12(Clase c, bool legado = false) const {
    return carpeta_ / (std::string(nombre(c)) + (legado ? "-legacy.p12" : ".p12"));
  }
  der::Bytes certificado(Clase c) const { return leer(carpeta_ / (std::string(nombre(c)) + ".der")); }
  der::Bytes raiz() const { return leer(carpeta_ / "raiz.der"); }
  der::Bytes sub() const { return leer(carpeta_ / "sub.der"); }

  // Runs `openssl ARGS` in the folder; a failure fails the test that asked.
  void orden(const std::string& argumentos) const { shell("openssl " + argumentos); }
  void shell(const std::string& orden) const {
    const auto o = correr("cd " + comillas(carpeta_) + " && " + orden);
    ASSERT_EQ(o.estado, 0) << orden << "\n" << o.salida;
  }

private:
  static std::string opciones(Clase c) {
    switch (c) {
      case Clase::Rsa2048:
        return "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
      case Clase::Rsa3072:
        return "-algorithm RSA -pkeyopt rsa_keygen_bits:3072";
      case Clase::P256:
        return "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
      case Clase::P384:
        return "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
      case Clase::P521:
        return "-algorithm EC -pkeyopt ec_paramgen_curve:P-521";
    }
    return {};
  }

  fs::path carpeta_;
};

// The shared PKI, made by the first test process that asks for it.
inline const Pki& pki() {
  static const Pki unica = [] {
    const fs::path carpeta = KIV_PKI_PRUEBAS;
    fs::create_directories(carpeta.parent_path());
    const int cerrojo = ::open((carpeta.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    ::flock(cerrojo, LOCK_EX);
    Pki pki(carpeta);
    const fs::path hecha = carpeta / "hecha-1";
    if (!fs::exists(hecha)) {
      fs::remove_all(carpeta);
      fs::create_directories(carpeta);
      pki.crear();
      if (!::testing::Test::HasFatalFailure()) kiv_pdf_core::pruebas::escribir(hecha, "");
    }
    ::flock(cerrojo, LOCK_UN);
    ::close(cerrojo);
    return pki;
  }();
  return unica;
}

// A second test PKI, for the signature services: its certificates name the services' server in
// their OCSP and CRL addresses under `base`, the host kServiciosPrueba, which the tests' client
// sends to their own server on 127.0.0.1. Keys are P-256 but the TSAs' (RSA), so both kinds of
// signature get checked. Besides the certificates: OCSP index files in the form `openssl ocsp` and
// `openssl ca` read, and CRLs from `openssl ca -gencrl`.
//   raiz        self-signed root, no addresses
//   sub         issued by raiz; OCSP {base}/ocsp/raiz, CRL {base}/crl/raiz.crl
//   firmante    issued by sub; OCSP {base}/ocsp/1 and {base}/ocsp/2 (after a caIssuers entry),
//               CRL {base}/crl/sub.crl
//   otro        issued by sub; CRL {base}/crl/sub.crl only
//   tsa         issued by sub for time stamping; OCSP {base}/ocsp/tsa, CRL {base}/crl/sub.crl
//   tsa-sin-eku, respondedor (OCSPSigning), respondedor-sin-eku: issued by sub
//   ajena       another self-signed root; respondedor-ajeno (OCSPSigning) issued by it
//   sub-falsa   self-signed under sub's name with a key of its own, and a CRL of it; respondedor-falso
//               (OCSPSigning) issued by it
//   aleatorio   issued by sub with a random 20-byte serial; OCSP {base}/ocsp/1
inline constexpr std::string_view kServiciosPrueba = "http://servicios.kiv.invalid";

struct Emision {
  std::string_view nombre, emisor, sujeto, serie, extensiones;
  bool rsa = false;
};

class PkiServicios {
public:
  PkiServicios(fs::path carpeta, std::string base) : carpeta_(std::move(carpeta)), base_(std::move(base)) {}

  void crear() const {
    const Pki herramienta(carpeta_);
    for (const Emision& c : kEmisiones) {
      const std::string n(c.nombre);
      // Also a configuration of `openssl req` for the self-signed ones.
      const std::string ext = "[req]\ndistinguished_name = dn\n[dn]\n" + std::string(c.extensiones) + "\n";
      std::string texto;
      for (std::size_t i = 0; i < ext.size(); ++i) {
        if (ext.compare(i, 6, "{base}") == 0) {
          texto += base_;
          i += 5;
        } else {
          texto += ext[i];
        }
      }
      kiv_pdf_core::pruebas::escribir(carpeta_ / (n + ".ext"), texto);
      const std::string clave = c.rsa ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:P-256";
      if (c.emisor == c.nombre) {
        herramienta.orden("req -x509 " + clave + " -nodes -keyout " + n + ".key -out " + n + ".pem -days 3650 -subj '" +
                          std::string(c.sujeto) + "' -set_serial " + std::string(c.serie) + " -config " + n +
                          ".ext -extensions v3");
      } else {
        const std::string e(c.emisor);
        herramienta.orden("req -new " + clave + " -nodes -keyout " + n + ".key -out " + n + ".csr -subj '" +
                          std::string(c.sujeto) + "' -config /dev/null");
        herramienta.orden("x509 -req -in " + n + ".csr -CA " + e + ".pem -CAkey " + e + ".key -days 825 -out " + n +
                          ".pem " + (c.serie.empty() ? std::string() : "-set_serial " + std::string(c.serie) + " ") +
                          "-extfile " + n + ".ext -extensions v3");
      }
      herramienta.orden("x509 -in " + n + ".pem -outform DER -out " + n + ".der");
    }
    herramienta.shell("cat sub.pem raiz.pem > cadena-tsa.pem");
    // What the responders and CRLs know: for sub, every certificate it issued good, or firmante
    // revoked; for raiz, sub good; for ajena, nothing revoked; sub-falsa says what sub says.
    indice("sub-bueno", {"V\t351231235959Z\t\t1001", "V\t351231235959Z\t\t1002", "V\t351231235959Z\t\t1003"});
    indice("sub-revocado",
           {"R\t351231235959Z\t240101000000Z\t1001", "V\t351231235959Z\t\t1002", "V\t351231235959Z\t\t1003"});
    indice("raiz", {"V\t351231235959Z\t\t02"});
    indice("ajena", {});
    for (const auto& [crl, ca, base_datos] :
         {std::tuple{"sub", "sub", "sub-bueno"}, std::tuple{"sub-revocado", "sub", "sub-revocado"},
          std::tuple{"raiz", "raiz", "raiz"}, std::tuple{"ajena", "ajena", "ajena"},
          std::tuple{"sub-falsa", "sub-falsa", "sub-bueno"}}) {
      kiv_pdf_core::pruebas::escribir(carpeta_ / (std::string(crl) + ".cnf"),
                                      "[ca]\ndefault_ca = ac\n[ac]\ndatabase = " +
                                          (carpeta_ / ("index-" + std::string(base_datos) + ".txt")).string() +
                                          "\ncertificate = " + (carpeta_ / (std::string(ca) + ".pem")).string() +
                                          "\nprivate_key = " + (carpeta_ / (std::string(ca) + ".key")).string() +
                                          "\ndefault_md = sha256\ndefault_crl_days = 3650\n");
      herramienta.orden("ca -gencrl -config " + std::string(crl) + ".cnf -out " + std::string(crl) + ".crl.pem");
      herramienta.orden("crl -in " + std::string(crl) + ".crl.pem -outform DER -out " + std::string(crl) + ".crl");
    }
  }

  // The configuration of `openssl ts -reply` for the TSA, written in `carpeta` with its own serial
  // file there (the tool writes it at each answer).
  fs::path configuracion_tsa(const fs::path& carpeta) const {
    kiv_pdf_core::pruebas::escribir(carpeta / "tsa-serie", "01\n");
    const fs::path config = carpeta / "tsa.cnf";
    kiv_pdf_core::pruebas::escribir(
        config,
        "[tsa]\ndefault_tsa = tsa_prueba\n[tsa_prueba]\nserial = " + (carpeta / "tsa-serie").string() +
            "\ncrypto_device = builtin\nsigner_cert = " + (carpeta_ / "tsa.pem").string() + "\ncerts = " +
            (carpeta_ / "cadena-tsa.pem").string() + "\nsigner_key = " + (carpeta_ / "tsa.key").string() +
            "\nsigner_digest = sha256\ndefault_policy = 1.3.6.1.4.1.99999.1\ndigests = sha256, sha3-256, sha1\n"
            "accuracy = secs:1\nordering = yes\ntsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n");
    return config;
  }

  const fs::path& ruta() const { return carpeta_; }
  fs::path operator/(const fs::path& nombre) const { return carpeta_ / nombre; }
  der::Bytes certificado(std::string_view nombre) const { return leer(carpeta_ / (std::string(nombre) + ".der")); }
  der::Bytes crl(std::string_view nombre) const { return leer(carpeta_ / (std::string(nombre) + ".crl")); }
  const std::string& base() const { return base_; }

private:
  static constexpr Emision kEmisiones[] = {
      {"raiz", "raiz", "/O=Kiv Pruebas/CN=Raiz de servicios", "1",
       "[v3]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign"},
      {"sub", "raiz", "/O=Kiv Pruebas/CN=AC de servicios", "2",
       "[v3]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
       "authorityInfoAccess=OCSP;URI:{base}/ocsp/raiz\ncrlDistributionPoints=URI:{base}/crl/raiz.crl"},
      {"firmante", "sub", "/C=AR/CN=Firmante de servicios", "0x1001",
       "[v3]\nkeyUsage=critical,digitalSignature,nonRepudiation\n"
       "authorityInfoAccess=caIssuers;URI:{base}/ca/sub.der,OCSP;URI:{base}/ocsp/1,OCSP;URI:{base}/ocsp/2\n"
       "crlDistributionPoints=URI:{base}/crl/sub.crl"},
      {"otro", "sub", "/C=AR/CN=Otro firmante", "0x1002",
       "[v3]\nkeyUsage=critical,digitalSignature\ncrlDistributionPoints=URI:{base}/crl/sub.crl"},
      {"tsa", "sub", "/O=Kiv Pruebas/CN=TSA de pruebas", "0x1003",
       "[v3]\nextendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n"
       "authorityInfoAccess=OCSP;URI:{base}/ocsp/tsa\ncrlDistributionPoints=URI:{base}/crl/sub.crl",
       true},
      {"tsa-sin-eku", "sub", "/O=Kiv Pruebas/CN=TSA sin uso", "0x1004", "[v3]\nkeyUsage=critical,digitalSignature",
       true},
      {"respondedor", "sub", "/O=Kiv Pruebas/CN=Respondedor OCSP", "0x1005",
       "[v3]\nextendedKeyUsage=OCSPSigning\nkeyUsage=critical,digitalSignature"},
      {"respondedor-sin-eku", "sub", "/O=Kiv Pruebas/CN=Respondedor sin uso", "0x1006",
       "[v3]\nkeyUsage=critical,digitalSignature"},
      {"ajena", "ajena", "/O=Otra Casa/CN=AC ajena", "9",
       "[v3]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign"},
      {"respondedor-ajeno", "ajena", "/O=Kiv Pruebas/CN=Respondedor OCSP", "0x901",
       "[v3]\nextendedKeyUsage=OCSPSigning\nkeyUsage=critical,digitalSignature"},
      {"sub-falsa", "sub-falsa", "/O=Kiv Pruebas/CN=AC de servicios", "0x77",
       "[v3]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign"},
      {"respondedor-falso", "sub-falsa", "/O=Kiv Pruebas/CN=Respondedor OCSP", "0x771",
       "[v3]\nextendedKeyUsage=OCSPSigning\nkeyUsage=critical,digitalSignature"},
      {"aleatorio", "sub", "/CN=Serie al azar", "",
       "[v3]\nkeyUsage=critical,digitalSignature\nauthorityInfoAccess=OCSP;URI:{base}/ocsp/1"},
  };

  void indice(const std::string& nombre, std::initializer_list<std::string_view> lineas) const {
    std::string texto;
    for (const std::string_view l : lineas) texto += std::string(l) + "\tunknown\t/CN=x\n";
    kiv_pdf_core::pruebas::escribir(carpeta_ / ("index-" + nombre + ".txt"), texto);
    kiv_pdf_core::pruebas::escribir(carpeta_ / ("index-" + nombre + ".txt.attr"), "unique_subject = no\n");
  }

  fs::path carpeta_;
  std::string base_;
};

// The shared services PKI, made by the first test process that asks for it.
inline const PkiServicios& pki_servicios() {
  static const PkiServicios unica = [] {
    const fs::path carpeta = std::string(KIV_PKI_PRUEBAS) + "-servicios";
    fs::create_directories(carpeta.parent_path());
    const int cerrojo = ::open((carpeta.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    ::flock(cerrojo, LOCK_EX);
    PkiServicios pki(carpeta, std::string(kServiciosPrueba));
    const fs::path hecha = carpeta / "hecha-4";
    if (!fs::exists(hecha)) {
      fs::remove_all(carpeta);
      fs::create_directories(carpeta);
      pki.crear();
      if (!::testing::Test::HasFatalFailure()) kiv_pdf_core::pruebas::escribir(hecha, "");
    }
    ::flock(cerrojo, LOCK_UN);
    ::close(cerrojo);
    return pki;
  }();
  return unica;
}

inline kiv_pdf_core::Secreto contrasena() { return kiv_pdf_core::Secreto(kContrasena); }

inline der::Bytes de_hex(std::string_view hex) {
  der::Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return b;
}

}  // namespace kiv_pdf_firma::pruebas
