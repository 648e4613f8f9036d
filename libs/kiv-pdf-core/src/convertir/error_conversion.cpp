/*
 * Carries the failure of a conversion as a case plus, where it applies, a text, a cause or an
 * engine error, and turns it into JSON. `kFormas` gives the name of a case and whether it carries
 * a text, and the second constructor and `a_valor` both go by that answer. An engine error enters
 * through `desde_motor` and leaves nested under `detalle`.
 */
#include "kiv_pdf_core/convertir/error_conversion.hpp"

#include "kiv_pdf_core/formas_error.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/texto.hpp"

#include <array>
#include <utility>

namespace kiv_pdf_core::convertir {

namespace {

// No messages: the page words each case. The data of each case: whether it carries a text.
constexpr TablaErrores<bool, 9> kFormas{{
    {"Cancelado", nullptr, false},
    {"Ocupado", nullptr, false},
    {"SinLibreOffice", nullptr, false},
    {"LibreOffice", nullptr, true},
    {"TiempoAgotado", nullptr, false},
    {"NoDisponible", nullptr, false},
    {"Descarga", nullptr, true},
    {"Verificacion", nullptr, true},
    {"Motor", nullptr, false},
}};
static_assert(tabla_completa(kFormas, ErrorConversion::Caso::Motor));

const FormaError<bool>& forma(ErrorConversion::Caso caso) { return forma_de(kFormas, caso); }

// Indexed by the numeric value of `Causa`, so the names must stand in the order of the enum.
constexpr std::array<const char*, 9> kCausas{"",       "SinPdf",          "PdfIlegible", "Lectura", "Perfil",
                                             "Inicio", "CarpetaTemporal", "Ruta",        "Espera"};
// `Espera` must have the value 8, the last index of nine names. A cause added after it needs a
// name here and this check moved to it, since `at` would throw for it.
static_assert(static_cast<std::size_t>(ErrorConversion::Causa::Espera) + 1 == kCausas.size());

}  // namespace

ErrorConversion::ErrorConversion(Caso caso, std::string texto) : caso_(caso), texto_(std::move(texto)) {
  // Motor without an engine error of its own carries the text as an internal one.
  if (caso_ == Caso::Motor) motor_.emplace(EngineError::Caso::Internal, std::move(texto_));
}

ErrorConversion::ErrorConversion(Caso caso, Causa causa, std::string texto) : ErrorConversion(caso, std::move(texto)) {
  // A case without a text drops the cause: `LibreOffice` with `Ruta` keeps it, `TiempoAgotado`
  // with `Ruta` does not.
  if (lleva_texto()) causa_ = causa;
}

const char* nombre_causa(ErrorConversion::Causa causa) { return kCausas.at(static_cast<std::size_t>(causa)); }

const char* ErrorConversion::nombre_causa() const { return convertir::nombre_causa(causa_); }

ErrorConversion::ErrorConversion(EngineError motor) : caso_(Caso::Motor), motor_(std::move(motor)) {}

ErrorConversion ErrorConversion::desde_motor(EngineError error) {
  // A cancellation inside the engine becomes the conversion's own `Cancelado`, so callers have one
  // case to test; other engine errors stay whole under `Motor`.
  if (error.caso() == EngineError::Caso::Cancelado) return ErrorConversion(Caso::Cancelado);
  return ErrorConversion(std::move(error));
}

const char* ErrorConversion::nombre() const { return forma(caso_).nombre; }

bool ErrorConversion::lleva_texto() const { return forma(caso_).dato; }

json::Valor a_valor(const ErrorConversion& error) {
  json::Valor valor = json::Valor::object();
  valor["tipo"] = error.nombre();
  // `detalle` is the engine error's own value or a plain text, and is left out when the case has
  // neither.
  if (const EngineError* motor = error.motor()) valor["detalle"] = a_valor(*motor);
  else if (error.lleva_texto()) valor["detalle"] = json::utf8_sin_fallos(error.texto());
  if (error.causa() != ErrorConversion::Causa::Ninguna) valor["causa"] = error.nombre_causa();
  return valor;
}

}  // namespace kiv_pdf_core::convertir
