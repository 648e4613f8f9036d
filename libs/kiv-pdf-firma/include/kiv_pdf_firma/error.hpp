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

  // What made a text case fail, in words of no language: the page words it, while the text, often
  // another program's (OpenSSL, libcurl, a token, a time-stamp server), stays for the log.
  enum class Causa : std::uint8_t {
    Ninguna,
    // Formato
    Der,
    NoCms,
    SinFirmante,
    CertificadoIlegible,
    ArchivoIlegible,
    P12Ilegible,
    NoP12,
    Iteraciones,
    P12Anidado,
    NoX509,
    FirmaEcdsa,
    ClaveIlegible,
    ClaveNoRsa,
    ClaveGrande,
    SinCertificado,
    // Algoritmo
    AlgoritmoClave,
    Curva,
    CifradoP12,
    AlgoritmoResumen,
    AlgoritmoFirma,
    // Dispositivo
    SoloMacos,
    Biblioteca,
    SinModulo,
    Pkcs11,
    Ranura,
    // Red
    Direccion,
    NoPermitida,
    TiempoAgotado,
    Http,
    Resolucion,
    Conexion,
    Tls,
    Transferencia,
    // SelloInvalido
    RespuestaIlegible,
    Rechazado,
    SinToken,
    Huella,
    Nonce,
    UsoTsa,
    FirmaTsa,
    // Interno
    Azar,
    RangoBytes,
    OpenSsl,
    Carpeta,
    Inesperado,
  };

  // A case without data (a text case so built has neither cause nor text).
  explicit ErrorFirma(Caso caso);
  // A case that carries a text (Formato, Algoritmo, Dispositivo, Red, SelloInvalido, Interno), with
  // its cause. Revocado and Motor have constructors of their own.
  ErrorFirma(Caso caso, Causa causa, std::string texto);
  // Motor: an engine error met while signing, unchanged.
  explicit ErrorFirma(kiv_pdf_core::EngineError motor);
  // The display names of the revoked certificates of the signer's chain.
  static ErrorFirma revocado(std::vector<std::string> nombres);

  Caso caso() const { return caso_; }
  // The case name as the interface knows it ("Contrasena", "Motor", ...).
  const char* nombre() const;
  // The text of a text case; empty for the others.
  const std::string& texto() const;
  Causa causa() const { return causa_; }
  // The cause's name as the page knows it ("Conexion"); empty for Ninguna.
  const char* nombre_causa() const;
  // The names of Revocado; empty for the others.
  const std::vector<std::string>& nombres() const;
  // The engine error of Motor; null for the other cases.
  const kiv_pdf_core::EngineError* motor() const { return std::get_if<kiv_pdf_core::EngineError>(&dato_); }

  // The displayed text: the case's Spanish message with its data; for Motor the engine error's own.
  std::string mensaje() const;

private:
  Caso caso_;
  Causa causa_ = Causa::Ninguna;
  std::variant<std::string, std::vector<std::string>, kiv_pdf_core::EngineError> dato_;
};

// The name of a cause ("" for Ninguna).
const char* nombre_causa(ErrorFirma::Causa causa);

// {"tipo": case name} with "detalle" (a text, a list of texts, or the engine error's object for
// Motor) and "causa" when the error has one; keys in byte order, as the rejected call carries it.
kiv_pdf_core::json::Valor a_valor(const ErrorFirma& error);

// One item of the list notation of the messages: in double quotes, with \" \\ \t \r \n and \u{hex}
// escapes, appended to `out`.
void citar(std::string& out, std::string_view item);

}  // namespace kiv_pdf_firma

// The internal error of signing: Interno.
template <>
struct kiv_pdf_core::ErrorInterno<kiv_pdf_firma::ErrorFirma> {
  static kiv_pdf_firma::ErrorFirma crear(std::string descripcion) {
    return kiv_pdf_firma::ErrorFirma(kiv_pdf_firma::ErrorFirma::Caso::Interno,
                                     kiv_pdf_firma::ErrorFirma::Causa::Inesperado, std::move(descripcion));
  }
  static kiv_pdf_firma::ErrorFirma sin_memoria() {
    return kiv_pdf_firma::ErrorFirma(kiv_pdf_core::EngineError(kiv_pdf_core::EngineError::Caso::SinMemoria));
  }
};
