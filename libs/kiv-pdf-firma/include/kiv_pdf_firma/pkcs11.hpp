#pragma once
// PKCS#11 modules and tokens: the modules installed at their usual places, each module loaded and
// initialised once per process, the listings of tokens and of the certificates on a token, and the
// errors of the PKCS#11 calls. Our own client over p11-kit's pkcs11.h: dlopen, C_GetFunctionList.

#include "kiv_pdf_core/json/tabla.hpp"
#include "kiv_pdf_firma/certificado.hpp"
#include "kiv_pdf_firma/error.hpp"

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

namespace pkcs11 {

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

}  // namespace pkcs11

}  // namespace kiv_pdf_firma
