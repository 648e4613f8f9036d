/*
 * Opens a PKCS#12 file with its password and signs 32-byte digests with the key inside. Opening
 * verifies the MAC, decrypts the bags, gathers keys and certificates, and takes the first key
 * whose public half equals that of a certificate. The iteration counts and scrypt costs are read
 * and bounded before OpenSSL derives with them. RSA signing is left to OpenSSL, while ECDSA is
 * computed here with the deterministic nonce of RFC 6979. OpenSSL's error queue is shared state:
 * it is cleared around the steps, since failures are classified by what it holds.
 */
#include "kiv_pdf_firma/firmantes/p12.hpp"

#include "kiv_pdf_firma/der/oid.hpp"
#include "ossl.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>
#include <openssl/params.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace kiv_pdf_firma::firmantes::p12 {

namespace {

using der::Bytes;
using der::Vista;

// A buffer for key material: overwritten over its whole capacity when released.
class BufferSecreto {
public:
  explicit BufferSecreto(std::size_t largo = 0) : datos_(largo) {}
  // Moving hands over the allocation, so no second copy of the bytes appears, and declaring it
  // also rules out copying.
  BufferSecreto(BufferSecreto&&) = default;
  // Assignment would release the old allocation without passing through the destructor's wipe.
  BufferSecreto& operator=(BufferSecreto&&) = delete;
  ~BufferSecreto() {
    // Uses the capacity, not the size, because `clear` leaves old bytes beyond the size.
    // `OPENSSL_cleanse` is not optimised away as a plain fill may be.
    if (datos_.capacity() > 0) OPENSSL_cleanse(datos_.data(), datos_.capacity());
  }
  std::vector<std::uint8_t>& datos() { return datos_; }
  const std::vector<std::uint8_t>& datos() const { return datos_; }

private:
  std::vector<std::uint8_t> datos_;
};

ErrorFirma formato(ErrorFirma::Causa causa, std::string texto) {
  return ErrorFirma(ErrorFirma::Caso::Formato, causa, std::move(texto));
}
ErrorFirma interno(const char* paso) {
  return ErrorFirma(ErrorFirma::Caso::Interno, ErrorFirma::Causa::OpenSsl, ossl::ultimo_error(paso));
}

// RC2 and 3DES files need the legacy provider; loading one provider stops the default one from
// loading by itself, so both are loaded.
void cargar_proveedores() {
  static std::once_flag hecho;
  static OSSL_PROVIDER* legado = nullptr;
  static OSSL_PROVIDER* predeterminado = nullptr;
  // Runs once per process, even with several threads opening files. The handles are static so that
  // the exit handler, which captures nothing, can reach them.
  std::call_once(hecho, [] {
    legado = OSSL_PROVIDER_load(nullptr, "legacy");
    predeterminado = OSSL_PROVIDER_load(nullptr, "default");
    // A missing legacy provider is tolerated here, and its error must not stay queued to be read
    // as a failure of the file.
    ERR_clear_error();
    std::atexit([] {
      if (legado != nullptr) OSSL_PROVIDER_unload(legado);
      if (predeterminado != nullptr) OSSL_PROVIDER_unload(predeterminado);
    });
  });
}

// The reader's failure, by the reasons in OpenSSL's error queue.
ErrorFirma fallo_lector() {
  bool contrasena = false, algoritmo = false;
  // Entries are examined from the oldest, and the first that fits either group decides the result.
  for (unsigned long e; (e = ERR_peek_error()) != 0;) {
    const int lib = ERR_GET_LIB(e), razon = ERR_GET_REASON(e);
    // A wrong password decrypts to noise, which shows as bad padding or as content that does not
    // decode, so those reasons count as a password failure too.
    if ((lib == ERR_LIB_PKCS12 && (razon == PKCS12_R_MAC_VERIFY_FAILURE || razon == PKCS12_R_PKCS12_CIPHERFINAL_ERROR ||
                                   razon == PKCS12_R_DECODE_ERROR)) ||
        (lib == ERR_LIB_EVP && (razon == EVP_R_BAD_DECRYPT || razon == EVP_R_INVALID_KEY_LENGTH)))
      contrasena = true;
    if ((lib == ERR_LIB_PKCS12 && (razon == PKCS12_R_UNKNOWN_DIGEST_ALGORITHM ||
                                   razon == PKCS12_R_UNSUPPORTED_PKCS12_MODE || razon == PKCS12_R_MAC_SETUP_ERROR)) ||
        (lib == ERR_LIB_EVP &&
         (razon == EVP_R_UNSUPPORTED_CIPHER || razon == EVP_R_UNSUPPORTED_ALGORITHM || razon == EVP_R_UNKNOWN_CIPHER ||
          razon == EVP_R_UNSUPPORTED_KEYLENGTH || razon == EVP_R_UNSUPPORTED_PRF)) ||
        razon == ERR_R_UNSUPPORTED)
      algoritmo = true;
    if (contrasena || algoritmo) break;
    ERR_get_error();
  }
  if (contrasena) {
    ERR_clear_error();
    return ErrorFirma(ErrorFirma::Caso::Contrasena);
  }
  if (algoritmo) {
    ERR_clear_error();
    return ErrorFirma(ErrorFirma::Caso::Algoritmo, ErrorFirma::Causa::CifradoP12, "cifrado del .p12");
  }
  return formato(ErrorFirma::Causa::P12Ilegible, ossl::ultimo_error("el lector de .p12 falló"));
}

// Gathers the findings of all the safes in the file. Keys and certificates are not paired yet;
// `abrir_p12` does that by comparing public keys.
struct Contenido {
  std::vector<BufferSecreto> claves;  // PKCS#8 PrivateKeyInfo DER
  std::vector<Bytes> certificados;
};

// Borrows the caller's characters, so the secret must outlive it. Null and "" are different
// passwords in PKCS#12 and derive different keys.
struct Contrasena {
  const char* texto;  // null for an absent password
  int largo;
};

// Every key derivation of a file runs as many rounds as the file asks; real files ask for a few
// thousand, and this bound (about two seconds) keeps a file from holding the signer for minutes.
constexpr long kMaxIteraciones = 10'000'000;

// Also the answer when scrypt's work or memory goes over its bounds.
ErrorFirma iteraciones_excesivas() {
  return formato(ErrorFirma::Causa::Iteraciones, "la contraseña pide demasiadas iteraciones");
}

// An absent count is one round; a count that does not fit a long reads as -1 and is refused too.
bool iteraciones_admitidas(const ASN1_INTEGER* n) {
  if (n == nullptr) return true;
  const long v = ASN1_INTEGER_get(n);
  ERR_clear_error();
  return v >= 1 && v <= kMaxIteraciones;
}

// The schemes listed here share one parameter layout, a salt and an iteration count, so
// `cifrado_admitido` can read the count the same way for each.
bool es_pbe_antiguo(int nid) {
  static constexpr int kNids[] = {NID_pbe_WithSHA1And128BitRC4,
                                  NID_pbe_WithSHA1And40BitRC4,
                                  NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                  NID_pbe_WithSHA1And2_Key_TripleDES_CBC,
                                  NID_pbe_WithSHA1And128BitRC2_CBC,
                                  NID_pbe_WithSHA1And40BitRC2_CBC,
                                  NID_pbeWithMD2AndDES_CBC,
                                  NID_pbeWithMD5AndDES_CBC,
                                  NID_pbeWithMD2AndRC2_CBC,
                                  NID_pbeWithMD5AndRC2_CBC,
                                  NID_pbeWithSHA1AndDES_CBC,
                                  NID_pbeWithSHA1AndRC2_CBC};
  return std::find(std::begin(kNids), std::end(kNids), nid) != std::end(kNids);
}

// scrypt's work is N·r·p mixes of 128·r bytes and its memory 128·r·(N + p) bytes. 2^22 mixes
// take about as long as the rounds above (OpenSSL makes files with N = 2^14, r = 8, p = 1); the
// memory is OpenSSL's own ceiling, which it would otherwise find only once it starts.
constexpr std::uint64_t kMaxMezclasScrypt = std::uint64_t{1} << 22;
// 32 MiB. N = 2^14, r = 8, p = 1 needs 128 * 8 * 16385 = 16,778,240 bytes and 2^17 mixes, so it is
// within both bounds.
constexpr std::uint64_t kMaxMemoriaScrypt = std::uint64_t{32} << 20;

// An absent or unreadable parameter reads as 0, which no bound admits.
std::uint64_t entero_sin_signo(const ASN1_INTEGER* n) {
  std::uint64_t v = 0;
  if (n == nullptr || ASN1_INTEGER_get_uint64(&v, n) != 1) v = 0;
  ERR_clear_error();
  return v;
}

bool scrypt_admitido(const SCRYPT_PARAMS& s) {
  const std::uint64_t n = entero_sin_signo(s.costParameter), r = entero_sin_signo(s.blockSize),
                      p = entero_sin_signo(s.parallelizationParameter);
  // Has to come first, because the next check divides by n and by n * r.
  if (n == 0 || r == 0 || p == 0) return false;
  // Each factor is checked before it multiplies, so no product can wrap.
  if (n > kMaxMezclasScrypt || r > kMaxMezclasScrypt / n || p > kMaxMezclasScrypt / (n * r)) return false;
  // Cannot overflow: n * r and r * p are each at most 2^22 by now, so the result is at most 128 *
  // 2^23 = 2^30.
  return 128 * r * (n + p) <= kMaxMemoriaScrypt;
}

// Whether the key derivation of PBES2 stays within the bounds: PBKDF2's rounds, scrypt's work and
// memory. OpenSSL knows no other derivation for PBES2, and refuses it without deriving.
bool derivacion_admitida(const X509_ALGOR* derivacion) {
  if (derivacion == nullptr) return true;
  switch (OBJ_obj2nid(derivacion->algorithm)) {
    case NID_id_pbkdf2: {
      using Pbkdf2 = std::unique_ptr<PBKDF2PARAM, ossl::Liberar<PBKDF2PARAM_free>>;
      const Pbkdf2 k(
          static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), derivacion->parameter)));
      return k == nullptr || iteraciones_admitidas(k->iter);
    }
    case NID_id_scrypt: {
      using Scrypt = std::unique_ptr<SCRYPT_PARAMS, ossl::Liberar<SCRYPT_PARAMS_free>>;
      const Scrypt s(
          static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), derivacion->parameter)));
      return s == nullptr || scrypt_admitido(*s);
    }
    default:
      return true;
  }
}

// Whether the cost of a password-based encryption stays within the bounds, read before any
// derivation: PBES2 with PBKDF2 or scrypt, and the PKCS#12 and PKCS#5 v1 schemes. Parameters that
// do not read are left to OpenSSL, which refuses them without deriving.
bool cifrado_admitido(const X509_ALGOR* alg) {
  if (alg == nullptr || alg->parameter == nullptr) return true;
  const int nid = OBJ_obj2nid(alg->algorithm);
  // PBES2 names a key derivation and a cipher separately; the cost set by the file lies in the
  // derivation.
  if (nid == NID_pbes2) {
    using Pbes2 = std::unique_ptr<PBE2PARAM, ossl::Liberar<PBE2PARAM_free>>;
    const Pbes2 p2(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
    return p2 == nullptr || derivacion_admitida(p2->keyfunc);
  }
  if (!es_pbe_antiguo(nid)) return true;
  using Pbe = std::unique_ptr<PBEPARAM, ossl::Liberar<PBEPARAM_free>>;
  const Pbe p(static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
  return p == nullptr || iteraciones_admitidas(p->iter);
}

// The pointers obtained here are borrowed from the bag, so nothing is freed. A bag without an
// encrypted key has no cost to check.
bool clave_admitida(const PKCS12_SAFEBAG* bolsa) {
  const X509_SIG* cifrada = PKCS12_SAFEBAG_get0_pkcs8(bolsa);
  if (cifrada == nullptr) return true;
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* datos = nullptr;
  X509_SIG_get0(cifrada, &alg, &datos);
  return cifrado_admitido(alg);
}

// `d` is a union, so the caller must already know that the type is encrypted data.
bool datos_admitidos(const PKCS7* p7) {
  if (p7->d.encrypted == nullptr || p7->d.encrypted->enc_data == nullptr) return true;
  return cifrado_admitido(p7->d.encrypted->enc_data->algorithm);
}

// Walks the bags in file order and appends what it finds to `salida`. The bags remain the
// caller's. After an error `salida` may be partly filled, and `leer_archivo` discards it.
std::expected<void, ErrorFirma> recorrer(const STACK_OF(PKCS12_SAFEBAG) * bolsas, Contrasena c, Contenido& salida,
                                         int profundidad) {
  // The top level is 0, so nine levels are read before this refuses.
  if (profundidad > 8) return std::unexpected(formato(ErrorFirma::Causa::P12Anidado, "bolsas anidadas en exceso"));
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bolsas); ++i) {
    const PKCS12_SAFEBAG* bolsa = sk_PKCS12_SAFEBAG_value(bolsas, i);
    const PKCS8_PRIV_KEY_INFO* p8 = nullptr;
    // Declared outside the switch because `p8` may point into it until the key is serialised at
    // the end of the iteration.
    ossl::Pkcs8 descifrada;
    switch (PKCS12_SAFEBAG_get_nid(bolsa)) {
      case NID_keyBag:
        p8 = PKCS12_SAFEBAG_get0_p8inf(bolsa);
        break;
      case NID_pkcs8ShroudedKeyBag:
        // Must precede the decryption, which is where the rounds are run.
        if (!clave_admitida(bolsa)) return std::unexpected(iteraciones_excesivas());
        descifrada.reset(PKCS12_decrypt_skey(bolsa, c.texto, c.largo));
        if (descifrada == nullptr) return std::unexpected(fallo_lector());
        p8 = descifrada.get();
        break;
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bolsa) != NID_x509Certificate)
          return std::unexpected(formato(ErrorFirma::Causa::NoX509, "certificado de un tipo que no es X.509"));
        using X509_ = std::unique_ptr<X509, ossl::Liberar<X509_free>>;
        const X509_ cert(PKCS12_SAFEBAG_get1_cert(bolsa));
        // With a null output `i2d_X509` only measures. The second call writes and advances the
        // pointer it is given, hence the separate `p`.
        const int largo = cert == nullptr ? 0 : i2d_X509(cert.get(), nullptr);
        if (largo <= 0) return std::unexpected(fallo_lector());
        Bytes der(static_cast<std::size_t>(largo));
        unsigned char* p = der.data();
        i2d_X509(cert.get(), &p);
        salida.certificados.push_back(std::move(der));
        break;
      }
      case NID_safeContentsBag:
        if (auto bien = recorrer(PKCS12_SAFEBAG_get0_safes(bolsa), c, salida, profundidad + 1); !bien) return bien;
        break;
      // Other bags, such as CRLs and secrets, are skipped and do not spoil the file.
      default:
        break;
    }
    // Set only by the two key bags, so a plain key and a decrypted one are copied out by the same
    // code.
    if (p8 != nullptr) {
      const int largo = i2d_PKCS8_PRIV_KEY_INFO(p8, nullptr);
      // A key that cannot be serialised is passed over, since another one in the file may still
      // serve.
      if (largo <= 0) continue;
      BufferSecreto copia(static_cast<std::size_t>(largo));
      unsigned char* p = copia.datos().data();
      i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
      salida.claves.push_back(std::move(copia));
    }
  }
  return {};
}

std::expected<Contenido, ErrorFirma> leer_archivo(Vista datos, const kiv_pdf_core::Secreto& contrasena) {
  // The providers must be in place before any MAC or decryption, or older ciphers would be
  // reported as unsupported.
  cargar_proveedores();
  ERR_clear_error();
  const unsigned char* p = datos.data();
  const ossl::Pkcs12 archivo(d2i_PKCS12(nullptr, &p, static_cast<long>(datos.size())));
  if (archivo == nullptr) {
    ERR_clear_error();
    return std::unexpected(formato(ErrorFirma::Causa::NoP12, "no es un archivo .p12/.pfx"));
  }
  Contrasena c{contrasena.c_str(), static_cast<int>(contrasena.ver().size())};
  // A file without a MAC goes straight on, and a wrong password then shows only when something
  // fails to decrypt.
  if (PKCS12_mac_present(archivo.get())) {
    const ASN1_INTEGER* iteraciones = nullptr;
    // Asks for the iteration count alone; the pointer still belongs to the file.
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iteraciones, archivo.get());
    // Verifying the MAC derives a key with this many rounds, so the count is checked beforehand.
    if (!iteraciones_admitidas(iteraciones)) return std::unexpected(iteraciones_excesivas());
    if (PKCS12_verify_mac(archivo.get(), c.texto, c.largo) != 1) {
      // As OpenSSL's own reader does, an empty password is also tried as no password at all.
      if (c.largo == 0 && PKCS12_verify_mac(archivo.get(), nullptr, 0) == 1) {
        ERR_clear_error();
        // The bags must be decrypted with the same form of the password that satisfied the MAC.
        c.texto = nullptr;
      } else {
        // A MAC that does not match leaves nothing in the queue; a failure to compute it does.
        if (ERR_peek_error() == 0) return std::unexpected(ErrorFirma(ErrorFirma::Caso::Contrasena));
        return std::unexpected(fallo_lector());
      }
    }
  }
  using Pilas =
      std::unique_ptr<STACK_OF(PKCS7), decltype([](STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); })>;
  const Pilas seguros(PKCS12_unpack_authsafes(archivo.get()));
  if (seguros == nullptr) return std::unexpected(fallo_lector());
  Contenido contenido;
  using Bolsas = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), decltype([](STACK_OF(PKCS12_SAFEBAG) * s) {
                                   sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
                                 })>;
  for (int i = 0; i < sk_PKCS7_num(seguros.get()); ++i) {
    // Borrowed from `seguros`, which frees the whole stack when the function ends.
    PKCS7* p7 = sk_PKCS7_value(seguros.get(), i);
    Bolsas bolsas;
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data:
        bolsas.reset(PKCS12_unpack_p7data(p7));
        break;
      case NID_pkcs7_encrypted:
        // The same order as for keys: the cost is checked, then the contents are decrypted.
        if (!datos_admitidos(p7)) return std::unexpected(iteraciones_excesivas());
        bolsas.reset(PKCS12_unpack_p7encdata(p7, c.texto, c.largo));
        break;
      // Safes protected by other means, such as a recipient's public key, cannot be opened with a
      // password.
      default:
        return std::unexpected(formato(ErrorFirma::Causa::NoP12, "no es un archivo .p12/.pfx"));
    }
    if (bolsas == nullptr) return std::unexpected(fallo_lector());
    if (auto bien = recorrer(bolsas.get(), c, contenido, 0); !bien) return std::unexpected(std::move(bien.error()));
  }
  return contenido;
}

// Meant for EC keys only: any type other than P256 maps to P-384, so Rsa must not be passed.
int nid_de(TipoClave tipo) { return tipo == TipoClave::P256 ? NID_X9_62_prime256v1 : NID_secp384r1; }

// The SubjectPublicKeyInfo of an RSA key: rsaEncryption with NULL and the RSAPublicKey.
std::optional<Bytes> spki_rsa(const EVP_PKEY* clave) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  const bool bien = EVP_PKEY_get_bn_param(clave, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
                    EVP_PKEY_get_bn_param(clave, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
  // Ownership is taken before `bien` is tested, so that `n` is freed even when reading `e` fails.
  const ossl::Numero nn(n), ee(e);
  if (!bien) return std::nullopt;
  Bytes bn(static_cast<std::size_t>(BN_num_bytes(n))), be(static_cast<std::size_t>(BN_num_bytes(e)));
  BN_bn2bin(n, bn.data());
  BN_bn2bin(e, be.data());
  // A BIT STRING starts with its count of unused bits, zero here because the key fills whole
  // bytes.
  Bytes bits{0x00};
  const Bytes publica = der::secuencia({der::entero_sin_signo(bn), der::entero_sin_signo(be)});
  bits.insert(bits.end(), publica.begin(), publica.end());
  // `abrir_p12` compares this with the certificate's key byte for byte, so the NULL parameter and
  // the minimal integers must be exactly as in DER.
  return der::secuencia(
      {der::secuencia({der::oid(der::oids::kRsaEncryption), der::nulo()}), der::tlv(der::etiqueta::kBits, bits)});
}

// The SubjectPublicKeyInfo of an EC key, its point d·G uncompressed.
std::optional<Bytes> spki_ec(const EC_GROUP* grupo, const BIGNUM* escalar, TipoClave tipo) {
  const ossl::Punto q(EC_POINT_new(grupo));
  const ossl::ContextoNumeros ctx(BN_CTX_new());
  // The point is computed from the private scalar and not taken from the file, where the public
  // part is optional.
  if (q == nullptr || ctx == nullptr || EC_POINT_mul(grupo, q.get(), escalar, nullptr, nullptr, ctx.get()) != 1)
    return std::nullopt;
  Bytes bits{0x00};
  // The first call only measures. On P-256 the point takes 1 + 32 + 32 = 65 bytes, so `bits` grows
  // to 66 with the count in front.
  const std::size_t largo = EC_POINT_point2oct(grupo, q.get(), POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, ctx.get());
  if (largo == 0) return std::nullopt;
  bits.resize(1 + largo);
  EC_POINT_point2oct(grupo, q.get(), POINT_CONVERSION_UNCOMPRESSED, bits.data() + 1, largo, ctx.get());
  const Vista curva = tipo == TipoClave::P256 ? der::oids::kP256 : der::oids::kP384;
  return der::secuencia(
      {der::secuencia({der::oid(der::oids::kEcPublicKey), der::oid(curva)}), der::tlv(der::etiqueta::kBits, bits)});
}

}  // namespace

// Either `rsa` is set, or `grupo` and `escalar` are; `tipo_` tells `firmar` which half to use.
struct FirmanteP12::Clave {
  ossl::Clave rsa;
  ossl::Grupo grupo;
  ossl::Numero escalar;  // BN_FLG_CONSTTIME
};

namespace {

// A private key together with the public key worked out from it, which serves to find its
// certificate.
struct ClaveLeida {
  std::unique_ptr<FirmanteP12::Clave> clave;
  TipoClave tipo;
  Bytes spki;
};

// An RSA key, or an EC key on P-256 or P-384, that OpenSSL finds consistent; anything else none.
std::optional<ClaveLeida> leer_clave(const BufferSecreto& pkcs8) {
  const unsigned char* p = pkcs8.datos().data();
  const ossl::Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pkcs8.datos().size())));
  if (info == nullptr) return std::nullopt;
  ossl::Clave clave(EVP_PKCS82PKEY(info.get()));
  if (clave == nullptr) return std::nullopt;
  // RSA: the numbers agree with each other (the primes are not tested again); EC: the scalar is
  // in range and the point, when the file has one, is its own.
  const bool rsa = EVP_PKEY_is_a(clave.get(), "RSA");
  const ossl::ContextoClave ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, clave.get(), nullptr));
  if (ctx == nullptr || (rsa ? EVP_PKEY_pairwise_check(ctx.get()) : EVP_PKEY_check(ctx.get())) != 1)
    return std::nullopt;
  auto leida = std::make_unique<FirmanteP12::Clave>();
  if (rsa) {
    auto spki = spki_rsa(clave.get());
    if (!spki) return std::nullopt;
    leida->rsa = std::move(clave);
    return ClaveLeida{std::move(leida), TipoClave::Rsa, std::move(*spki)};
  }
  if (!EVP_PKEY_is_a(clave.get(), "EC")) return std::nullopt;
  char nombre[64] = {};
  std::size_t largo = 0;
  if (EVP_PKEY_get_utf8_string_param(clave.get(), OSSL_PKEY_PARAM_GROUP_NAME, nombre, sizeof nombre, &largo) != 1)
    return std::nullopt;
  const std::string_view curva(nombre, largo);
  TipoClave tipo;
  if (curva == "prime256v1") tipo = TipoClave::P256;
  else if (curva == "secp384r1") tipo = TipoClave::P384;
  else return std::nullopt;
  BIGNUM* escalar = nullptr;
  if (EVP_PKEY_get_bn_param(clave.get(), OSSL_PKEY_PARAM_PRIV_KEY, &escalar) != 1) return std::nullopt;
  // OpenSSL allocated this number for the caller, so it is owned at once and the early returns
  // below release it.
  leida->escalar.reset(escalar);
  // Asks OpenSSL for its constant-time routines, such as modular inversion, whenever this number
  // takes part.
  BN_set_flags(escalar, BN_FLG_CONSTTIME);
  leida->grupo.reset(EC_GROUP_new_by_curve_name(nid_de(tipo)));
  if (leida->grupo == nullptr) return std::nullopt;
  auto spki = spki_ec(leida->grupo.get(), escalar, tipo);
  if (!spki) return std::nullopt;
  return ClaveLeida{std::move(leida), tipo, std::move(*spki)};
}

}  // namespace

// Keys are tried in file order and the first with a matching certificate wins. Unreadable keys and
// certificates are skipped; SinClave means that no pair was left.
std::expected<std::unique_ptr<FirmanteP12>, ErrorFirma> abrir_p12(Vista datos,
                                                                  const kiv_pdf_core::Secreto& contrasena) {
  auto contenido = leer_archivo(datos, contrasena);
  ERR_clear_error();
  if (!contenido) return std::unexpected(std::move(contenido.error()));
  const std::vector<Bytes>& pool = contenido->certificados;
  for (const BufferSecreto& pkcs8 : contenido->claves) {
    auto clave = leer_clave(pkcs8);
    ERR_clear_error();
    if (!clave) continue;
    for (const Bytes& candidato : pool) {
      auto c = der::certificado::leer(candidato);
      // Equal encodings of the public key are what ties a key to its certificate; friendly names
      // and local identifiers in the file are not consulted.
      if (!c || der::codificar(*c->clave) != clave->spki) continue;
      auto tipo = der::certificado::tipo_clave(candidato);
      // Once the certificate matches, a key type that cannot be told ends the search with that
      // error instead of trying further pairs.
      if (!tipo) return std::unexpected(std::move(tipo.error()));
      return std::make_unique<FirmanteP12>(std::move(clave->clave), candidato,
                                           der::certificado::armar_cadena(candidato, pool), *tipo);
    }
  }
  return std::unexpected(ErrorFirma(ErrorFirma::Caso::SinClave));
}

FirmanteP12::FirmanteP12(std::unique_ptr<Clave> clave, Bytes certificado, std::vector<Bytes> cadena, TipoClave tipo)
    : clave_(std::move(clave)), certificado_(std::move(certificado)), cadena_(std::move(cadena)), tipo_(tipo) {}

// Defined here, where `Clave` is a complete type, since the destructor has to delete one.
FirmanteP12::~FirmanteP12() = default;

namespace {

// HMAC_K over the concatenation of `partes`, into `salida` (as long as the digest).
bool hmac(const char* md, Vista k, std::initializer_list<Vista> partes, std::vector<std::uint8_t>& salida) {
  using Mac = std::unique_ptr<EVP_MAC, ossl::Liberar<EVP_MAC_free>>;
  using ContextoMac = std::unique_ptr<EVP_MAC_CTX, ossl::Liberar<EVP_MAC_CTX_free>>;
  const Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  const ContextoMac ctx(mac == nullptr ? nullptr : EVP_MAC_CTX_new(mac.get()));
  // The parameter interface takes a non-const pointer, although the digest name is only read.
  // Length 0 lets OpenSSL measure the string.
  OSSL_PARAM parametros[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(md), 0),
                             OSSL_PARAM_construct_end()};
  if (ctx == nullptr || EVP_MAC_init(ctx.get(), k.data(), k.size(), parametros) != 1) return false;
  for (const Vista parte : partes)
    if (EVP_MAC_update(ctx.get(), parte.data(), parte.size()) != 1) return false;
  std::size_t largo = 0;
  // Output is written only after the key and the parts have been absorbed, so `salida` may be the
  // same buffer as either; `nonce` relies on this to update K and V in place.
  return EVP_MAC_final(ctx.get(), salida.data(), &largo, salida.size()) == 1 && largo == salida.size();
}

// bits2int of RFC 6979: the leftmost qlen bits of `bytes` as a number.
ossl::Numero bits2int(Vista bytes, int qlen) {
  ossl::Numero n(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
  // Negative or zero when the input has no more bits than q, and then nothing is shifted. A
  // 64-byte hash with a 256-bit order drops its low 256 bits.
  const int sobra = static_cast<int>(bytes.size() * 8) - qlen;
  if (n != nullptr && sobra > 0) BN_rshift(n.get(), n.get(), sobra);
  return n;
}

// RFC 6979 section 3.2 with no additional data.
ossl::Numero nonce(const BIGNUM* q, const BIGNUM* x, Vista h1, const char* md_nombre) {
  const EVP_MD* md = EVP_get_digestbyname(md_nombre);
  if (md == nullptr) return nullptr;
  const int qlen = BN_num_bits(q);
  // Rounded up to whole bytes: the width at which the private key and the reduced hash enter the
  // HMAC.
  const std::size_t rlen = static_cast<std::size_t>((qlen + 7) / 8);
  const std::size_t hlen = static_cast<std::size_t>(EVP_MD_get_size(md));
  BufferSecreto xo(rlen), ho(rlen), v(hlen), k(hlen), t;
  // Reserved once, so that growing it leaves no unwiped copy behind.
  t.datos().reserve(rlen + hlen);
  ossl::Numero z = bits2int(h1, qlen);
  // `BN_bn2binpad` fails if x needs more than `rlen` bytes; shorter values get leading zeros.
  if (z == nullptr || BN_bn2binpad(x, xo.datos().data(), static_cast<int>(rlen)) < 0) return nullptr;
  // One subtraction is enough: z is below 2^qlen and q is at least 2^(qlen-1), so z is below 2q.
  if (BN_cmp(z.get(), q) >= 0) BN_sub(z.get(), z.get(), q);
  BN_bn2binpad(z.get(), ho.datos().data(), static_cast<int>(rlen));
  // The starting values set by the RFC: V all ones bytes (0x01), K all zero bytes.
  std::ranges::fill(v.datos(), 0x01);
  std::ranges::fill(k.datos(), 0x00);
  constexpr std::uint8_t kCero[] = {0x00}, kUno[] = {0x01};
  auto& V = v.datos();
  auto& K = k.datos();
  // The order matters, because each new V is computed with the K just updated. The 0x00 and 0x01
  // bytes keep the two rounds apart.
  bool bien = hmac(md_nombre, K, {V, kCero, xo.datos(), ho.datos()}, K) && hmac(md_nombre, K, {V}, V) &&
              hmac(md_nombre, K, {V, kUno, xo.datos(), ho.datos()}, K) && hmac(md_nombre, K, {V}, V);
  // A candidate that is zero or not below q is discarded, and K and V advance so that the next one
  // differs. After 64 attempts the result is null.
  for (int intento = 0; bien && intento < 64; ++intento) {
    t.datos().clear();
    // Joins HMAC blocks until there are at least qlen bits; when the hash is as long as the order,
    // one block does.
    while (bien && t.datos().size() * 8 < static_cast<std::size_t>(qlen)) {
      bien = hmac(md_nombre, K, {V}, V);
      t.datos().insert(t.datos().end(), V.begin(), V.end());
    }
    if (!bien) break;
    ossl::Numero candidato = bits2int(t.datos(), qlen);
    if (candidato == nullptr) return nullptr;
    BN_set_flags(candidato.get(), BN_FLG_CONSTTIME);
    if (!BN_is_zero(candidato.get()) && BN_cmp(candidato.get(), q) < 0) return candidato;
    bien = hmac(md_nombre, K, {V, kCero}, K) && hmac(md_nombre, K, {V}, V);
  }
  return nullptr;
}

// The optional is filled on every path, so `firmar` may dereference it directly.
std::optional<Bytes> magnitud(const BIGNUM* n) {
  Bytes b(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, b.data());
  return b;
}

}  // namespace

// For RSA the result is a PKCS#1 v1.5 signature as long as the modulus; for EC it is a DER
// sequence of r and s. The RSA branch labels the 32 bytes as SHA-256.
std::expected<Bytes, ErrorFirma> FirmanteP12::firmar(std::span<const std::uint8_t, 32> resumen) {
  if (tipo_ == TipoClave::Rsa) {
    // Signs with a duplicate, so the stored key is not handed to the signing context. If
    // duplication fails, `ctx` is null and the check below reports it.
    const ossl::Clave copia(EVP_PKEY_dup(clave_->rsa.get()));
    const ossl::ContextoClave ctx(copia == nullptr ? nullptr
                                                   : EVP_PKEY_CTX_new_from_pkey(nullptr, copia.get(), nullptr));
    std::size_t largo = 0;
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &largo, resumen.data(), resumen.size()) != 1)
      return std::unexpected(interno("firma RSA"));
    Bytes firma(largo);
    if (EVP_PKEY_sign(ctx.get(), firma.data(), &largo, resumen.data(), resumen.size()) != 1)
      return std::unexpected(interno("firma RSA"));
    // RSA signatures have the width of the modulus: with 2048 bits, a 255-byte result would gain
    // one leading zero to make 256.
    const std::size_t modulo = static_cast<std::size_t>(EVP_PKEY_get_size(copia.get()));
    firma.resize(largo);
    if (largo < modulo) firma.insert(firma.begin(), modulo - largo, 0x00);
    return firma;
  }
  const EC_GROUP* grupo = clave_->grupo.get();
  const BIGNUM* q = EC_GROUP_get0_order(grupo);
  const BIGNUM* x = clave_->escalar.get();
  // P-384 signs the same number as the 32 bytes, widened to the curve's hash length.
  Bytes h(tipo_ == TipoClave::P384 ? 16 : 0, 0x00);
  // For P-384 this makes 16 + 32 = 48 bytes, exactly 384 bits, so `bits2int` shifts nothing and
  // the number equals the original digest.
  h.insert(h.end(), resumen.begin(), resumen.end());
  const ossl::ContextoNumeros ctx(BN_CTX_secure_new());
  const ossl::Numero k = nonce(q, x, h, tipo_ == TipoClave::P384 ? "SHA384" : "SHA256");
  // May be equal to or above q; the modular addition below reduces it.
  const ossl::Numero z = bits2int(h, BN_num_bits(q));
  const ossl::Punto punto(EC_POINT_new(grupo));
  ossl::Numero r(BN_new()), s(BN_new()), t(BN_new()), kinv(BN_new());
  // Computes r as the x coordinate of k·G mod q, then s = k⁻¹ · (z + r·x) mod q, stopping at the
  // first failure. A zero r or s is an error and not a retry, since the same input would yield the
  // same nonce.
  const bool bien = ctx != nullptr && k != nullptr && z != nullptr && punto != nullptr && r && s && t && kinv &&
                    EC_POINT_mul(grupo, punto.get(), k.get(), nullptr, nullptr, ctx.get()) == 1 &&
                    EC_POINT_get_affine_coordinates(grupo, punto.get(), t.get(), nullptr, ctx.get()) == 1 &&
                    BN_nnmod(r.get(), t.get(), q, ctx.get()) == 1 && !BN_is_zero(r.get()) &&
                    BN_mod_inverse(kinv.get(), k.get(), q, ctx.get()) != nullptr &&
                    BN_mod_mul(t.get(), r.get(), x, q, ctx.get()) == 1 &&
                    BN_mod_add(t.get(), t.get(), z.get(), q, ctx.get()) == 1 &&
                    BN_mod_mul(s.get(), kinv.get(), t.get(), q, ctx.get()) == 1 && !BN_is_zero(s.get());
  if (!bien) return std::unexpected(interno("firma ECDSA"));
  // Both numbers are nonzero here, and the encoder adds a zero byte when the top bit is set so
  // that they read as positive.
  return der::secuencia({der::entero_sin_signo(*magnitud(r.get())), der::entero_sin_signo(*magnitud(s.get()))});
}

// Gives the nonce for plain big-endian inputs, padded to the byte length of the order. The result
// is empty if the order is zero, the digest name is unknown, x is too long for the order, or an
// OpenSSL step fails.
Bytes nonce_rfc6979(Vista orden, Vista x, Vista h1, std::string_view resumen) {
  const ossl::Numero q(BN_bin2bn(orden.data(), static_cast<int>(orden.size()), nullptr));
  const ossl::Numero d(BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr));
  if (q == nullptr || d == nullptr || BN_is_zero(q.get())) return {};
  const ossl::Numero k = nonce(q.get(), d.get(), h1, std::string(resumen).c_str());
  if (k == nullptr) return {};
  Bytes salida(static_cast<std::size_t>(BN_num_bytes(q.get())));
  BN_bn2binpad(k.get(), salida.data(), static_cast<int>(salida.size()));
  return salida;
}

}  // namespace kiv_pdf_firma::firmantes::p12
