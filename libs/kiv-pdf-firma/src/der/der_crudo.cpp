/*
 * Walks encoded DER by element sizes alone, without a tree or content checks, to extract the
 * signed attributes of the first signer in a CMS message. Each step down lists the children of one
 * element as views of the input, and only the final result is a copy. Any size that does not fit
 * ends the walk with no value.
 */
#include "kiv_pdf_firma/der/der_crudo.hpp"

namespace kiv_pdf_firma::der::der_crudo {

namespace {

// The whole size (header and content) of the element at the start of `bytes`, or none.
std::optional<std::size_t> medir(Vista bytes) {
  if (bytes.size() < 2 || (bytes[0] & 0x1F) == 0x1F) return std::nullopt;
  std::size_t cabecera = 2;
  std::size_t largo = bytes[1];
  if (largo >= 0x80) {
    const std::size_t n = largo & 0x7F;
    // Zero length bytes would be the indefinite form, which has no size to read here.
    if (n < 1 || n > 4 || bytes.size() < 2 + n) return std::nullopt;
    largo = 0;
    for (std::size_t i = 0; i < n; ++i) largo = (largo << 8) | bytes[2 + i];
    cabecera += n;
  }
  if (largo > bytes.size() - cabecera) return std::nullopt;
  return cabecera + largo;
}

// Reads byte 1 unchecked, so the element must have passed `medir` first.
std::size_t largo_cabecera(Vista elemento) { return elemento[1] < 0x80 ? 2 : 2 + (elemento[1] & 0x7F); }

// The last child tagged 0x31.
std::optional<Vista> ultimo_conjunto(std::span<const Vista> lista) {
  // Searched from the end because SignedData starts with another SET, the digest algorithms, and
  // closes with the signers.
  for (auto h = lista.rbegin(); h != lista.rend(); ++h)
    if ((*h)[0] == 0x31) return *h;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<Vista>> hijos(Vista elemento) {
  const auto total = medir(elemento);
  if (!total) return std::nullopt;
  Vista resto = elemento.subspan(largo_cabecera(elemento), *total - largo_cabecera(elemento));
  std::vector<Vista> lista;
  while (!resto.empty()) {
    const auto largo = medir(resto);
    if (!largo) return std::nullopt;
    lista.push_back(resto.first(*largo));
    resto = resto.subspan(*largo);
  }
  return lista;
}

std::optional<Vista> primer_hijo(Vista elemento) {
  auto lista = hijos(elemento);
  if (!lista || lista->empty()) return std::nullopt;
  return lista->front();
}

std::optional<Vista> buscar_atributos(std::span<const Vista> lista) {
  for (const Vista h : lista)
    if (h[0] == 0xA0) return h;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> leer_der(Vista contenido) {
  const auto info = hijos(contenido);
  if (!info || info->size() < 2) return std::nullopt;
  const auto signed_data = primer_hijo((*info)[1]);
  if (!signed_data) return std::nullopt;
  const auto partes = hijos(*signed_data);
  if (!partes) return std::nullopt;
  const auto firmantes = ultimo_conjunto(*partes);
  if (!firmantes) return std::nullopt;
  const auto primero = primer_hijo(*firmantes);
  if (!primero) return std::nullopt;
  const auto campos = hijos(*primero);
  if (!campos) return std::nullopt;
  const auto atributos = buscar_atributos(*campos);
  if (!atributos) return std::nullopt;
  std::vector<std::uint8_t> copia(atributos->begin(), atributos->end());
  // CMS digests these attributes under the SET tag, not the [0] tag they carry in the message.
  // Both tags take one byte, so the length stays right.
  copia[0] = 0x31;
  return copia;
}

}  // namespace kiv_pdf_firma::der::der_crudo
