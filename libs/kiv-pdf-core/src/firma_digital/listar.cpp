#include "kiv_pdf_core/firma_digital/listar.hpp"

#include "firma_digital/campo_firma.hpp"
#include "formulario/campos.hpp"
#include "formulario/texto.hpp"
#include "kiv_pdf_core/hex.hpp"
#include "kiv_pdf_core/mupdf/lexico.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>

namespace kiv_pdf_core::firma_digital {

namespace {

using formulario::texto_de_dict;

fz_context* ctx() { return mupdf::contexto(); }

// ---- The signature dictionary as the file writes it. A reader takes the signature from the bytes
// the range leaves out, so those bytes must be this dictionary's own /Contents string, and the
// range its own numbers as written: a clone that copies another signature's range and contents
// under another name, or a number MuPDF's 32-bit lexer wraps, must not verify.

using mupdf::es_blanco;
using mupdf::es_delimitador;

struct Ficha {
  enum class Tipo { Fin, Palabra, Nombre, Cadena, Hex, AbreDic, CierraDic, AbreArr, CierraArr, Otro };
  Tipo tipo = Tipo::Fin;
  std::size_t inicio = 0, fin = 0;  // [inicio, fin) of the bytes
};

// The next token of PDF syntax from `p` on; a string that never closes ends the bytes.
Ficha ficha(std::span<const std::uint8_t> b, std::size_t& p) {
  using T = Ficha::Tipo;
  for (;;) {
    while (p < b.size() && es_blanco(b[p])) ++p;
    if (p < b.size() && b[p] == '%') {
      while (p < b.size() && b[p] != '\n' && b[p] != '\r') ++p;
      continue;
    }
    break;
  }
  const std::size_t i = p;
  if (p >= b.size()) return {T::Fin, i, i};
  const std::uint8_t c = b[p];
  const auto hecho = [&](T t) { return Ficha{t, i, p}; };
  if (c == '(') {
    int nivel = 0;
    while (p < b.size()) {
      const std::uint8_t x = b[p++];
      if (x == '\\') ++p;
      else if (x == '(') ++nivel;
      else if (x == ')' && --nivel == 0) return hecho(T::Cadena);
    }
    p = b.size();
    return {T::Fin, i, p};
  }
  if (c == '<' && p + 1 < b.size() && b[p + 1] == '<') return p += 2, hecho(T::AbreDic);
  if (c == '>' && p + 1 < b.size() && b[p + 1] == '>') return p += 2, hecho(T::CierraDic);
  if (c == '<') {
    while (p < b.size() && b[p] != '>') ++p;
    if (p == b.size()) return {T::Fin, i, p};
    return ++p, hecho(T::Hex);
  }
  if (c == '[') return ++p, hecho(T::AbreArr);
  if (c == ']') return ++p, hecho(T::CierraArr);
  if (c == '/') {
    ++p;
    while (p < b.size() && !es_blanco(b[p]) && !es_delimitador(b[p])) ++p;
    return hecho(T::Nombre);
  }
  if (es_delimitador(c)) return ++p, hecho(T::Otro);
  while (p < b.size() && !es_blanco(b[p]) && !es_delimitador(b[p])) ++p;
  return hecho(T::Palabra);
}

std::string_view texto_de(std::span<const std::uint8_t> b, const Ficha& f) {
  return {reinterpret_cast<const char*>(b.data()) + f.inicio, f.fin - f.inicio};
}

// A whole number written with digits only, within 64 bits.
std::optional<std::uint64_t> natural(std::string_view t) {
  std::uint64_t v = 0;
  if (t.empty() || !std::ranges::all_of(t, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || fin != t.data() + t.size()) return std::nullopt;
  return v;
}

// Skips one value whose first token is `f`; false when the syntax breaks.
bool saltar_valor(std::span<const std::uint8_t> b, std::size_t& p, const Ficha& f) {
  using T = Ficha::Tipo;
  if (f.tipo != T::AbreDic && f.tipo != T::AbreArr)
    return f.tipo != T::Fin && f.tipo != T::CierraDic && f.tipo != T::CierraArr;
  int nivel = 1;
  while (nivel > 0) {
    const Ficha g = ficha(b, p);
    if (g.tipo == T::Fin) return false;
    if (g.tipo == T::AbreDic || g.tipo == T::AbreArr) ++nivel;
    if (g.tipo == T::CierraDic || g.tipo == T::CierraArr) --nivel;
  }
  return true;
}

struct FirmaEscrita {
  std::optional<std::pair<std::size_t, std::size_t>> contents;  // where its /Contents string lies
  std::optional<std::vector<std::uint64_t>> rango;              // none: a number unusable as written
};

// The dictionary written at `desplazamiento` ("N G obj << ... >>"); none when it is not one there,
// or holds /Contents or /ByteRange twice.
std::optional<FirmaEscrita> firma_escrita(std::span<const std::uint8_t> b, std::uint64_t desplazamiento, int numero) {
  using T = Ficha::Tipo;
  if (desplazamiento >= b.size()) return std::nullopt;
  std::size_t p = static_cast<std::size_t>(desplazamiento);
  const Ficha n = ficha(b, p), g = ficha(b, p), obj = ficha(b, p), abre = ficha(b, p);
  if (n.tipo != T::Palabra || natural(texto_de(b, n)) != static_cast<std::uint64_t>(numero) || g.tipo != T::Palabra ||
      !natural(texto_de(b, g)) || texto_de(b, obj) != "obj" || abre.tipo != T::AbreDic)
    return std::nullopt;
  FirmaEscrita escrita;
  bool con_rango = false;
  for (;;) {
    const Ficha clave = ficha(b, p);
    if (clave.tipo == T::CierraDic) return escrita;
    if (clave.tipo != T::Nombre) return std::nullopt;
    const std::string_view nombre = texto_de(b, clave);
    const Ficha valor = ficha(b, p);
    if (nombre == "/Contents") {
      if (escrita.contents) return std::nullopt;
      escrita.contents.emplace(valor.inicio, valor.fin);
      if (valor.tipo != T::Hex) escrita.contents.emplace(0, 0);
    }
    if (nombre == "/ByteRange") {
      if (con_rango) return std::nullopt;
      con_rango = true;
      if (valor.tipo == T::AbreArr) {
        std::vector<std::uint64_t> numeros;
        bool bien = true;
        for (Ficha e = ficha(b, p); e.tipo != T::CierraArr; e = ficha(b, p)) {
          if (e.tipo == T::Fin) return std::nullopt;
          const auto v = e.tipo == T::Palabra ? natural(texto_de(b, e)) : std::nullopt;
          if (!v || !saltar_valor(b, p, e)) bien = false;
          if (v) numeros.push_back(*v);
        }
        if (bien) escrita.rango = std::move(numeros);
        continue;
      }
    }
    if (!saltar_valor(b, p, valor)) return std::nullopt;
  }
}

// The signature dictionary `valor` (the field's /V) as written in the file: an indirect object at
// an offset of its own, not inside an object stream.
std::optional<FirmaEscrita> firma_en_archivo(pdf_document* doc, pdf_obj* valor, std::span<const std::uint8_t> bytes) {
  if (valor == nullptr || !pdf_is_indirect(ctx(), valor)) return std::nullopt;
  const int numero = pdf_to_num(ctx(), valor);
  auto entrada = mupdf::llamar(pdf_get_xref_entry_no_null, doc, numero);
  if (!entrada || (*entrada)->type != 'n') return std::nullopt;
  return firma_escrita(bytes, static_cast<std::uint64_t>((*entrada)->ofs), numero);
}

// The length of the DER object the bytes start with, when it is a SEQUENCE of definite length.
std::optional<std::size_t> largo_der(const std::vector<std::uint8_t>& b) {
  if (b.size() < 2 || b[0] != 0x30) return std::nullopt;
  if (b[1] < 0x80) return std::size_t{b[1]} + 2;
  const std::size_t k = b[1] - 0x80;
  if (k < 1 || k > 4 || b.size() < k + 2) return std::nullopt;
  std::size_t largo = 0;
  for (std::size_t i = 0; i < k; ++i) largo = largo << 8 | b[2 + i];
  return largo + k + 2;
}

bool visible(pdf_obj* widget) {
  pdf_obj* rect = mupdf::tolerante::valor(widget, PDF_NAME(Rect));
  if (rect == nullptr || !pdf_is_array(ctx(), rect) || pdf_array_len(ctx(), rect) != 4) return false;
  const auto v = mupdf::tolerante::reales(rect, 0, 4);
  if (!v) return false;
  if (!(std::fabs((*v)[2] - (*v)[0]) > 0.5f && std::fabs((*v)[3] - (*v)[1]) > 0.5f)) return false;
  const auto f = mupdf::tolerante::entero(mupdf::tolerante::valor(widget, PDF_NAME(F)));
  return !f || (*f & 2) == 0;
}

std::string sub_filter(pdf_obj* firma) {
  pdf_obj* nombre = mupdf::tolerante::valor(firma, PDF_NAME(SubFilter));
  if (nombre == nullptr || !pdf_is_name(ctx(), nombre)) return {};
  std::string salida;
  for (char32_t c : utf8::escalares(pdf_to_name(ctx(), nombre))) utf8::agregar(salida, c);
  return salida;
}

}  // namespace

std::vector<std::uint8_t> contenido_firma(std::span<const std::uint8_t> bytes, const std::vector<std::uint64_t>& rango,
                                          const std::optional<std::vector<std::uint8_t>>& leido) {
  if (rango.size() != 4) return {};
  const std::uint64_t b = rango[1], e = rango[2];
  if (e < b || e > bytes.size() || e - b < 2 || (e - b) % 2 != 0) return {};
  if (bytes[b] != '<' || bytes[e - 1] != '>') return {};
  std::vector<std::uint8_t> salida;
  salida.reserve((e - b - 2) / 2);
  for (std::uint64_t i = b + 1; i + 1 < e; i += 2) {
    const int alto = digito_hex(bytes[i]), bajo = digito_hex(bytes[i + 1]);
    if (alto < 0 || bajo < 0) return {};
    salida.push_back(static_cast<std::uint8_t>(alto << 4 | bajo));
  }
  if (leido && *leido != salida) return {};
  if (const auto largo = largo_der(salida); largo && *largo <= salida.size()) {
    salida.resize(*largo);
    return salida;
  }
  // A SEQUENCE of indefinite length (BER) ends in zero octets of its own: its reader finds the end.
  if (salida.size() >= 2 && salida[0] == 0x30 && salida[1] == 0x80) return salida;
  while (!salida.empty() && salida.back() == 0) salida.pop_back();
  return salida;
}

namespace {

// What a signature dictionary itself says (everything but the field's name, page and look).
types::FirmaPdf leer_firma(pdf_document* doc, pdf_obj* firma, std::span<const std::uint8_t> bytes) {
  types::FirmaPdf f;
  const auto escrita = firma_en_archivo(doc, firma, bytes);
  if (escrita && escrita->rango) f.byte_range = *escrita->rango;
  // The bytes the range leaves out are read only when they are this dictionary's own string.
  pdf_obj* c = mupdf::tolerante::valor(firma, PDF_NAME(Contents));
  if (c != nullptr && pdf_is_string(ctx(), c) && escrita && escrita->contents && f.byte_range.size() == 4 &&
      escrita->contents->first == f.byte_range[1] && escrita->contents->second == f.byte_range[2]) {
    const auto* datos = reinterpret_cast<const std::uint8_t*>(pdf_to_str_buf(ctx(), c));
    f.contents = BytesCompartidos(
        contenido_firma(bytes, f.byte_range, std::vector<std::uint8_t>(datos, datos + pdf_to_str_len(ctx(), c))));
  }
  f.sub_filter = sub_filter(firma);
  f.m = texto_de_dict(firma, PDF_NAME(M));
  f.name = texto_de_dict(firma, PDF_NAME(Name));
  f.reason = texto_de_dict(firma, PDF_NAME(Reason));
  f.sello_documento = mupdf::tolerante::es_nombre(mupdf::tolerante::valor(firma, PDF_NAME(Type)), "DocTimeStamp");
  return f;
}

}  // namespace

std::vector<types::FirmaPdf> listar_firmas(pdf_document* doc, std::span<const std::uint8_t> bytes) {
  std::vector<types::FirmaPdf> lista;
  // Many fields may hold one signature dictionary: it is read (and its contents decoded) once,
  // and its fields share the bytes.
  std::map<std::pair<int, int>, types::FirmaPdf> leidas;
  PaginasDeWidgets paginas(doc);
  auto campos = campos_formulario(doc);
  auto en_paginas = campos_firma_solo_en_paginas(doc, campos);
  std::ranges::move(en_paginas, std::back_inserter(campos));
  for (auto& campo : campos) {
    if (!campo.es_firma || !campo.valor) continue;
    pdf_obj* firma = campo.valor->get();
    const mupdf::Objeto widget = formulario::buscar_widget(campo.objeto.get());
    types::FirmaPdf f;
    if (pdf_is_indirect(ctx(), firma)) {
      const std::pair clave{pdf_to_num(ctx(), firma), pdf_to_gen(ctx(), firma)};
      auto it = leidas.find(clave);
      if (it == leidas.end()) it = leidas.emplace(clave, leer_firma(doc, firma, bytes)).first;
      f = it->second;
    } else {
      f = leer_firma(doc, firma, bytes);
    }
    f.campo = std::move(campo.nombre);
    f.pagina = paginas.pagina(widget.get());
    f.visible = visible(widget.get());
    lista.push_back(std::move(f));
  }
  return lista;
}

}  // namespace kiv_pdf_core::firma_digital
