#pragma once
// The calls of our PKCS#11 client into a module's function list.

#include "kiv_pdf_firma/firmantes/pkcs11.hpp"

#include <expected>
#include <string>

namespace kiv_pdf_firma::firmantes::pkcs11 {

// The token's label: the 32 blank-padded bytes as UTF-8 (ill-formed bytes as U+FFFD), without the
// padding and without white space at either end.
std::string etiqueta(const ck_token_info& info);

inline FalloPkcs11 fallo_retorno(const char* funcion, ck_rv_t valor) {
  return FalloPkcs11{FalloPkcs11::Tipo::Retorno, funcion, valor, {}};
}

// Calls the entry `f` of a function list, named `funcion` without its "C_": the module's answer, or
// the failure of an empty entry. The caller decides which answers count as success.
template <class F, class... A>
std::expected<ck_rv_t, FalloPkcs11> llamar(const char* funcion, F f, A... args) {
  if (f == nullptr) return std::unexpected(FalloPkcs11{FalloPkcs11::Tipo::PunteroNulo, funcion, CKR_OK, {}});
  return f(args...);
}

// The same, when only CKR_OK is success.
template <class F, class... A>
std::expected<void, FalloPkcs11> exigir(const char* funcion, F f, A... args) {
  auto rv = llamar(funcion, f, args...);
  if (!rv) return std::unexpected(rv.error());
  if (*rv != CKR_OK) return std::unexpected(fallo_retorno(funcion, *rv));
  return {};
}

}  // namespace kiv_pdf_firma::firmantes::pkcs11
