#include "protocolo/responder.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <expected>
#include <filesystem>
#include <limits>
#include <system_error>

#include "kiv_pdf_core/archivo_entero.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/json/texto.hpp"

namespace kiv_pdf::protocolo {

namespace {

using kiv_pdf_core::EngineError;

std::vector<std::string_view> partir(std::string_view texto, char separador) {
  std::vector<std::string_view> partes;
  for (;;) {
    const auto fin = texto.find(separador);
    partes.push_back(texto.substr(0, fin));
    if (fin == std::string_view::npos) return partes;
    texto.remove_prefix(fin + 1);
  }
}

// An optional single "+", then ASCII digits only, and a value that fits.
template <class N>
std::optional<N> leer_natural(std::string_view texto) {
  if (texto.starts_with('+')) texto.remove_prefix(1);
  if (texto.empty() || !std::ranges::all_of(texto, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  N valor{};
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (error != std::errc() || fin != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

bool letra_igual(char a, char b) { return (a | 0x20) == (b | 0x20); }

bool igual_sin_caso(std::string_view a, std::string_view b) { return std::ranges::equal(a, b, letra_igual); }

// Whether a decimal number beyond the float range is too large rather than too small: the power
// of ten of its first non-zero digit is positive. The sign of the exponent alone does not tell
// (0.000…01 written out has none).
bool demasiado_grande(std::string_view mantisa, std::string_view exponente) {
  long potencia = 0;
  bool negativo = false;
  if (!exponente.empty() && (exponente.front() == '+' || exponente.front() == '-')) {
    negativo = exponente.front() == '-';
    exponente.remove_prefix(1);
  }
  // Beyond a million the float range is left far behind either way.
  for (const char c : exponente) potencia = std::min(potencia * 10 + (c - '0'), 1000000L);
  if (negativo) potencia = -potencia;
  const std::size_t punto = std::min(mantisa.find('.'), mantisa.size());
  const std::size_t primero = mantisa.find_first_of("123456789");
  if (primero == std::string_view::npos) return false;
  const long enteras = static_cast<long>(punto) - static_cast<long>(primero);
  return potencia + (primero < punto ? enteras : enteras + 1) > 0;
}

// Decimal notation with an optional sign and exponent, or inf, infinity and nan in any case.
std::optional<float> leer_escala(std::string_view texto) {
  std::string_view cuerpo = texto;
  bool negativo = false;
  if (!cuerpo.empty() && (cuerpo.front() == '+' || cuerpo.front() == '-')) {
    negativo = cuerpo.front() == '-';
    cuerpo.remove_prefix(1);
  }
  if (igual_sin_caso(cuerpo, "inf") || igual_sin_caso(cuerpo, "infinity"))
    return negativo ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (igual_sin_caso(cuerpo, "nan")) return std::numeric_limits<float>::quiet_NaN();
  // Only digits, one point and an exponent reach the reader: no words, no hex, no second sign.
  const auto e = cuerpo.find_first_of("eE");
  const std::string_view mantisa = cuerpo.substr(0, e);
  if (std::ranges::count(mantisa, '.') > 1 ||
      !std::ranges::any_of(mantisa, [](char c) { return c >= '0' && c <= '9'; }) ||
      !std::ranges::all_of(mantisa, [](char c) { return c == '.' || (c >= '0' && c <= '9'); }))
    return std::nullopt;
  const std::string_view exponente = e == std::string_view::npos ? std::string_view() : cuerpo.substr(e + 1);
  if (e != std::string_view::npos) {
    std::string_view digitos = exponente;
    if (!digitos.empty() && (digitos.front() == '+' || digitos.front() == '-')) digitos.remove_prefix(1);
    if (digitos.empty() || !std::ranges::all_of(digitos, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
  }
  // from_chars takes no "+" in the exponent.
  std::string limpio(cuerpo);
  if (e != std::string_view::npos && e + 1 < limpio.size() && limpio[e + 1] == '+') limpio.erase(e + 1, 1);
  float valor = 0;
  const auto [fin, error] = std::from_chars(limpio.data(), limpio.data() + limpio.size(), valor);
  if (error == std::errc::result_out_of_range) {
    valor = demasiado_grande(mantisa, exponente) ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (error != std::errc() || fin != limpio.data() + limpio.size()) {
    return std::nullopt;
  }
  return negativo ? -valor : valor;
}

// "+" is a space, "%XY" one byte; a broken escape, bytes that are not UTF-8 or a NUL fail (the
// system would end the path at the NUL and read another file).
std::optional<std::string> decodificar(std::string_view texto) {
  std::string salida;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] == '+') {
      salida += ' ';
    } else if (texto[i] == '%') {
      if (i + 2 >= texto.size()) return std::nullopt;
      const int alto = kiv_pdf_core::digito_hex(texto[i + 1]);
      const int bajo = kiv_pdf_core::digito_hex(texto[i + 2]);
      if (alto < 0 || bajo < 0) return std::nullopt;
      salida += static_cast<char>(alto * 16 + bajo);
      i += 2;
    } else {
      salida += texto[i];
    }
  }
  if (!kiv_pdf_core::json::es_utf8(salida) || salida.find('\0') != std::string::npos) return std::nullopt;
  return salida;
}

// The text after the last "." of the last component; none for ".png", ".." or no ".".
std::string_view extension(std::string_view ruta) {
  const auto barra = ruta.find_last_of("/\\");
  const std::string_view ultimo = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  if (ultimo == "..") return {};
  const auto punto = ultimo.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return {};
  return ultimo.substr(punto + 1);
}

std::string no_existe() { return EngineError(EngineError::Caso::NotFound).mensaje(); }

Respuesta vista(const kiv_pdf_core::engine::Engine& motor, std::string_view consulta) {
  std::optional<std::string> ruta;
  bool fondo = false;
  for (const std::string_view segmento : partir(consulta, '&')) {
    if (segmento.size() >= 5 && segmento.starts_with("ruta=")) {
      ruta = decodificar(segmento.substr(5));
    } else if (segmento == "fondo=1") {
      fondo = true;
    }
  }
  if (!ruta) return texto(400, "falta la ruta");
  const std::string_view ext = extension(*ruta);
  if (!igual_sin_caso(ext, "png") && !igual_sin_caso(ext, "jpg") && !igual_sin_caso(ext, "jpeg"))
    return texto(400, "solo PNG o JPG");
  auto bytes = kiv_pdf_core::leer_archivo_entero(*ruta, kiv_pdf_core::kTopeImagen);
  if (!bytes && bytes.error() == EFBIG)
    return texto(422, kiv_pdf_core::EngineError(kiv_pdf_core::EngineError::Caso::ImagenGrande).mensaje());
  if (!bytes) return texto(422, no_existe());
  auto imagen = motor.preparar_imagen(
      std::move(*bytes), fondo ? kiv_pdf_core::imagen::Fondo::Quitar : kiv_pdf_core::imagen::Fondo::Conservar);
  if (!imagen) return texto(422, imagen.error().mensaje());
  return png(std::move(imagen->png));
}

// "/<raiz>/<documento>/<numero>": the document's id and the number, each a natural that fits.
std::expected<std::pair<std::uint64_t, std::uint64_t>, Respuesta> documento_y_numero(std::string_view ruta,
                                                                                     std::string_view raiz) {
  std::string_view resto = ruta;
  while (resto.starts_with('/')) resto.remove_prefix(1);
  const auto segmentos = partir(resto, '/');
  if (segmentos.size() != 3 || segmentos[0] != raiz)
    return std::unexpected(texto(400, "ruta no válida: " + std::string(ruta)));
  const auto id = leer_natural<std::uint64_t>(segmentos[1]);
  if (!id) return std::unexpected(texto(400, "documento no válido: " + std::string(segmentos[1])));
  const auto numero = leer_natural<std::uint64_t>(segmentos[2]);
  if (!numero)
    return std::unexpected(
        texto(400, (raiz == "pagina" ? "página no válida: " : "imagen no válida: ") + std::string(segmentos[2])));
  return std::pair{*id, *numero};
}

// A picture that newer ones of its document pushed out, or of a document closed since, is gone.
Respuesta edicion(const estado::VistasEdicion& vistas, std::string_view ruta) {
  const auto partes = documento_y_numero(ruta, "edicion");
  if (!partes) return partes.error();
  auto png_guardado = vistas.leer(partes->first, partes->second);
  if (!png_guardado) return texto(404, "la imagen ya no está");
  // The page may read the picture's bytes as well as show them (the scheme answers only the app's own page).
  auto r = png(std::move(*png_guardado));
  r.cabeceras.emplace_back("Access-Control-Allow-Origin", "*");
  return r;
}

Respuesta pagina(const kiv_pdf_core::engine::Engine& motor, std::string_view ruta, std::string_view consulta,
                 const AlDanar& al_danar) {
  const auto partes = documento_y_numero(ruta, "pagina");
  if (!partes) return partes.error();
  const auto [id, numero] = *partes;
  if (numero > std::numeric_limits<std::uint32_t>::max())
    return texto(400, "página no válida: " + std::to_string(numero));
  const auto indice = static_cast<std::uint32_t>(numero);
  float escala = 1.0f;
  for (const std::string_view segmento : partir(consulta, '&')) {
    if (segmento.size() < 7 || !segmento.starts_with("escala=")) continue;
    const auto leida = leer_escala(segmento.substr(7));
    if (!leida) return texto(400, "escala no válida: " + std::string(segmento.substr(7)));
    escala = *leida;
  }
  auto dibujo = motor.renderizar_pagina(id, indice, escala);
  if (!dibujo) {
    const auto caso = dibujo.error().caso();
    const bool ausente = caso == EngineError::Caso::NoSuchDoc || caso == EngineError::Caso::PageOutOfRange;
    if (ausente) return texto(404, dibujo.error().mensaje());
    // A page that is there and cannot be drawn: the viewer shows why in its place, so the page reads the
    // case's name (the scheme answers only the app's own page, which is another origin).
    auto r = texto(500, dibujo.error().mensaje());
    r.cabeceras.emplace_back("X-Kiv-Error", dibujo.error().nombre());
    r.cabeceras.emplace_back("Access-Control-Allow-Origin", "*");
    r.cabeceras.emplace_back("Access-Control-Expose-Headers", "X-Kiv-Error");
    return r;
  }
  if (dibujo->danado && al_danar) al_danar(id);
  return png(std::move(dibujo->png));
}

}  // namespace

Respuesta png(std::vector<std::uint8_t> bytes) {
  return {200, {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}}, std::move(bytes)};
}

Respuesta texto(std::uint16_t estado, std::string_view mensaje) {
  return {estado,
          {{"Content-Type", "text/plain; charset=utf-8"}},
          std::vector<std::uint8_t>(mensaje.begin(), mensaje.end())};
}

Respuesta prohibida() { return texto(403, "prohibido"); }

Respuesta responder(const kiv_pdf_core::engine::Engine& motor, const firmas::Biblioteca& biblioteca,
                    const estado::VistasEdicion& vistas, std::string_view ruta,
                    std::optional<std::string_view> consulta, const AlDanar& al_danar) {
  if (ruta.empty()) ruta = "/";
  if (ruta.size() >= 7 && ruta.starts_with("/firma/")) {
    auto imagen = biblioteca.imagen(ruta.substr(7));
    return imagen ? png(std::move(*imagen)) : texto(404, imagen.error().mensaje());
  }
  const std::string_view q = consulta.value_or("");
  if (ruta == "/vista") return vista(motor, q);
  if (ruta.starts_with("/edicion/")) return edicion(vistas, ruta);
  return pagina(motor, ruta, q, al_danar);
}

}  // namespace kiv_pdf::protocolo
