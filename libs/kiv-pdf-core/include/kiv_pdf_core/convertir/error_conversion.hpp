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

  // A case without data, or one that carries a text (LibreOffice, Descarga, Verificacion). Motor
  // is built from its engine error.
  explicit ErrorConversion(Caso caso, std::string texto = {});
  explicit ErrorConversion(EngineError motor);
  // The one rule by which an engine error becomes a conversion error: Cancelado stays Cancelado,
  // every other case e becomes Motor(e).
  static ErrorConversion desde_motor(EngineError error);

  Caso caso() const { return caso_; }
  const char* nombre() const;
  bool lleva_texto() const;
  const std::string& texto() const { return texto_; }
  // The engine error of Motor; null for the other cases.
  const EngineError* motor() const { return motor_ ? &*motor_ : nullptr; }

private:
  Caso caso_;
  std::string texto_;
  std::optional<EngineError> motor_;
};

// {"tipo": case name} with "detalle" (the text, or the engine error's object for Motor); keys in
// byte order, as the rejected call carries it.
json::Valor a_valor(const ErrorConversion& error);

}  // namespace kiv_pdf_core::convertir

// The internal error of the conversions: Motor holding EngineError Internal.
template <>
struct kiv_pdf_core::ErrorInterno<kiv_pdf_core::convertir::ErrorConversion> {
  static convertir::ErrorConversion crear(std::string descripcion) {
    return convertir::ErrorConversion(ErrorInterno<EngineError>::crear(std::move(descripcion)));
  }
};
