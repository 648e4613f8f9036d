#pragma once
// The error of every signing, signer, token, time-stamp, revocation and settings operation.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"
#include "kiv_pdf_core/json/valor.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_pdf_firma {

class ErrorFirma {
public:
  enum class Caso : std::uint8_t {
    Contrasena,
    SinClave,
    Formato,
    Algoritmo,
    Cancelado,
    Pin,
    PinBloqueado,
    Dispositivo,
    Revocado,
    Red,
    SelloInvalido,
    Motor,
    Interno,
  };

  // A case without data, or one that carries a text (Formato, Algoritmo, Dispositivo, Red,
  // SelloInvalido, Interno). Revocado and Motor have constructors of their own.
  explicit ErrorFirma(Caso caso, std::string texto = {});
  // Motor: an engine error met while signing, unchanged.
  explicit ErrorFirma(kiv_pdf_core::EngineError motor);
  // The display names of the revoked certificates of the signer's chain.
  static ErrorFirma revocado(std::vector<std::string> nombres);

  Caso caso() const { return caso_; }
  // The case name as the interface knows it ("Contrasena", "Motor", ...).
  const char* nombre() const;
  // The text of a text case; empty for the others.
  const std::string& texto() const;
  // The names of Revocado; empty for the others.
  const std::vector<std::string>& nombres() const;
  // The engine error of Motor; null for the other cases.
  const kiv_pdf_core::EngineError* motor() const { return std::get_if<kiv_pdf_core::EngineError>(&dato_); }

  // The displayed text: the case's Spanish message with its data; for Motor the engine error's own.
  std::string mensaje() const;

private:
  Caso caso_;
  std::variant<std::string, std::vector<std::string>, kiv_pdf_core::EngineError> dato_;
};

// {"tipo": case name} with "detalle" (a text, a list of texts, or the engine error's object for
// Motor); keys in byte order, as the rejected call carries it.
kiv_pdf_core::json::Valor a_valor(const ErrorFirma& error);

// One item of the list notation of the messages: in double quotes, with \" \\ \t \r \n and \u{hex}
// escapes, appended to `out`.
void citar(std::string& out, std::string_view item);

}  // namespace kiv_pdf_firma

// The internal error of signing: Interno.
template <>
struct kiv_pdf_core::ErrorInterno<kiv_pdf_firma::ErrorFirma> {
  static kiv_pdf_firma::ErrorFirma crear(std::string descripcion) {
    return kiv_pdf_firma::ErrorFirma(kiv_pdf_firma::ErrorFirma::Caso::Interno, std::move(descripcion));
  }
};
