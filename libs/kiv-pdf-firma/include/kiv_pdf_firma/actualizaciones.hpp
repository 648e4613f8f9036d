#pragma once
// What the incremental updates after a signature's signed ranges do: another signature, only
// validation data, or anything else. Raw scans over the file's bytes, without the PDF library.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_firma::verificar {

// An object header found in the bytes: its number and the text after " obj" up to its stream or
// "endobj". The text is a slice of the scanned bytes.
struct ObjetoPdf {
  std::uint32_t numero = 0;
  std::string_view texto;
};

struct CambiosDespues {
  std::uint32_t firmas = 0;      // updates that hold another signature's end
  std::uint32_t validacion = 0;  // updates that only add validation data
  std::uint32_t otros = 0;       // every other update

  friend bool operator==(const CambiosDespues&, const CambiosDespues&) = default;
};

std::vector<ObjetoPdf> objetos(std::string_view bytes);
// The names of a text (after each "/"), in order; "#" ends a name.
std::vector<std::string_view> nombres(std::string_view texto);
// The text without white space and without its /DSS entry.
std::string catalogo_sin_dss(std::string_view texto);
// The bytes without the five PDF white-space bytes.
std::string sin_blancos(std::string_view bytes);

// The updates after `fin` (the end of a signature's ranges) counted by kind; `fines` are the ends
// of every signature of the document.
CambiosDespues clasificar_actualizaciones(std::span<const std::uint8_t> documento, std::uint64_t fin,
                                          std::span<const std::uint64_t> fines);

}  // namespace kiv_pdf_firma::verificar
