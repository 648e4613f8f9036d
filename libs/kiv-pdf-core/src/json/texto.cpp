/*
 * Writes JSON pieces onto the end of a caller's string and lays compact JSON out for reading.
 * Strings are walked character by character through por_caracteres, which puts U+FFFD where the
 * bytes are not UTF-8, so the output is well-formed whatever the input. The same walk without
 * quotes or escapes gives utf8_sin_fallos, while es_utf8 stops at the first bad byte. legible
 * works on finished JSON and tracks only strings and nesting, without parsing values.
 */
#include "kiv_pdf_core/json/texto.hpp"

#include "json/numero.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <cmath>

namespace kiv_pdf_core::json {

namespace {

constexpr std::string_view kReemplazo = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence that `s` starts with; 0 when it starts with none.
std::size_t largo_utf8(std::string_view s) {
  const utf8::Paso paso = utf8::decodificar(s);
  return paso.punto ? paso.largo : 0;
}

// Takes one-byte characters only; the bytes of a longer sequence must not come through it one at a
// time.
void escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c >= 0x20) {
    out += static_cast<char>(c);
    return;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Hands `tramo` each well-formed character of `texto` in turn, and U+FFFD for each byte that
// starts none.
template <class F>
void por_caracteres(std::string_view texto, F&& tramo) {
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t largo = largo_utf8(texto.substr(i));
    tramo(largo == 0 ? kReemplazo : texto.substr(i, largo));
    // A bad byte advances by one, so the loop ends on any input and decoding resumes at the next
    // byte.
    i += largo == 0 ? 1 : largo;
  }
}

void nueva_linea(std::string& out, int nivel) {
  out += '\n';
  out.append(static_cast<std::size_t>(2 * nivel), ' ');
}

}  // namespace

void escribir_texto(std::string& out, std::string_view texto) {
  out += '"';
  por_caracteres(texto, [&](std::string_view caracter) {
    // One byte means ASCII. Longer sequences, U+FFFD among them, need no escape in JSON.
    if (caracter.size() == 1) {
      escape(out, static_cast<unsigned char>(caracter[0]));
    } else {
      out.append(caracter);
    }
  });
  out += '"';
}

void escribir_f32(std::string& out, float valor) {
  // JSON has no NaN or infinity, and escribir_decimal requires a finite value.
  if (!std::isfinite(valor)) {
    out += "null";
    return;
  }
  escribir_decimal(out, valor);
}

void escribir_natural(std::string& out, std::uint64_t valor) { out += std::to_string(valor); }

void escribir_entero(std::string& out, std::int64_t valor) { out += std::to_string(valor); }

bool es_utf8(std::string_view texto) {
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t largo = largo_utf8(texto.substr(i));
    if (largo == 0) return false;
    i += largo;
  }
  return true;
}

std::string utf8_sin_fallos(std::string_view texto) {
  std::string out;
  out.reserve(texto.size());
  por_caracteres(texto, [&](std::string_view caracter) { out.append(caracter); });
  return out;
}

// Expects well-formed compact JSON: an unmatched closing bracket would take nivel below zero,
// which nueva_linea turns into a huge count.
std::string legible(std::string_view compacto) {
  std::string out;
  out.reserve(compacto.size() * 2);
  int nivel = 0;
  bool en_texto = false;
  bool escapado = false;
  for (std::size_t i = 0; i < compacto.size(); ++i) {
    const char c = compacto[i];
    if (en_texto) {
      out += c;
      if (escapado) escapado = false;
      else if (c == '\\') escapado = true;
      else if (c == '"') en_texto = false;
      continue;
    }
    switch (c) {
      case '"':
        en_texto = true;
        out += c;
        break;
      case '[':
      case '{': {
        const char cierre = c == '[' ? ']' : '}';
        out += c;
        // An empty container is written whole as [] or {} and its closing bracket skipped, so
        // nivel stays unchanged.
        if (i + 1 < compacto.size() && compacto[i + 1] == cierre) {
          out += cierre;
          ++i;
        } else {
          nueva_linea(out, ++nivel);
        }
        break;
      }
      case ']':
      case '}':
        nueva_linea(out, --nivel);
        out += c;
        break;
      case ',':
        out += c;
        nueva_linea(out, nivel);
        break;
      case ':':
        out += ": ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kiv_pdf_core::json
