// kiv-pdf-firmante: the signature code from the command line, for tests and timings. The password
// of the .p12 is the first line of standard input, never an argument. A failure prints the error's
// JSON object and exits with 1.
//   kiv-pdf-firmante resumen ARCHIVO.p12 HEX         the signature of a 32-byte digest, in hex
//   kiv-pdf-firmante cms ARCHIVO.p12 ENTRADA SALIDA  a detached CMS of ENTRADA written to SALIDA
//   kiv-pdf-firmante leer CMS.der CONTENIDO          what the CMS says and whether it checks out

#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/cms/cades.hpp"
#include "kiv_pdf_firma/cms/verificar.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "kiv_pdf_firma/der/verificar.hpp"
#include "kiv_pdf_firma/firmantes/p12.hpp"

#include <openssl/crypto.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using namespace kiv_pdf_firma;
namespace json = kiv_pdf_core::json;
using der::Bytes;

// Runs one of three commands over the signing library and prints its result on standard output.
// The helpers hand failures back as std::expected, and the command functions turn them into output
// and an exit code through fallar. The two signing commands get their signer from abrir, which
// consumes a line of standard input; leer uses neither a key nor a password. main only picks the
// command by name and argument count.
ErrorFirma interno(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Interno, causa, std::move(texto));
}

// Goes to standard output like a normal result, so a caller tells the two apart by the exit code.
int fallar(const ErrorFirma& error) {
  std::puts(a_valor(error).dump().c_str());
  return 1;
}

int uso() { return fallar(interno(ErrorFirma::Causa::Inesperado, "uso: kiv-pdf-firmante resumen|cms|leer ...")); }

std::expected<Bytes, ErrorFirma> leer_archivo(const char* ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return std::unexpected(interno(ErrorFirma::Causa::ArchivoIlegible, std::string("no se puede leer ") + ruta));
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The signer of the file, with the password of the first line of standard input; the copies of
// both are wiped.
std::expected<std::unique_ptr<firmantes::p12::FirmanteP12>, ErrorFirma> abrir(const char* ruta) {
  std::string linea;
  std::getline(std::cin, linea);
  const kiv_pdf_core::Secreto contrasena(linea);
  // Wiped as soon as contrasena holds the password, so the early return below leaves no plain copy
  // in linea.
  kiv_pdf_core::borrar(linea);
  auto datos = leer_archivo(ruta);
  if (!datos) return std::unexpected(std::move(datos.error()));
  auto firmante = firmantes::p12::abrir_p12(*datos, contrasena);
  // Done before returning, whether or not abrir_p12 succeeded; capacity() also covers the
  // allocated bytes past the vector's end.
  OPENSSL_cleanse(datos->data(), datos->capacity());
  return firmante;
}

// Reads two digits per byte: "0aff" gives 0x0a, 0xff. An odd length gives nullopt, while an empty
// text gives an empty vector, so the caller has to check the size.
std::optional<Bytes> de_hex(std::string_view texto) {
  if (texto.size() % 2 != 0) return std::nullopt;
  Bytes salida;
  for (std::size_t i = 0; i < texto.size(); i += 2) {
    unsigned valor = 0;
    // sscanf needs a terminated string, which a slice of a string_view is not, hence the copy of
    // each pair.
    if (std::sscanf(std::string(texto.substr(i, 2)).c_str(), "%2x", &valor) != 1) return std::nullopt;
    salida.push_back(static_cast<std::uint8_t>(valor));
  }
  return salida;
}

int resumen(const char* ruta, std::string_view hex) {
  const auto digest = de_hex(hex);
  // Checked before abrir, so a wrong digest fails without waiting for a password. The fixed-extent
  // span below requires exactly 32 bytes, that is 64 digits.
  if (!digest || digest->size() != 32)
    return fallar(interno(ErrorFirma::Causa::Inesperado, "el resumen son 32 bytes en hex"));
  auto firmante = abrir(ruta);
  if (!firmante) return fallar(firmante.error());
  auto firma = (*firmante)->firmar(std::span<const std::uint8_t, 32>(digest->data(), 32));
  if (!firma) return fallar(firma.error());
  std::puts(der::certificado::hex(*firma).c_str());
  return 0;
}

// SHA-256 of a file in one pass, a block at a time.
std::expected<Bytes, ErrorFirma> resumen_de_archivo(const char* ruta) {
  std::FILE* f = std::fopen(ruta, "rb");
  if (f == nullptr)
    return std::unexpected(interno(ErrorFirma::Causa::ArchivoIlegible, std::string("no se puede leer ") + ruta));
  auto resumidor = der::verificar::Resumidor::crear(der::oids::kSha256);
  std::vector<std::uint8_t> bloque(1 << 20);
  // fread may fill only part of the last block, so only the first n bytes are hashed: 2.5 MiB
  // arrive as two blocks of 1 MiB and one of 512 KiB.
  for (std::size_t n; (n = std::fread(bloque.data(), 1, bloque.size(), f)) > 0;)
    resumidor->agregar(der::Vista(bloque).first(n));
  // fread returns 0 both at the end of the file and on a read error; ferror tells them apart and
  // must be asked before fclose.
  const bool error = std::ferror(f) != 0;
  std::fclose(f);
  if (error)
    return std::unexpected(interno(ErrorFirma::Causa::ArchivoIlegible, std::string("no se puede leer ") + ruta));
  return resumidor->terminar();
}

// The signature is made over the digest of ENTRADA, so the input is never held whole in memory.
// SALIDA is written before the certificate is described, so a failure in that last step exits with
// 1 although the file exists.
int firmar_cms(const char* ruta, const char* entrada, const char* salida) {
  auto firmante = abrir(ruta);
  if (!firmante) return fallar(firmante.error());
  auto digest = resumen_de_archivo(entrada);
  if (!digest) return fallar(digest.error());
  auto datos = cms::cades::atributos_firmados(**firmante, std::span<const std::uint8_t, 32>(digest->data(), 32));
  if (!datos) return fallar(datos.error());
  auto der = cms::cades::codificar_cms(*datos);
  if (!der) return fallar(der.error());
  if (auto escrito = kiv_pdf_core::doc::escribir_atomico(salida, *der); !escrito)
    return fallar(ErrorFirma(std::move(escrito.error())));
  auto info = der::certificado::describir_certificado((*firmante)->certificado());
  if (!info) return fallar(info.error());
  std::string out = R"({"firmante":)" + json::a_texto(*info) + R"(,"cadena":[)";
  for (std::size_t i = 0; i < (*firmante)->cadena().size(); ++i) {
    const der::Vista trozo[] = {(*firmante)->cadena()[i]};
    // Hex digits need no JSON escaping, so the quotes are added by hand; each item after the first
    // brings its own comma.
    out += (i == 0 ? "\"" : ",\"") + der::certificado::hex(*der::verificar::resumen(der::oids::kSha256, trozo)) + "\"";
  }
  std::puts((out + "]}").c_str());
  return 0;
}

int leer(const char* ruta_cms, const char* ruta_contenido) {
  auto bytes = leer_archivo(ruta_cms);
  if (!bytes) return fallar(bytes.error());
  auto contenido = leer_archivo(ruta_contenido);
  if (!contenido) return fallar(contenido.error());
  auto leido = cms::cades::leer_signed_data(*bytes);
  if (!leido) return fallar(leido.error());
  const der::Vista trozo[] = {*contenido};
  // Two separate outcomes: an error means the check could not be carried out and exits with 1,
  // while a signature that does not match is a result, printed as "firma_valida":false with exit
  // code 0.
  auto valida = cms::verificar::comprobar_firma_cms(*leido, trozo);
  if (!valida) return fallar(valida.error());
  // Stays the JSON literal null when the CMS yields no signer certificate or it cannot be
  // described; neither case fails the command.
  std::string firmante = "null";
  if (leido->certificado_firmante)
    if (auto info = der::certificado::describir_certificado(*leido->certificado_firmante))
      firmante = json::a_texto(*info);
  std::string out = std::string(R"({"firma_valida":)") + (*valida ? "true" : "false") + R"(,"tiene_hora_firma":)" +
                    (leido->tiene_hora_firma ? "true" : "false") + R"(,"tiene_atributo_certificado":)" +
                    (leido->tiene_atributo_certificado ? "true" : "false") + R"(,"certificados":)" +
                    std::to_string(leido->certificados.size()) + R"(,"firmante":)" + firmante + "}";
  std::puts(out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments argv[1] is a null pointer, from which a string_view must not be built.
  const std::string_view orden = argc > 1 ? argv[1] : "";
  // argc counts the program and the command too, so two operands make 4. A missing or extra
  // operand falls through to uso.
  if (orden == "resumen" && argc == 4) return resumen(argv[2], argv[3]);
  if (orden == "cms" && argc == 5) return firmar_cms(argv[2], argv[3], argv[4]);
  if (orden == "leer" && argc == 4) return leer(argv[2], argv[3]);
  return uso();
}
