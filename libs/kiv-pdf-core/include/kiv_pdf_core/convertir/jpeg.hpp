#pragma once
// The one JPEG encoder of the program (libjpeg-turbo): MuPDF 1.21 writes no JPEG.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kiv_pdf_core::convertir::jpeg {

// Packed rows of `componentes` samples per pixel (1 gray, 3 RGB), no padding between rows.
struct Muestras {
  std::span<const std::uint8_t> datos;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  int componentes = 3;
};

// The JPEG file of the samples at `calidad` (1..100); the encoder's message on failure. Sides
// above 65,535 pixels do not fit a JPEG frame and are refused here too.
std::expected<std::vector<std::uint8_t>, std::string> codificar(const Muestras& m, int calidad);

}  // namespace kiv_pdf_core::convertir::jpeg
