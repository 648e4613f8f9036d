#pragma once
// PKCS#11 modules and tokens: the modules installed at their usual places, each module loaded and
// initialised once per process, the listings of tokens and of the certificates on a token, and the
// errors of the PKCS#11 calls. Our own client over p11-kit's pkcs11.h: dlopen, C_GetFunctionList.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_firma/der/certificado.hpp"
#include "kiv_pdf_firma/der/der.hpp"
#include "kiv_pdf_firma/error.hpp"
#include "kiv_pdf_firma/firmantes/firmante.hpp"

// p11-kit's compatible names are macros (value, reserved, flags...) that would rename identifiers
// of ours; its GNU names are plain declarations.
#ifndef CRYPTOKI_GNU
#define CRYPTOKI_GNU 1
#endif
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_firma {

// A slot that holds a token; the interface hands `ranura` back in `Origen`.
struct TokenPkcs11 {
  std::uint64_t ranura = 0;
  std::string nombre;  // the token's label
};

constexpr auto tabla_json(std::type_identity<TokenPkcs11>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("TokenPkcs11", json::campo("ranura", &TokenPkcs11::ranura),
                        json::campo("nombre", &TokenPkcs11::nombre));
}

struct CertificadoToken {
  std::uint64_t ranura = 0;
  std::string token;  // the label of the token that holds it
  std::string id;     // the object's identifier, lower-case hexadecimal; handed back in `Origen`
  CertificadoInfo info;
};

constexpr auto tabla_json(std::type_identity<CertificadoToken>) {
  namespace json = kiv_pdf_core::json;
  return json::registro("CertificadoToken", json::campo("ranura", &CertificadoToken::ranura),
                        json::campo("token", &CertificadoToken::token), json::campo("id", &CertificadoToken::id),
                        json::campo("info", &CertificadoToken::info));
}

namespace firmantes::pkcs11 {

// A failure of the PKCS#11 client.
struct FalloPkcs11 {
  enum class Tipo : std::uint8_t {
    Carga,        // the library could not be loaded or gave no function list; `texto` says why
    Retorno,      // `funcion` (without "C_") answered `valor`
    PunteroNulo,  // the module's function list leaves the called function empty
    Respuesta,    // `funcion` answered CKR_OK with something unusable; `texto` says what
  };
  Tipo tipo = Tipo::Retorno;
  std::string funcion;
  ck_rv_t valor = CKR_OK;
  std::string texto;

  // "Function::Login: PKCS11 error: CKR_PIN_EXPIRED", "Calling a NULL function pointer",
  // "Function::GetSlotList: {texto}", or the loader's text.
  std::string descripcion() const;
};

// The name of a return value ("CKR_PIN_LOCKED"); an unknown one in hexadecimal.
std::string nombre_retorno(ck_rv_t valor);

// Wrong and locked PINs become Pin and PinBloqueado; a load failure "no se pudo cargar la
// biblioteca: {}"; anything else Dispositivo with the client's text.
ErrorFirma error_pkcs11(const FalloPkcs11& fallo);

// One loaded and initialised module. It is never finalised; the last reference unloads it.
class Modulo {
public:
  Modulo(void* biblioteca, ck_function_list* funciones) : biblioteca_(biblioteca), funciones_(funciones) {}
  ~Modulo();
  Modulo(const Modulo&) = delete;
  Modulo& operator=(const Modulo&) = delete;

  const ck_function_list& funciones() const { return *funciones_; }

private:
  void* biblioteca_;
  ck_function_list* funciones_;
};

using ModuloPkcs11 = std::shared_ptr<const Modulo>;

// The value of an environment variable, or none.
using Entorno = std::function<std::optional<std::string>(std::string_view nombre)>;

// The candidate module files of an operating system ("windows", "linux"), in order; whether they
// exist is not looked at.
std::vector<std::filesystem::path> rutas_modulos(std::string_view sistema, const Entorno& entorno);

// The candidates of this system that are regular files (links followed), in candidate order.
std::vector<std::filesystem::path> modulos_presentes();

// The module at `modulo`, loaded and initialised once per process; later calls with the same path
// (compared by components) share it. The file is checked on every call, before the cache.
std::expected<ModuloPkcs11, ErrorFirma> cargar_modulo(std::string_view modulo);

// The slots of the module that hold an initialised token, with their labels; no session, no PIN.
std::expected<std::vector<TokenPkcs11>, ErrorFirma> tokens_modulo(std::string_view modulo);

// A read-only session on one slot, closed when it goes (failures ignored). It keeps the module.
class Sesion {
public:
  Sesion(ModuloPkcs11 modulo, ck_session_handle_t handle) : modulo_(std::move(modulo)), handle_(handle) {}
  ~Sesion();
  Sesion(const Sesion&) = delete;
  Sesion& operator=(const Sesion&) = delete;

  const ck_function_list& funciones() const { return modulo_->funciones(); }
  ck_session_handle_t handle() const { return handle_; }

private:
  ModuloPkcs11 modulo_;
  ck_session_handle_t handle_;
};

// A certificate object of a token: its CKA_VALUE (the DER) and its CKA_ID (empty when it has none).
struct ObjetoCertificado {
  der::Bytes valor;
  der::Bytes id;
};

// Every certificate object of the session, in the token's order; one without CKA_VALUE is left out.
std::expected<std::vector<ObjetoCertificado>, ErrorFirma> objetos_certificado(const Sesion& sesion);

// The first private key whose CKA_ID is `id`; none when there is none.
std::expected<std::optional<ck_object_handle_t>, ErrorFirma> buscar_objeto(const Sesion& sesion, der::Vista id);

// A raw ECDSA signature (r then s, of equal lengths) as the DER ECDSA-Sig-Value.
std::expected<der::Bytes, ErrorFirma> firma_ec_der(der::Vista crudo);

// The certificates on the token of slot `ranura` that can sign: described, with a CKA_ID and a
// private key of that id. Logs in with `pin` (also an empty one), on a read-only session.
std::expected<std::vector<CertificadoToken>, ErrorFirma> certificados_token(std::string_view modulo,
                                                                            std::uint64_t ranura,
                                                                            const kiv_pdf_core::Secreto& pin);

// The signer of a token's certificate with its private key, on a session logged in as the user.
// It keeps its own copy of the PIN for keys that ask for it on every signature, and when it goes
// logs out, closes the session and wipes that copy, in this order.
class FirmanteToken final : public Firmante {
public:
  FirmanteToken(ModuloPkcs11 modulo, der::Bytes certificado, std::vector<der::Bytes> cadena, kiv_pdf_core::Secreto pin,
                std::unique_ptr<Sesion> sesion, ck_object_handle_t clave, bool siempre_autenticar, TipoClave tipo);
  ~FirmanteToken() override;

  std::span<const std::uint8_t> certificado() const override { return certificado_; }
  const std::vector<der::Bytes>& cadena() const override { return cadena_; }
  bool es_ec() const override { return tipo_ != TipoClave::Rsa; }
  // CKM_ECDSA over the digest for EC keys, CKM_RSA_PKCS over its SHA-256 DigestInfo for RSA.
  std::expected<der::Bytes, ErrorFirma> firmar(std::span<const std::uint8_t, 32> resumen) override;

  TipoClave tipo_clave() const { return tipo_; }
  bool siempre_autenticar() const { return siempre_autenticar_; }

private:
  // Declared in the reverse of the release order: the session goes first, the module last.
  ModuloPkcs11 modulo_;
  der::Bytes certificado_;
  std::vector<der::Bytes> cadena_;
  kiv_pdf_core::Secreto pin_;
  std::unique_ptr<Sesion> sesion_;
  ck_object_handle_t clave_;
  bool siempre_autenticar_;
  TipoClave tipo_;
};

// Opens the signer of the certificate whose id (as `certificados_token` gives it, lower-case
// hexadecimal) is `id`. The caller keeps and wipes its own `pin`.
std::expected<std::unique_ptr<FirmanteToken>, ErrorFirma> abrir_token(std::string_view modulo, std::uint64_t ranura,
                                                                      std::string_view id,
                                                                      const kiv_pdf_core::Secreto& pin);

}  // namespace firmantes::pkcs11

}  // namespace kiv_pdf_firma
