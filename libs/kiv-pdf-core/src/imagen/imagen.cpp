/*
 * Turns the bytes of a picture file into a cropped PNG with transparency, of limited size.
 * preparar runs the steps in order: size checks, decoding by MuPDF, conversion to straight RGBA,
 * reduction, optional removal of a light background, cropping to the visible pixels and writing.
 * Between decoding and writing the picture is an Rgba: four bytes per pixel, rows without padding,
 * colour not multiplied by alpha. Pictures that cannot be used come back as an EngineError, while
 * a buffer that does not match its stated size throws.
 */
#include "kiv_pdf_core/imagen.hpp"

#include "kiv_pdf_core/mupdf.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace kiv_pdf_core::imagen {

namespace {

// Straight colour from a sample premultiplied by `a`.
std::uint32_t sin_alfa(std::uint32_t v, std::uint32_t a) { return std::min<std::uint32_t>(255, (255 * v + a / 2) / a); }

std::uint8_t byte(std::uint64_t v) { return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 255)); }

using Caso = EngineError::Caso;

// Drops MuPDF's own failure, so the message is the same whichever step could not read the picture.
EngineError ilegible(mupdf::Fallo) { return EngineError(Caso::Corrupt, "imagen: " + std::string(kImagenIlegible)); }

EngineError vacia() { return EngineError(Caso::Corrupt, "la imagen está vacía"); }

// MuPDF gives sizes as signed numbers; a negative one counts as 0 instead of wrapping to a huge
// unsigned value.
std::uint32_t lado(int n) { return static_cast<std::uint32_t>(std::max(n, 0)); }

// The decoded picture as straight RGBA, or why it cannot be.
std::expected<Rgba, EngineError> decodificar(fz_image* imagen) {
  // The null arguments ask for the whole picture, with no subarea, matrix or target size.
  auto pixmap = mupdf::llamar<mupdf::Pixmap>(fz_get_pixmap_from_image, imagen, static_cast<const fz_irect*>(nullptr),
                                             static_cast<fz_matrix*>(nullptr), static_cast<int*>(nullptr),
                                             static_cast<int*>(nullptr));
  if (!pixmap) return std::unexpected(ilegible(std::move(pixmap.error())));
  fz_context* ctx = mupdf::contexto();
  fz_pixmap* p = pixmap->get();
  const int componentes = fz_pixmap_components(ctx, p);
  const int alfa = fz_pixmap_alpha(ctx, p);
  // MuPDF counts alpha among the components: RGB with alpha has 4 components but 3 channels here.
  const int canales = componentes - alfa;
  if (canales != 1 && canales != 3 && canales != 4)
    return std::unexpected(EngineError(Caso::Corrupt, "imagen con " + std::to_string(canales) + " canales"));
  const std::uint32_t alto = lado(fz_pixmap_height(ctx, p));
  const std::size_t stride = static_cast<std::size_t>(std::max<std::ptrdiff_t>(fz_pixmap_stride(ctx, p), 0));
  // Muestras only points at the pixmap's samples, so the pixmap has to stay alive until a_rgba has
  // copied them.
  const Muestras m{lado(fz_pixmap_width(ctx, p)),
                   alto,
                   static_cast<std::size_t>(componentes),
                   alfa != 0,
                   fz_colorspace_is_cmyk(ctx, fz_pixmap_colorspace(ctx, p)) != 0,
                   stride,
                   {fz_pixmap_samples(ctx, p), stride * alto}};
  return a_rgba(m);
}

// The picture premultiplied into an RGB pixmap with alpha, written as PNG.
std::expected<std::vector<std::uint8_t>, EngineError> a_png(const Rgba& rgba) {
  fz_context* ctx = mupdf::contexto();
  // fz_new_pixmap leaves the samples unset; the loops below write all four bytes of each pixel.
  auto pixmap =
      de_mupdf(mupdf::llamar<mupdf::Pixmap>(fz_new_pixmap, fz_device_rgb(ctx), static_cast<int>(rgba.ancho),
                                            static_cast<int>(rgba.alto), static_cast<fz_separations*>(nullptr), 1));
  if (!pixmap) return fallo(pixmap);
  unsigned char* destino = fz_pixmap_samples(ctx, pixmap->get());
  const std::size_t stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, pixmap->get()));
  for (std::uint32_t y = 0; y < rgba.alto; ++y) {
    unsigned char* fila = destino + y * stride;
    for (std::uint32_t x = 0; x < rgba.ancho; ++x) {
      const std::uint8_t* p = &rgba.pixeles.at((std::size_t{y} * rgba.ancho + x) * 4);
      // Premultiplies with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      for (int c = 0; c < 3; ++c) fila[x * 4 + c] = static_cast<unsigned char>((p[c] * p[3] + 127) / 255);
      fila[x * 4 + 3] = p[3];
    }
  }
  std::vector<std::uint8_t> png;
  if (auto hecho = de_mupdf(mupdf::escribir_png(pixmap->get(), png)); !hecho) return fallo(hecho);
  return png;
}

// The picture's bytes for MuPDF, followed (outside their length) by a line end. MuPDF 1.21 reads a
// PNM or PAM header word up to the next white space without checking the end of the data, so a
// file that ends inside such a word would be read past its end.
std::expected<mupdf::Buffer, EngineError> copia_con_tope(std::span<const std::uint8_t> bytes) {
  auto buffer = mupdf::llamar<mupdf::Buffer>(fz_new_buffer, bytes.size() + 1);
  if (!buffer) return std::unexpected(ilegible(std::move(buffer.error())));
  if (auto copiado = mupdf::llamar(fz_append_data, buffer->get(), static_cast<const void*>(bytes.data()), bytes.size());
      !copiado)
    return std::unexpected(ilegible(std::move(copiado.error())));
  fz_buffer* b = buffer->get();
  // The line end goes just after the data, so the capacity must exceed the length; otherwise the
  // write would fall outside the allocation.
  if (b->cap <= b->len) return std::unexpected(EngineError(Caso::Internal, "imagen: sin sitio para el tope"));
  b->data[b->len] = '\n';
  return std::move(*buffer);
}

// The pixels a PNG's header declares (0 for anything else). MuPDF 1.21 refuses a PNG whose
// samples would pass its own bound with a failure of its own before the size can be asked.
std::uint64_t pixeles_png(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kFirma[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // The 24 bytes cover the signature (8), the first chunk's length and type (8), the width at 16
  // and the height at 20, both big-endian.
  if (b.size() < 24 || !std::equal(std::begin(kFirma), std::end(kFirma), b.begin())) return 0;
  const auto de32 = [&](std::size_t p) {
    return std::uint64_t{b[p]} << 24 | std::uint64_t{b[p + 1]} << 16 | std::uint64_t{b[p + 2]} << 8 | b[p + 3];
  };
  // Two 32-bit factors cannot overflow the 64-bit product.
  return de32(16) * de32(20);
}

}  // namespace

std::expected<types::ImagenPreparada, EngineError> preparar(std::span<const std::uint8_t> bytes, Fondo fondo) {
  // Has to come before MuPDF sees the data, so that an oversized PNG is reported as ImagenGrande
  // and not as unreadable.
  if (pixeles_png(bytes) > kPixelesMaximos) return std::unexpected(EngineError(Caso::ImagenGrande));
  auto buffer = copia_con_tope(bytes);
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  auto imagen = mupdf::llamar<mupdf::Imagen>(fz_new_image_from_buffer, buffer->get());
  if (!imagen) return std::unexpected(ilegible(std::move(imagen.error())));
  // The declared size, known before anything is decoded.
  const std::uint64_t declarados = std::uint64_t{lado((*imagen)->w)} * lado((*imagen)->h);
  if (declarados > kPixelesMaximos) return std::unexpected(EngineError(Caso::ImagenGrande));

  auto rgba = decodificar(imagen->get());
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  // The pixels are already copied into rgba, so MuPDF's image can be let go before the next
  // buffers are allocated.
  imagen->reset();
  // Reducing first means the later steps go over at most kLadoMaximo pixels a side. The background
  // must go before the crop, because recortar finds its box from the alpha that quitar_fondo
  // changes.
  Rgba trabajo = reducir(std::move(*rgba));
  if (fondo == Fondo::Quitar) quitar_fondo(trabajo.pixeles);
  if (trabajo.ancho == 0 || trabajo.alto == 0) return std::unexpected(vacia());
  auto visible = recortar(trabajo);
  if (!visible) return std::unexpected(vacia());
  auto png = a_png(*visible);
  if (!png) return std::unexpected(std::move(png.error()));
  return types::ImagenPreparada{std::move(*png), visible->ancho, visible->alto};
}

Rgba a_rgba(const Muestras& m) {
  const std::size_t n = m.componentes;
  const std::size_t fila_minima = std::size_t{m.ancho} * n;
  // The last row needs only its own pixels, not a full stride: 10 pixels of 4 components in 3 rows
  // with stride 48 need 2 * 48 + 40 = 136 bytes.
  if (m.alto > 0 && (m.stride < fila_minima || m.muestras.size() < m.stride * (m.alto - 1) + fila_minima))
    throw std::out_of_range("muestras más cortas que el mapa de píxeles");
  const std::size_t canales = n - (m.alfa ? 1 : 0);
  Rgba r{m.ancho, m.alto, std::vector<std::uint8_t>(std::size_t{m.ancho} * m.alto * 4)};
  std::size_t salida = 0;
  for (std::uint32_t y = 0; y < m.alto; ++y) {
    for (std::uint32_t x = 0; x < m.ancho; ++x) {
      const std::uint8_t* p = m.muestras.data() + y * m.stride + x * n;
      const std::uint32_t a = m.alfa ? p[n - 1] : 255;
      std::uint32_t rojo = 0, verde = 0, azul = 0;
      // With alpha 0 there is no colour to recover and sin_alfa would divide by zero. CMYK pixels
      // become white, as no ink would, and the others black.
      if (a == 0) {
        if (canales == 4 && m.cmyk) rojo = verde = azul = 255;
      } else if (canales == 1) {
        rojo = verde = azul = sin_alfa(p[0], a);
      } else if (canales == 4 && m.cmyk) {
        const std::uint32_t k = sin_alfa(p[3], a);
        // Ink and black are added and capped at 255 before the subtraction, which keeps the
        // unsigned result from wrapping: C 100 and K 200 at full alpha add up to 300, so red is 0.
        rojo = 255 - std::min<std::uint32_t>(255, sin_alfa(p[0], a) + k);
        verde = 255 - std::min<std::uint32_t>(255, sin_alfa(p[1], a) + k);
        azul = 255 - std::min<std::uint32_t>(255, sin_alfa(p[2], a) + k);
      } else {
        rojo = sin_alfa(p[0], a);
        verde = sin_alfa(p[1], a);
        azul = sin_alfa(p[2], a);
      }
      r.pixeles[salida++] = byte(rojo);
      r.pixeles[salida++] = byte(verde);
      r.pixeles[salida++] = byte(azul);
      r.pixeles[salida++] = byte(a);
    }
  }
  return r;
}

// Shrinks by a whole factor, averaging blocks of f by f pixels; a picture already within the limit
// is returned untouched.
Rgba reducir(Rgba origen) {
  const std::uint32_t mayor = std::max(origen.ancho, origen.alto);
  if (mayor <= kLadoMaximo) return origen;
  if (origen.pixeles.size() != std::size_t{origen.ancho} * origen.alto * 4)
    throw std::length_error("imagen con un tamaño que no es el de sus píxeles");
  // Rounded up so that the longer side ends within the limit. If the limit were 1000, a side of
  // 2500 would give f = 3 and 833 pixels; the one source pixel left over at the end is dropped.
  const std::uint32_t f = (mayor + kLadoMaximo - 1) / kLadoMaximo;
  Rgba r{std::max<std::uint32_t>(1, origen.ancho / f), std::max<std::uint32_t>(1, origen.alto / f), {}};
  r.pixeles.resize(std::size_t{r.ancho} * r.alto * 4);
  for (std::uint32_t y = 0; y < r.alto; ++y) {
    for (std::uint32_t x = 0; x < r.ancho; ++x) {
      std::uint64_t n = 0, sa = 0, sr = 0, sg = 0, sb = 0;
      for (std::uint32_t sy = y * f; sy < std::min(y * f + f, origen.alto); ++sy) {
        for (std::uint32_t sx = x * f; sx < std::min(x * f + f, origen.ancho); ++sx) {
          const std::uint8_t* p = &origen.pixeles[(std::size_t{sy} * origen.ancho + sx) * 4];
          ++n;
          sa += p[3];
          // Colour is weighted by alpha so that transparent pixels do not tint the result: an
          // opaque 200 beside a fully transparent 0 gives 200 * 255 / 255 = 200, with alpha 255 /
          // 2 = 127.
          sr += std::uint64_t{p[0]} * p[3];
          sg += std::uint64_t{p[1]} * p[3];
          sb += std::uint64_t{p[2]} * p[3];
        }
      }
      std::uint8_t* q = &r.pixeles[(std::size_t{y} * r.ancho + x) * 4];
      q[0] = sa == 0 ? 0 : byte(sr / sa);
      q[1] = sa == 0 ? 0 : byte(sg / sa);
      q[2] = sa == 0 ? 0 : byte(sb / sa);
      // n is 0 only when a side of the source is 0 and was raised to 1 above; the pixel then comes
      // out transparent.
      q[3] = byte(sa / std::max<std::uint64_t>(n, 1));
    }
  }
  return r;
}

// Fades light pixels by lowering their alpha and leaves their colour alone. From luminance 235 up
// alpha becomes 0, up to 200 it is kept, and between them it falls in a straight line: 217.5 gives
// a factor of 0.5, so alpha 255 becomes 128. Pixels that were already translucent are scaled from
// the alpha they have.
void quitar_fondo(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const float l = (0.299f * rgba[i] + 0.587f * rgba[i + 1]) + 0.114f * rgba[i + 2];
    const float factor = l >= 235.0f ? 0.0f : l > 200.0f ? (235.0f - l) / 35.0f : 1.0f;
    rgba[i + 3] = static_cast<std::uint8_t>(std::clamp(std::round(factor * rgba[i + 3]), 0.0f, 255.0f));
  }
}

// Copies the smallest box that holds all pixels with alpha above 0; none when there is no such
// pixel.
std::optional<Rgba> recortar(const Rgba& origen) {
  if (origen.pixeles.size() != std::size_t{origen.ancho} * origen.alto * 4)
    throw std::length_error("imagen con un tamaño que no es el de sus píxeles");
  // Left and top start past the end, right and bottom at 0, so the first visible pixel sets all
  // four. Right and bottom are exclusive: a single pixel at (3, 5) gives 3, 5, 4 and 6, a picture
  // of 1 by 1.
  std::uint32_t izquierda = origen.ancho, arriba = origen.alto, derecha = 0, abajo = 0;
  for (std::uint32_t y = 0; y < origen.alto; ++y)
    for (std::uint32_t x = 0; x < origen.ancho; ++x)
      if (origen.pixeles[(std::size_t{y} * origen.ancho + x) * 4 + 3] != 0) {
        izquierda = std::min(izquierda, x);
        arriba = std::min(arriba, y);
        derecha = std::max(derecha, x + 1);
        abajo = std::max(abajo, y + 1);
      }
  // Any visible pixel makes this at least 1, so 0 means that none was found.
  if (derecha == 0) return std::nullopt;
  Rgba r{derecha - izquierda, abajo - arriba, {}};
  r.pixeles.reserve(std::size_t{r.ancho} * r.alto * 4);
  for (std::uint32_t y = arriba; y < abajo; ++y) {
    const auto fila =
        origen.pixeles.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * origen.ancho + izquierda) * 4);
    r.pixeles.insert(r.pixeles.end(), fila, fila + static_cast<std::ptrdiff_t>(std::size_t{r.ancho} * 4));
  }
  return r;
}

}  // namespace kiv_pdf_core::imagen
