#pragma once
// The error of the conversion commands. It has no message of its own: the page words each case.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/guarda.hpp"
#include "kiv_pdf_core/json/valor.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv_pdf_core::convertir {

class ErrorConversion {
public:
  enum class Caso : std::uint8_t {
    Cancelado,
    Ocupado,
    SinLibreOffice,
    LibreOffice,
    TiempoAgotado,
    NoDisponible,
    Descarga,
    Verificacion,
    Motor,
  };

  // Why LibreOffice gave no document, in words of no language: the page words it, while the text
  // (LibreOffice's exit status, the system's message) stays for the log.
  enum class Causa : std::uint8_t {
    Ninguna,
    SinPdf,
    PdfIlegible,
    Lectura,
    Perfil,
    Inicio,
    CarpetaTemporal,
    Ruta,
    Espera,
  };

  // A case without data, or one that carries a text (LibreOffice, Descarga, Verificacion). Motor
  // is built from its engine error.
  explicit ErrorConversion(Caso caso, std::string texto = {});
  // A case that carries a text, with its cause.
  ErrorConversion(Caso caso, Causa causa, std::string texto);
  explicit ErrorConversion(EngineError motor);
  // The one rule by which an engine error becomes a conversion error: Cancelado stays Cancelado,
  // every other case e becomes Motor(e).
  static ErrorConversion desde_motor(EngineError error);

  Caso caso() const { return caso_; }
  const char* nombre() const;
  bool lleva_texto() const;
  const std::string& texto() const { return texto_; }
  Causa causa() const { return causa_; }
  // The cause's name as the page knows it ("SinPdf"); empty for Ninguna.
  const char* nombre_causa() const;
  // The engine error of Motor; null for the other cases.
  const EngineError* motor() const { return motor_ ? &*motor_ : nullptr; }

private:
  Caso caso_;
  std::string texto_;
  Causa causa_ = Causa::Ninguna;
  std::optional<EngineError> motor_;
};

// The name of a cause ("" for Ninguna).
const char* nombre_causa(ErrorConversion::Causa causa);

// {"tipo": case name} with "detalle" (the text, or the engine error's object for Motor) and "causa"
// when the error has one; keys in byte order, as the rejected call carries it.
json::Valor a_valor(const ErrorConversion& error);

}  // namespace kiv_pdf_core::convertir

// The internal error of the conversions: Motor holding EngineError Internal.
template <>
struct kiv_pdf_core::ErrorInterno<kiv_pdf_core::convertir::ErrorConversion> {
  static convertir::ErrorConversion crear(std::string descripcion) {
    return convertir::ErrorConversion(ErrorInterno<EngineError>::crear(std::move(descripcion)));
  }
  static convertir::ErrorConversion sin_memoria() {
    return convertir::ErrorConversion(ErrorInterno<EngineError>::sin_memoria());
  }
};
