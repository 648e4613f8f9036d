/*
 * Gives the library's errors their names, Spanish messages and JSON form. One table row per case
 * holds the name, the message template and the kind of data the case carries. The constructors use
 * that kind to choose what the error stores, and the message and JSON writers switch on it to read
 * the data back, so both sides depend on the same row. Names taken from outside are quoted with
 * escapes before they enter a message.
 */
#include "kiv_pdf_firma/error.hpp"

#include "kiv_pdf_core/formas_error.hpp"
#include "kiv_pdf_core/json/error.hpp"
#include "kiv_pdf_core/json/texto.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <array>
#include <cstdio>
#include <utility>

namespace kiv_pdf_firma {

namespace {

using kiv_pdf_core::EngineError;

// Says which alternative `dato_` holds for a case: none, one text, a list of names, or an error
// from the engine.
enum class Dato : std::uint8_t { Ninguno, Texto, Lista, Motor };

// `{}` marks where the data goes. The Motor row's template is not filled in, because `mensaje`
// returns the engine's own message.
constexpr kiv_pdf_core::TablaErrores<Dato, 13> kFormas{{
    {"Contrasena", "la contraseña no es correcta", Dato::Ninguno},
    {"SinClave", "el archivo no trae una clave privada con su certificado", Dato::Ninguno},
    {"Formato", "formato no reconocido: {}", Dato::Texto},
    {"Algoritmo", "algoritmo no soportado: {}", Dato::Texto},
    {"Cancelado", "operación cancelada", Dato::Ninguno},
    {"Pin", "el PIN no es correcto", Dato::Ninguno},
    {"PinBloqueado", "el PIN está bloqueado", Dato::Ninguno},
    {"Dispositivo", "error del dispositivo: {}", Dato::Texto},
    {"Revocado", "el certificado está revocado: {}", Dato::Lista},
    {"Red", "error de red: {}", Dato::Texto},
    {"SelloInvalido", "el sello de tiempo no es válido: {}", Dato::Texto},
    {"Motor", "{}", Dato::Motor},
    {"Interno", "error interno: {}", Dato::Texto},
}};

static_assert(kiv_pdf_core::tabla_completa(kFormas, ErrorFirma::Caso::Interno));

using Causa = ErrorFirma::Causa;

// The names of the causes, in the order of the enumeration.
constexpr std::array<const char*, 46> kCausas{
    "",
    "Der",
    "NoCms",
    "SinFirmante",
    "CertificadoIlegible",
    "ArchivoIlegible",
    "P12Ilegible",
    "NoP12",
    "Iteraciones",
    "P12Anidado",
    "NoX509",
    "FirmaEcdsa",
    "ClaveIlegible",
    "ClaveNoRsa",
    "ClaveGrande",
    "SinCertificado",
    "AlgoritmoClave",
    "Curva",
    "CifradoP12",
    "AlgoritmoResumen",
    "AlgoritmoFirma",
    "SoloMacos",
    "Biblioteca",
    "SinModulo",
    "Pkcs11",
    "Ranura",
    "Direccion",
    "NoPermitida",
    "TiempoAgotado",
    "Http",
    "Resolucion",
    "Conexion",
    "Tls",
    "Transferencia",
    "RespuestaIlegible",
    "Rechazado",
    "SinToken",
    "Huella",
    "Nonce",
    "UsoTsa",
    "FirmaTsa",
    "Azar",
    "RangoBytes",
    "OpenSsl",
    "Carpeta",
    "Inesperado",
};
// Checks the count alone: the last cause has value 45, so 46 names are needed. Two names swapped
// in the list would still compile.
static_assert(static_cast<std::size_t>(Causa::Inesperado) + 1 == kCausas.size());

const kiv_pdf_core::FormaError<Dato>& forma(ErrorFirma::Caso caso) { return kiv_pdf_core::forma_de(kFormas, caso); }

using kiv_pdf_core::rellenar;

// Characters shown as \u{..}: the C0 and C1 control characters and DEL.
bool es_de_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// Appends to `out` and leaves what is there. Malformed UTF-8 is repaired before the scan, so the
// loop can go code point by code point.
void citar(std::string& out, std::string_view item) {
  const std::string texto = kiv_pdf_core::json::utf8_sin_fallos(item);
  out += '"';
  for (std::size_t i = 0; i < texto.size();) {
    // The text has been made valid, so every step decodes a code point.
    const auto paso = kiv_pdf_core::utf8::decodificar(std::string_view(texto).substr(i));
    const std::size_t inicio = i;
    const char32_t c = paso.punto.value_or(0xFFFD);
    i += paso.largo;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (es_de_control(c)) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
          out += hex;
        } else {
          // Copies the bytes of the code point as they stand, so accented letters are not escaped.
          out.append(texto, inicio, i - inicio);
        }
    }
  }
  out += '"';
}

namespace {

// ["a", "b"]
std::string lista(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    citar(out, items[i]);
  }
  out += ']';
  return out;
}

}  // namespace

ErrorFirma::ErrorFirma(Caso caso) : caso_(caso) {
  // The stored data must match the table row from the start, since `mensaje` and `a_valor` read it
  // by kind.
  if (forma(caso_).dato == Dato::Lista) dato_ = std::vector<std::string>{};
  // Motor without an engine error of its own carries an internal one.
  if (forma(caso_).dato == Dato::Motor) dato_ = EngineError(EngineError::Caso::Internal);
}

// For a case whose row takes no text, such as Cancelado, the cause and the text are dropped and
// the defaults of the delegated constructor remain.
ErrorFirma::ErrorFirma(Caso caso, Causa causa, std::string texto) : ErrorFirma(caso) {
  if (forma(caso_).dato != Dato::Texto) return;
  causa_ = causa;
  dato_ = std::move(texto);
}

// `at` throws if the value lies outside the enumeration instead of reading past the array.
const char* nombre_causa(ErrorFirma::Causa causa) { return kCausas.at(static_cast<std::size_t>(causa)); }

const char* ErrorFirma::nombre_causa() const { return kiv_pdf_firma::nombre_causa(causa_); }

ErrorFirma::ErrorFirma(EngineError motor) : caso_(Caso::Motor), dato_(std::move(motor)) {}

ErrorFirma ErrorFirma::revocado(std::vector<std::string> nombres) {
  ErrorFirma e(Caso::Revocado);
  e.dato_ = std::move(nombres);
  return e;
}

const char* ErrorFirma::nombre() const { return forma(caso_).nombre; }

const std::string& ErrorFirma::texto() const {
  // The function returns a reference, so an error without text needs an empty string that outlives
  // the call.
  static const std::string kVacio;
  const auto* texto = std::get_if<std::string>(&dato_);
  return texto ? *texto : kVacio;
}

const std::vector<std::string>& ErrorFirma::nombres() const {
  static const std::vector<std::string> kVacia;
  const auto* nombres = std::get_if<std::vector<std::string>>(&dato_);
  return nombres ? *nombres : kVacia;
}

// The kind picks the filling: a list appears as ["a", "b"] inside the message, and an engine error
// speaks for itself.
std::string ErrorFirma::mensaje() const {
  const auto& f = forma(caso_);
  switch (f.dato) {
    case Dato::Ninguno:
      return f.mensaje;
    case Dato::Texto:
      return rellenar(f.mensaje, texto());
    case Dato::Lista:
      return rellenar(f.mensaje, lista(nombres()));
    case Dato::Motor:
      return motor()->mensaje();
  }
  return f.mensaje;
}

// `tipo` is present in every object, `detalle` only for kinds with data, and `causa` only when one
// is set. An unsupported curve gives tipo "Algoritmo", detalle "curva" and causa "Curva".
kiv_pdf_core::json::Valor a_valor(const ErrorFirma& error) {
  using kiv_pdf_core::json::utf8_sin_fallos;
  kiv_pdf_core::json::Valor valor = kiv_pdf_core::json::Valor::object();
  valor["tipo"] = error.nombre();
  switch (forma(error.caso()).dato) {
    case Dato::Ninguno:
      break;
    case Dato::Texto:
      // JSON strings must be valid UTF-8, and this text may come from outside, so it is repaired
      // first.
      valor["detalle"] = utf8_sin_fallos(error.texto());
      break;
    case Dato::Lista: {
      auto& detalle = valor["detalle"] = kiv_pdf_core::json::Valor::array();
      for (const std::string& nombre : error.nombres()) detalle.push_back(utf8_sin_fallos(nombre));
      break;
    }
    case Dato::Motor:
      valor["detalle"] = a_valor(*error.motor());
      break;
  }
  if (error.causa() != ErrorFirma::Causa::Ninguna) valor["causa"] = error.nombre_causa();
  return valor;
}

}  // namespace kiv_pdf_firma
