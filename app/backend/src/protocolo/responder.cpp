#include "protocolo/responder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "archivos/leer.hpp"
#include "kiv_pdf_core/json/texto.hpp"

namespace kiv_pdf::protocolo {

namespace {

using Caso = EngineError::Caso;

// The parts between the separators, empty ones included.
std::vector<std::string_view> partir(std::string_view texto, char separador) {
  std::vector<std::string_view> partes;
  for (;;) {
    const auto pos = texto.find(separador);
    partes.push_back(texto.substr(0, pos));
    if (pos == std::string_view::npos) return partes;
    texto.remove_prefix(pos + 1);
  }
}

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// An optional single "+", then one or more digits and nothing else, within T.
template <class T>
std::optional<T> leer_natural(std::string_view texto) {
  if (texto.starts_with('+')) texto.remove_prefix(1);
  if (texto.empty() || !std::ranges::all_of(texto, es_digito)) return std::nullopt;
  T valor{};
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (error != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

bool igual_sin_caso(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == y;
         });
}

// Digits with an optional point, at least one digit in all, then an optional exponent with at
// least one digit. Gives the decimal magnitude of the first non-zero digit, which tells an
// overflow from an underflow.
std::optional<long> decimal_valido(std::string_view t) {
  std::size_t i = 0;
  long digitos_enteros = 0, ceros_tras_punto = 0;
  bool hay_digito = false, hay_no_cero = false;
  for (; i < t.size() && es_digito(t[i]); ++i, hay_digito = true) {
    if (t[i] != '0' || hay_no_cero) ++digitos_enteros, hay_no_cero = true;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && es_digito(t[i]); ++i, hay_digito = true) {
      if (!hay_no_cero && t[i] == '0') ++ceros_tras_punto;
      else hay_no_cero = true;
    }
  }
  if (!hay_digito) return std::nullopt;
  long exponente = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativo = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    for (; i < t.size() && es_digito(t[i]); ++i) exponente = std::min(exponente * 10 + (t[i] - '0'), 100000L);
    if (negativo) exponente = -exponente;
  }
  if (i != t.size()) return std::nullopt;
  return exponente + (digitos_enteros > 0 ? digitos_enteros : -ceros_tras_punto);
}

// A 32-bit float in decimal notation, or inf, infinity and nan in any case, after an optional sign.
std::optional<float> leer_escala(std::string_view texto) {
  float signo = 1;
  if (!texto.empty() && (texto.front() == '+' || texto.front() == '-')) {
    if (texto.front() == '-') signo = -1;
    texto.remove_prefix(1);
  }
  if (igual_sin_caso(texto, "inf") || igual_sin_caso(texto, "infinity"))
    return signo * std::numeric_limits<float>::infinity();
  if (igual_sin_caso(texto, "nan")) return std::numeric_limits<float>::quiet_NaN();
  const auto magnitud = decimal_valido(texto);
  if (!magnitud) return std::nullopt;
  float valor = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (error == std::errc::result_out_of_range)
    return signo * (*magnitud > 0 ? std::numeric_limits<float>::infinity() : 0.0f);
  if (error != std::errc{} || fin != texto.data() + texto.size()) return std::nullopt;
  return signo * valor;
}

int valor_hex(char c) {
  if (es_digito(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "+" is a blank, "%" and two hexadecimal digits one byte; anything else, or bytes that are not
// UTF-8, fails the value.
std::optional<std::string> decodificar(std::string_view valor) {
  std::string salida;
  for (std::size_t i = 0; i < valor.size(); ++i) {
    if (valor[i] == '+') {
      salida += ' ';
    } else if (valor[i] == '%') {
      if (i + 2 >= valor.size()) return std::nullopt;
      const int alto = valor_hex(valor[i + 1]), bajo = valor_hex(valor[i + 2]);
      if (alto < 0 || bajo < 0) return std::nullopt;
      salida += static_cast<char>(alto * 16 + bajo);
      i += 2;
    } else {
      salida += valor[i];
    }
  }
  if (!kiv_pdf_core::json::es_utf8(salida)) return std::nullopt;
  return salida;
}

bool es_imagen_admitida(std::string_view ruta) {
  const std::string_view nombre = ruta.substr(ruta.find_last_of("/\\") + 1);
  const auto punto = nombre.rfind('.');
  if (nombre == ".." || punto == std::string_view::npos || punto == 0) return false;
  const std::string_view extension = nombre.substr(punto + 1);
  return igual_sin_caso(extension, "png") || igual_sin_caso(extension, "jpg") || igual_sin_caso(extension, "jpeg");
}

Respuesta firma(const Fuentes& fuentes, std::string_view id) {
  auto bytes = fuentes.firma(id);
  if (!bytes) return texto(404, bytes.error().mensaje());
  return png(std::move(*bytes));
}

Respuesta vista(const Fuentes& fuentes, std::string_view consulta) {
  std::optional<std::string> ruta;
  Fondo fondo = Fondo::Conservar;
  for (std::string_view segmento : partir(consulta, '&')) {
    if (segmento.starts_with("ruta=")) ruta = decodificar(segmento.substr(5));
    else if (segmento == "fondo=1") fondo = Fondo::Quitar;
  }
  if (!ruta) return texto(400, "falta la ruta");
  if (!es_imagen_admitida(*ruta)) return texto(400, "solo PNG o JPG");
  auto archivo = archivos::leer_entero(*ruta);
  if (!archivo) return texto(422, EngineError(Caso::NotFound).mensaje());
  auto preparada = fuentes.preparar(std::move(*archivo), fondo);
  if (!preparada) return texto(422, preparada.error().mensaje());
  return png(std::move(*preparada));
}

Respuesta pagina(const Fuentes& fuentes, std::string_view ruta, std::string_view consulta) {
  std::string_view sin_barras = ruta.substr(std::min(ruta.find_first_not_of('/'), ruta.size()));
  const auto segmentos = partir(sin_barras, '/');
  if (segmentos.size() != 3 || segmentos[0] != "pagina") return texto(400, "ruta no válida: " + std::string(ruta));
  const auto documento = leer_natural<std::uint64_t>(segmentos[1]);
  if (!documento) return texto(400, "documento no válido: " + std::string(segmentos[1]));
  const auto indice = leer_natural<std::uint32_t>(segmentos[2]);
  if (!indice) return texto(400, "página no válida: " + std::string(segmentos[2]));
  float escala = 1.0f;
  for (std::string_view segmento : partir(consulta, '&')) {
    if (!segmento.starts_with("escala=")) continue;
    const auto leida = leer_escala(segmento.substr(7));
    if (!leida) return texto(400, "escala no válida: " + std::string(segmento.substr(7)));
    escala = *leida;
  }
  auto bytes = fuentes.pagina(*documento, *indice, escala);
  if (!bytes) {
    const Caso caso = bytes.error().caso();
    return texto(caso == Caso::NoSuchDoc || caso == Caso::PageOutOfRange ? 404 : 500, bytes.error().mensaje());
  }
  return png(std::move(*bytes));
}

}  // namespace

Respuesta responder(const Fuentes& fuentes, std::string_view ruta, std::optional<std::string_view> consulta) {
  if (ruta.starts_with("/firma/")) return firma(fuentes, ruta.substr(7));
  if (ruta == "/vista") return vista(fuentes, consulta.value_or(""));
  return pagina(fuentes, ruta, consulta.value_or(""));
}

}  // namespace kiv_pdf::protocolo
