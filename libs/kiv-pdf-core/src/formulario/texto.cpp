/*
 * Turns PDF strings into UTF-8 and builds a field's full name from them. texto_de_dict chooses the
 * decoding from the first bytes of the string. nombre_completo calls it for "T" on each node while
 * climbing through "Parent", then joins the parts in reverse, since the climb finds the root last.
 */
#include "formulario/texto.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/mupdf/tolerante.hpp"
#include "kiv_pdf_core/utf8.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::formulario {

namespace {

constexpr int kProfundidadMaxima = 32;

std::string desde_utf16(std::string_view b) {
  // A lone surrogate reads as U+FFFD; a last odd byte is dropped.
  std::string salida;
  for (std::size_t i = 0; i + 1 < b.size();) {
    const utf8::Paso p = utf8::decodificar_utf16(b.substr(i));
    utf8::agregar(salida, p.punto.value_or(U'\uFFFD'));
    i += p.largo;
  }
  return salida;
}

}  // namespace

std::optional<std::string> texto_de_dict(pdf_obj* diccionario, pdf_obj* clave) {
  fz_context* ctx = mupdf::contexto();
  pdf_obj* v = mupdf::tolerante::valor(diccionario, clave);
  if (v == nullptr || !pdf_is_string(ctx, v)) return std::nullopt;
  const char* datos = pdf_to_str_buf(ctx, v);
  // UTF-16 text holds zero bytes, so the length comes from the object and not from a terminator.
  const std::string_view b(datos, pdf_to_str_len(ctx, v));
  if (b.starts_with("\xFE\xFF")) return desde_utf16(b.substr(2));
  std::string salida;
  if (b.starts_with("\xEF\xBB\xBF")) {
    for (char32_t c : utf8::escalares(b.substr(3))) utf8::agregar(salida, c);
    return salida;
  }
  // Without the cast a byte such as 0xE9 could be a negative char and widen to a huge code point
  // instead of U+00E9.
  for (char c : b) utf8::agregar(salida, static_cast<unsigned char>(c));
  return salida;
}

std::string nombre_completo(pdf_obj* campo) {
  std::vector<std::string> partes;
  pdf_obj* nodo = campo;
  for (int i = 0; i < kProfundidadMaxima && nodo != nullptr; ++i) {
    if (auto t = texto_de_dict(nodo, PDF_NAME(T))) partes.push_back(std::move(*t));
    nodo = mupdf::tolerante::valor(nodo, PDF_NAME(Parent));
  }
  std::string salida;
  for (auto p = partes.rbegin(); p != partes.rend(); ++p) {
    if (p != partes.rbegin()) salida += '.';
    salida += *p;
  }
  return salida;
}

}  // namespace kiv_pdf_core::formulario
