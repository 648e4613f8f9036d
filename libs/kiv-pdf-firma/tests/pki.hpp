#pragma once
// A test PKI made by the tests with the openssl tool: a root, a sub-CA, and one signer per key kind
// (subject C=AR, serialNumber=12345678, CN=Ana Pérez), each with its .p12 in OpenSSL's default
// form (AES-256) and in its legacy form (RC2 and 3DES). It is made once in the build tree, under a
// lock, and shared read-only by the test processes; a test writes its own files elsewhere.

#include "fixtures/carpeta_temporal.hpp"
#include "fixtures/herramientas.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/der.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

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
    orden("req -x509 -newkey rsa:3072 -nodes -keyout raiz.key -out raiz.pem -days 3650 -subj '/C=AR/O=Kiv Pruebas/CN=Raiz "
          "de pruebas de la firma' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    kiv_pdf_core::pruebas::escribir(carpeta_ / "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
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
      orden("pkcs12 -export -inkey " + n + ".key -in " + n + ".pem -certfile cadena.pem -passout 'pass:" +
            std::string(kContrasena) + "' -out " + n + ".p12");
      orden("pkcs12 -export -legacy -inkey " + n + ".key -in " + n + ".pem -certfile cadena.pem -passout 'pass:" +
            std::string(kContrasena) + "' -out " + n + "-legacy.p12");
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
      case Clase::Rsa2048: return "-algorithm RSA -pkeyopt rsa_keygen_bits:2048";
      case Clase::Rsa3072: return "-algorithm RSA -pkeyopt rsa_keygen_bits:3072";
      case Clase::P256: return "-algorithm EC -pkeyopt ec_paramgen_curve:P-256";
      case Clase::P384: return "-algorithm EC -pkeyopt ec_paramgen_curve:P-384";
      case Clase::P521: return "-algorithm EC -pkeyopt ec_paramgen_curve:P-521";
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

inline kiv_pdf_core::Secreto contrasena() { return kiv_pdf_core::Secreto(kContrasena); }

inline der::Bytes de_hex(std::string_view hex) {
  der::Bytes b;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return b;
}

}  // namespace kiv_pdf_firma::pruebas
