/*
 * Checks a package against a minisign signature and a public key. leer_clave and leer_firma split
 * their text into lines, decode Base64 and cut the bytes into fixed fields. verificar then
 * requires, in this order, the same key id, a valid signature of the data, a valid second
 * signature covering the first one and the signed comment, and the expected version in that
 * comment. The functions share no state, and failures come back as error text.
 */
#include "actualizar/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kiv_pdf::actualizar {

namespace {

constexpr std::string_view kComentarioLibre = "untrusted comment: ";
constexpr std::string_view kComentarioFirmado = "trusted comment: ";

// These deleters free the OpenSSL objects on each return of ed25519, including the early one when
// only one of them was created.
struct LiberarClave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberarContexto {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519(const std::array<std::uint8_t, 32>& clave, std::span<const std::uint8_t> mensaje,
             std::span<const std::uint8_t, 64> firma) {
  std::unique_ptr<EVP_PKEY, LiberarClave> k(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, clave.data(), clave.size()));
  std::unique_ptr<EVP_MD_CTX, LiberarContexto> c(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; for the same reason the message goes
  // in whole, in a single call.
  if (!k || !c || EVP_DigestVerifyInit(c.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
  // OpenSSL gives 0 for a mismatch and other values for errors, so only 1 counts as valid.
  return EVP_DigestVerify(c.get(), firma.data(), firma.size(), mensaje.data(), mensaje.size()) == 1;
}

std::expected<std::array<std::uint8_t, 64>, std::string> blake2b512(std::span<const std::uint8_t> datos) {
  std::array<std::uint8_t, 64> resumen{};
  unsigned int largo = 0;
  if (EVP_Digest(datos.data(), datos.size(), resumen.data(), &largo, EVP_blake2b512(), nullptr) != 1 || largo != 64)
    return std::unexpected("no se pudo calcular el resumen del paquete");
  return resumen;
}

// The lines of a text, "\r\n" or "\n"; a final empty line is dropped.
std::vector<std::string_view> lineas(std::string_view texto) {
  std::vector<std::string_view> fuera;
  while (!texto.empty()) {
    const std::size_t fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    fuera.push_back(linea);
    if (fin == std::string_view::npos) break;
    texto.remove_prefix(fin + 1);
  }
  return fuera;
}

// Does no bounds check: bytes must hold at least desde + N bytes, which the callers ensure by
// testing the exact size (42, 74 or 64) first.
template <std::size_t N>
std::array<std::uint8_t, N> copiar(std::string_view bytes, std::size_t desde) {
  std::array<std::uint8_t, N> fuera{};
  std::memcpy(fuera.data(), bytes.data() + desde, N);
  return fuera;
}

std::span<const std::uint8_t> como_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::expected<std::string, std::string> base64(std::string_view texto) {
  const auto valido = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  std::size_t relleno = 0;
  while (relleno < 2 && relleno < texto.size() && texto[texto.size() - 1 - relleno] == '=') ++relleno;
  // EVP_DecodeBlock tolerates white space around the text, so length and alphabet are checked here
  // first. An "=" anywhere but in the last two places fails the alphabet test.
  const bool bien = !texto.empty() && texto.size() % 4 == 0 &&
                    std::all_of(texto.begin(), texto.end() - static_cast<std::ptrdiff_t>(relleno), valido);
  if (!bien) return std::unexpected("texto Base64 no válido");
  std::string fuera(texto.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(fuera.data()),
                                reinterpret_cast<const unsigned char*>(texto.data()), static_cast<int>(texto.size()));
  if (n < 0) return std::unexpected("texto Base64 no válido");
  // EVP_DecodeBlock counts padding as zero bytes. "QUI=" gives n = 3 with relleno = 1, so the
  // result is cut to the 2 bytes "AB".
  fuera.resize(static_cast<std::size_t>(n) - relleno);
  return fuera;
}

std::expected<ClavePublica, std::string> leer_linea_clave(std::string_view linea) {
  auto bytes = base64(linea);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
    return std::unexpected("la clave pública de las actualizaciones no es válida");
  return ClavePublica{copiar<8>(*bytes, 2), copiar<32>(*bytes, 10)};
}

// There are two layers of Base64: the outer one wraps the whole two-line key file, and the second
// line of that file is Base64 again.
std::expected<ClavePublica, std::string> leer_clave(std::string_view base64_del_archivo) {
  auto archivo = base64(base64_del_archivo);
  if (!archivo) return std::unexpected("la clave pública de las actualizaciones no es válida");
  const auto ls = lineas(*archivo);
  if (ls.size() != 2 || !ls[0].starts_with(kComentarioLibre))
    return std::unexpected("la clave pública de las actualizaciones no es válida");
  return leer_linea_clave(ls[1]);
}

std::expected<FirmaMinisign, std::string> leer_firma(std::string_view texto) {
  const auto ls = lineas(texto);
  const auto mala = [] { return std::unexpected<std::string>("la firma del paquete no es válida"); };
  if (ls.size() != 4 || !ls[0].starts_with(kComentarioLibre) || !ls[2].starts_with(kComentarioFirmado)) return mala();
  auto firma = base64(ls[1]);
  auto global = base64(ls[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bytes
  // with no header.
  if (!firma || firma->size() != 74 || !global || global->size() != 64) return mala();
  const std::string_view alg = std::string_view(*firma).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return mala();
  // "ED" marks a signature over the data's digest, "Ed" one over the data itself. The comment is
  // kept without its prefix, since the global signature covers only the text after it.
  return FirmaMinisign{alg == "ED", copiar<8>(*firma, 2), copiar<64>(*firma, 10),
                       std::string(ls[2].substr(kComentarioFirmado.size())), copiar<64>(*global, 0)};
}

// Fields are separated by spaces or tabs and the first match wins: "a:1 version:1.2.0" gives
// "1.2.0". Without such a field the result is empty, which verificar refuses.
std::string version_del_comentario(std::string_view comentario) {
  constexpr std::string_view kCampo = "version:";
  std::size_t i = 0;
  while (i < comentario.size()) {
    const std::size_t fin = comentario.find_first_of(" \t", i);
    const std::string_view campo = comentario.substr(i, fin == std::string_view::npos ? fin : fin - i);
    if (campo.starts_with(kCampo)) return std::string(campo.substr(kCampo.size()));
    if (fin == std::string_view::npos) break;
    i = fin + 1;
  }
  return {};
}

std::expected<void, std::string> verificar(const ClavePublica& clave, std::string_view texto,
                                           std::span<const std::uint8_t> datos, std::string_view version) {
  auto firma = leer_firma(texto);
  if (!firma) return std::unexpected(firma.error());
  if (firma->id != clave.id) return std::unexpected("el paquete no está firmado con la clave del programa");
  bool bien = false;
  if (firma->prehash) {
    auto resumen = blake2b512(datos);
    if (!resumen) return std::unexpected(resumen.error());
    bien = ed25519(clave.clave, *resumen, firma->firma);
  } else {
    bien = ed25519(clave.clave, datos, firma->firma);
  }
  if (!bien) return std::unexpected("la firma del paquete no corresponde a su contenido");
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this signature. The version is read from the comment only after this check.
  std::vector<std::uint8_t> global(firma->firma.begin(), firma->firma.end());
  const auto comentario = como_bytes(firma->comentario);
  global.insert(global.end(), comentario.begin(), comentario.end());
  if (!ed25519(clave.clave, global, firma->global))
    return std::unexpected("el comentario firmado del paquete no es válido");
  const std::string firmada = version_del_comentario(firma->comentario);
  // The texts must be identical: "1.2" does not match "1.2.0", although comparar_versiones holds
  // them equal. A package signed as 1.2.0 but offered as 1.3.0 is refused here.
  if (firmada.empty() || firmada != version) return std::unexpected("la versión firmada del paquete no es la ofrecida");
  return {};
}

}  // namespace kiv_pdf::actualizar
