#pragma once
// The DER coder of the signature code: a strict decoder into a tree of slices of its input, and an
// encoder that writes each element into a buffer of its exact size. Every SET OF is held in DER
// order; a set with two equal elements is refused both ways.

#include "kiv_pdf_firma/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_firma::der {

using Bytes = std::vector<std::uint8_t>;
using Vista = std::span<const std::uint8_t>;

// The coder's own description of a failure: the kind, then " at DER byte N" when it is known.
struct ErrorDer {
  std::string texto;
};

// Every failure of the coder reaches the caller as Formato with its text.
inline ErrorFirma a_error(const ErrorDer& error) {
  return ErrorFirma(ErrorFirma::Caso::Formato, ErrorFirma::Causa::Der, error.texto);
}

template <typename T>
using Resultado = std::expected<T, ErrorDer>;

namespace etiqueta {
inline constexpr std::uint8_t kBooleano = 0x01, kEntero = 0x02, kBits = 0x03, kOctetos = 0x04, kNulo = 0x05,
                              kOid = 0x06, kUtf8 = 0x0C, kImprimible = 0x13, kTeletex = 0x14, kIa5 = 0x16, kUtc = 0x17,
                              kGeneralizada = 0x18, kSecuencia = 0x30, kConjunto = 0x31;
// A context-specific tag [n], constructed or primitive.
constexpr std::uint8_t contexto(unsigned n, bool construido = true) {
  return static_cast<std::uint8_t>(0x80 | (construido ? 0x20 : 0) | n);
}
}  // namespace etiqueta

// One decoded element: slices of the input, and its children when it is constructed.
struct Elemento {
  std::uint8_t etiqueta = 0;
  std::size_t posicion = 0;  // of its first byte in the whole input
  Vista entero;              // header and content, as they stand in the input
  Vista contenido;
  std::vector<Elemento> hijos;

  bool construido() const { return (etiqueta & 0x20) != 0; }
  // The child at `i`, or null past the end.
  const Elemento* hijo(std::size_t i) const { return i < hijos.size() ? &hijos[i] : nullptr; }
};

// Decodes `bytes` as exactly one DER element (nothing may follow it), every constructed element
// down to its leaves. Universal SETs are sorted on decoding; `ordenar` does the same for the
// implicitly tagged ones, which only their reader knows.
Resultado<Elemento> decodificar(Vista bytes);
Resultado<void> ordenar(Elemento& conjunto);

// The element encoded again from its decoded form (sets in the order the decoder left them).
Bytes codificar(const Elemento& elemento);

// Encoding.
Bytes tlv(std::uint8_t etiqueta, Vista contenido);
Bytes secuencia(std::initializer_list<Vista> partes, std::uint8_t etiqueta = etiqueta::kSecuencia);
Bytes entero_sin_signo(Vista magnitud);  // a big-endian unsigned number as a minimal INTEGER
Bytes entero(long valor);
Bytes octetos(Vista contenido);
Bytes oid(Vista contenido);  // from the content octets of an OBJECT IDENTIFIER
Bytes nulo();

// A SET OF under construction: encoded elements in DER order.
class Conjunto {
public:
  // Places `elemento` in DER order; an element equal to one already present is refused.
  Resultado<void> insertar(Bytes elemento);
  const std::vector<Bytes>& elementos() const { return elementos_; }
  bool contiene(Vista elemento) const;
  Bytes codificar(std::uint8_t etiqueta = etiqueta::kConjunto) const;

private:
  std::vector<Bytes> elementos_;
};

// Compares two encodings as octet strings (the DER order of a SET OF).
bool antes(Vista a, Vista b);

// The dotted text of an OBJECT IDENTIFIER's content octets ("1.2.840.113549.1.7.2").
std::string oid_texto(Vista contenido);

// Accessors that check the tag; a wrong or missing element gives the coder's error at its byte.
Resultado<const Elemento*> esperar(const Elemento* elemento, std::uint8_t etiqueta);

}  // namespace kiv_pdf_firma::der
