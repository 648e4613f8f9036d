/*
 * Computes digests and checks RSA and ECDSA signatures with the public key of a certificate,
 * through OpenSSL. The key is encoded again from the parsed certificate, loaded, and held to the
 * accepted family, size or curve before it verifies anything. An error result means the check
 * could not be made, while false means the signature does not hold. Digests are fed piece by piece
 * and finished once, and a failure along the way is remembered until the end.
 */
#include "kiv_pdf_firma/der/verificar.hpp"

#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/oid.hpp"
#include "ossl.hpp"

#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>

namespace kiv_pdf_firma::der::verificar {

namespace {

namespace et = der::etiqueta;
using der::Vista;

bool igual(Vista a, Vista b) { return std::ranges::equal(a, b); }

// Null stands for an unlisted digest, which callers report as an unsupported algorithm. The
// returned objects belong to OpenSSL and are not freed.
const EVP_MD* algoritmo_resumen(Vista id) {
  if (igual(id, der::oids::kSha1)) return EVP_sha1();
  if (igual(id, der::oids::kSha256)) return EVP_sha256();
  if (igual(id, der::oids::kSha384)) return EVP_sha384();
  if (igual(id, der::oids::kSha512)) return EVP_sha512();
  return nullptr;
}

ErrorFirma algoritmo(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Algoritmo, causa, std::move(texto));
}
ErrorFirma formato(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Formato, causa, std::move(texto));
}

enum class Familia : std::uint8_t { Rsa, Ec };

// The bare key identifiers count too, since a CMS signer may name only the key type and give the
// digest separately.
std::optional<Familia> familia(Vista alg_firma) {
  for (const Vista rsa : {der::oids::kRsaEncryption, der::oids::kSha1ConRsa, der::oids::kSha256ConRsa,
                          der::oids::kSha384ConRsa, der::oids::kSha512ConRsa})
    if (igual(alg_firma, rsa)) return Familia::Rsa;
  for (const Vista ec :
       {der::oids::kEcdsaSha256, der::oids::kEcdsaSha384, der::oids::kEcdsaSha512, der::oids::kEcPublicKey})
    if (igual(alg_firma, ec)) return Familia::Ec;
  return std::nullopt;
}

// A DER ECDSA-Sig-Value: a SEQUENCE of exactly two INTEGERs.
bool es_firma_ecdsa(Vista firma) {
  // `decodificar` also refuses trailing bytes and padded integers, so such variants of a signature
  // do not get as far as OpenSSL.
  auto valor = der::decodificar(firma);
  return valor && valor->etiqueta == et::kSecuencia && valor->hijos.size() == 2 &&
         valor->hijos[0].etiqueta == et::kEntero && valor->hijos[1].etiqueta == et::kEntero;
}

bool curva_admitida(EVP_PKEY* clave) {
  char nombre[64] = {};
  std::size_t largo = 0;
  if (!EVP_PKEY_is_a(clave, "EC") ||
      EVP_PKEY_get_utf8_string_param(clave, OSSL_PKEY_PARAM_GROUP_NAME, nombre, sizeof nombre, &largo) != 1)
    return false;
  // These are OpenSSL's names for P-256 and P-384.
  const std::string_view curva(nombre, largo);
  return curva == "prime256v1" || curva == "secp384r1";
}

// Takes a finished digest. `md` is given for RSA, whose PKCS#1 v1.5 block names the hash, and is
// null for ECDSA, which needs neither padding nor hash name.
bool verificar_con(EVP_PKEY* clave, const EVP_MD* md, Vista resumen, Vista firma) {
  const ossl::ContextoClave ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, clave, nullptr));
  bool bien = ctx != nullptr && EVP_PKEY_verify_init(ctx.get()) == 1;
  if (bien && md != nullptr)
    bien = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), md) == 1;
  bien = bien && EVP_PKEY_verify(ctx.get(), firma.data(), firma.size(), resumen.data(), resumen.size()) == 1;
  // A signature that does not match can leave entries in the thread's error queue, which would
  // otherwise show up in the message of a later failure.
  ERR_clear_error();
  return bien;
}

}  // namespace

struct Resumidor::Estado {
  const EVP_MD* md = nullptr;
  ossl::ContextoResumen ctx;
  // Once false it stays false, and `terminar` then returns an error.
  bool bien = true;
};

// The special members are defined here because `Estado` is a complete type only in this file.
Resumidor::Resumidor(std::unique_ptr<Estado> estado) : estado_(std::move(estado)) {}
Resumidor::Resumidor(Resumidor&&) noexcept = default;
Resumidor& Resumidor::operator=(Resumidor&&) noexcept = default;
Resumidor::~Resumidor() = default;

// Only an unknown digest fails at this point; trouble in OpenSSL's setup is kept in `bien` and
// surfaces in `terminar`.
std::expected<Resumidor, ErrorFirma> Resumidor::crear(Vista id) {
  auto estado = std::make_unique<Estado>();
  estado->md = algoritmo_resumen(id);
  if (estado->md == nullptr)
    return std::unexpected(algoritmo(ErrorFirma::Causa::AlgoritmoResumen, "resumen " + der::oid_texto(id)));
  estado->ctx.reset(EVP_MD_CTX_new());
  estado->bien = estado->ctx != nullptr && EVP_DigestInit_ex(estado->ctx.get(), estado->md, nullptr) == 1;
  return Resumidor(std::move(estado));
}

void Resumidor::agregar(Vista trozo) {
  estado_->bien = estado_->bien && EVP_DigestUpdate(estado_->ctx.get(), trozo.data(), trozo.size()) == 1;
}

// Finalising uses up the context, so this is called once, after the last `agregar`.
std::expected<der::Bytes, ErrorFirma> Resumidor::terminar() {
  der::Bytes salida(static_cast<std::size_t>(EVP_MD_get_size(estado_->md)));
  if (!estado_->bien || EVP_DigestFinal_ex(estado_->ctx.get(), salida.data(), nullptr) != 1)
    return std::unexpected(
        ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::OpenSsl, ossl::ultimo_error("resumen")));
  return salida;
}

// The pieces are hashed in order as if they were one run of bytes, so a split document needs no
// joining.
std::expected<der::Bytes, ErrorFirma> resumen(Vista id, std::span<const Vista> trozos) {
  auto resumidor = Resumidor::crear(id);
  if (!resumidor) return std::unexpected(std::move(resumidor.error()));
  for (const Vista trozo : trozos) resumidor->agregar(trozo);
  return resumidor->terminar();
}

// `alg_resumen` matters only for RSA; for ECDSA the digest goes to OpenSSL as it is.
std::expected<bool, ErrorFirma> verificar_valor_firma(Vista certificado, Vista alg_firma, Vista alg_resumen,
                                                      Vista digest, Vista firma) {
  auto cert = der::certificado::leer(certificado);
  if (!cert) return std::unexpected(std::move(cert.error()));
  const der::Bytes spki = der::codificar(*cert->clave);
  const auto tipo = familia(alg_firma);
  if (!tipo) return std::unexpected(algoritmo(ErrorFirma::Causa::AlgoritmoFirma, "firma " + der::oid_texto(alg_firma)));
  const unsigned char* p = spki.data();
  const ossl::Clave clave(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  // Taken straight after the load, before another OpenSSL call can alter the queue; it is used
  // only if the key is null.
  const std::string motivo = ossl::ultimo_error("clave pública ilegible");
  if (*tipo == Familia::Rsa) {
    if (clave == nullptr) return std::unexpected(formato(ErrorFirma::Causa::ClaveIlegible, motivo));
    if (!EVP_PKEY_is_a(clave.get(), "RSA"))
      return std::unexpected(formato(ErrorFirma::Causa::ClaveNoRsa, "la clave no es RSA"));
    // Exactly 4096 bits still passes.
    if (EVP_PKEY_get_bits(clave.get()) > 4096)
      return std::unexpected(formato(ErrorFirma::Causa::ClaveGrande, "clave RSA de más de 4096 bits"));
    const EVP_MD* md = algoritmo_resumen(alg_resumen);
    if (md == nullptr)
      return std::unexpected(algoritmo(ErrorFirma::Causa::AlgoritmoResumen, "resumen " + der::oid_texto(alg_resumen)));
    // A digest of the wrong length cannot match, such as 20 bytes under SHA-256, so this is a
    // negative answer and not an error.
    if (digest.size() != static_cast<std::size_t>(EVP_MD_get_size(md))) return false;
    return verificar_con(clave.get(), md, digest, firma);
  }
  // On this path an unreadable key is reported as a curve problem as well.
  if (clave == nullptr || !curva_admitida(clave.get()))
    return std::unexpected(algoritmo(ErrorFirma::Causa::Curva, "curva"));
  if (!es_firma_ecdsa(firma)) return false;
  return verificar_con(clave.get(), nullptr, digest, firma);
}

std::optional<int> bits_rsa(Vista certificado) {
  auto cert = der::certificado::leer(certificado);
  if (!cert) return std::nullopt;
  const der::Bytes spki = der::codificar(*cert->clave);
  const unsigned char* p = spki.data();
  const ossl::Clave clave(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  ERR_clear_error();
  if (clave == nullptr || !EVP_PKEY_is_a(clave.get(), "RSA")) return std::nullopt;
  return EVP_PKEY_get_bits(clave.get());
}

// Hashes the data with the digest its signature algorithm implies, then verifies. The bare key
// identifiers are not in the table because they imply no digest. Every failure, including an
// unreadable certificate, becomes false.
bool verificar_firma_datos(Vista certificado, Vista alg_firma, Vista datos, Vista firma) {
  struct Par {
    Vista firma, resumen;
  };
  const Par kPares[] = {{der::oids::kSha1ConRsa, der::oids::kSha1},     {der::oids::kSha256ConRsa, der::oids::kSha256},
                        {der::oids::kSha384ConRsa, der::oids::kSha384}, {der::oids::kSha512ConRsa, der::oids::kSha512},
                        {der::oids::kEcdsaSha256, der::oids::kSha256},  {der::oids::kEcdsaSha384, der::oids::kSha384},
                        {der::oids::kEcdsaSha512, der::oids::kSha512}};
  const auto par = std::ranges::find_if(kPares, [&](const Par& p) { return igual(p.firma, alg_firma); });
  if (par == std::end(kPares)) return false;
  const Vista trozo[] = {datos};
  auto d = resumen(par->resumen, trozo);
  if (!d) return false;
  auto valida = verificar_valor_firma(certificado, alg_firma, par->resumen, *d, firma);
  return valida && *valida;
}

}  // namespace kiv_pdf_firma::der::verificar
