#pragma once
// Picture preparation for the signature library: decode, normalise to RGBA, shrink, crop, PNG.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::imagen {

enum class Fondo : bool { Conservar, Quitar };

inline constexpr std::uint64_t kPixelesMaximos = 50000000;
inline constexpr std::uint32_t kLadoMaximo = 2000;

// What a picture MuPDF cannot read is said to be, after the caller's own words: MuPDF's text names
// its decoders' insides ("premature end of data in flate filter"), nothing the user can act on.
inline constexpr std::string_view kImagenIlegible = "dañada, incompleta o de un formato que no se admite";

// Straight (not premultiplied) RGBA, rows top to bottom.
struct Rgba {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::vector<std::uint8_t> pixeles;
};

// The samples of a decoded pixmap as MuPDF lays them out.
struct Muestras {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::size_t componentes = 0;  // colour channels plus alpha
  bool alfa = false;            // the last component is alpha, colour is premultiplied
  bool cmyk = false;
  std::size_t stride = 0;
  std::span<const std::uint8_t> muestras;
};

// Decodes any picture MuPDF reads and returns it as a cropped PNG. Pictures above
// kPixelesMaximos are refused before they are decoded.
std::expected<types::ImagenPreparada, EngineError> preparar(std::span<const std::uint8_t> bytes, Fondo fondo);

// The steps of `preparar`, in order.
Rgba a_rgba(const Muestras& m);
// Box-averages the picture so that no side exceeds kLadoMaximo.
Rgba reducir(Rgba origen);
// Lowers the alpha of light pixels; a trailing part of a pixel is left alone.
void quitar_fondo(std::span<std::uint8_t> rgba);
// The smallest part that holds every pixel with some alpha; none when nothing is visible.
std::optional<Rgba> recortar(const Rgba& origen);

}  // namespace kiv_pdf_core::imagen
