#pragma once
// A reader of DER by tag and length alone, handing out slices of its input: for the exact bytes
// of an element as it stands in a value received from outside. It never fails: a problem is none.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv_pdf_firma::der::der_crudo {

using Vista = std::span<const std::uint8_t>;

// The children of one element (bytes after it are ignored), each with its header.
std::optional<std::vector<Vista>> hijos(Vista elemento);
std::optional<Vista> primer_hijo(Vista elemento);
// The first child tagged 0xA0.
std::optional<Vista> buscar_atributos(std::span<const Vista> hijos);
// The signed attributes of a CMS's first signer in input order, first byte turned into 0x31.
std::optional<std::vector<std::uint8_t>> leer_der(Vista contenido);

}  // namespace kiv_pdf_firma::der::der_crudo
