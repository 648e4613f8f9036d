/*
 * Encodes raw 8-bit grey or RGB samples as a JPEG in memory. `codificar` checks the shape of the
 * image, owns the output buffer and builds the result, while `codificar_en` makes the libjpeg
 * calls in the order the library needs. A fatal libjpeg error travels from `salir` by `longjmp`
 * into `codificar_en`, and its message reaches the caller as the error.
 */
#include "kiv_pdf_core/convertir/jpeg.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace kiv_pdf_core::convertir::jpeg {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// `codificar_en`, whose frame holds nothing with a destructor.
struct Errores {
  // Must stay the first member: `salir` gets a pointer to it from `cinfo->err` and casts that to
  // the whole struct.
  jpeg_error_mgr base;
  std::jmp_buf salto;
  char mensaje[JMSG_LENGTH_MAX];
};

void salir(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<Errores*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->mensaje);
  std::longjmp(e->salto, 1);
}

// Plain C shape: fills `salida`/`largo` (malloc'd by libjpeg) or leaves the message in `errores`.
bool codificar_en(const Muestras* m, int calidad, Errores* errores, unsigned char** salida, unsigned long* largo) {
  jpeg_compress_struct cinfo;
  // Zeroed so that `jpeg_destroy_compress` finds no memory manager to release if creation itself
  // fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errores->base);
  errores->base.error_exit = salir;
  // Returns 0 when first called and 1 when `salir` jumps here, so it must be set before the first
  // libjpeg call that can fail.
  if (setjmp(errores->salto)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, salida, largo);
  cinfo.image_width = m->ancho;
  cinfo.image_height = m->alto;
  cinfo.input_components = m->componentes;
  // Set before `jpeg_set_defaults`, which picks the file's colour space and component settings
  // from it.
  cinfo.in_color_space = m->componentes == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, calidad, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Rows are packed without padding: at 1000 RGB pixels a row takes 3000 bytes, and row 2 starts
  // at byte 6000.
  const std::size_t fila = std::size_t{m->ancho} * static_cast<std::size_t>(m->componentes);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW filas[1] = {const_cast<JSAMPROW>(m->datos.data() + cinfo.next_scanline * fila)};
    jpeg_write_scanlines(&cinfo, filas, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> codificar(const Muestras& m, int calidad) {
  if (m.componentes != 1 && m.componentes != 3) return std::unexpected("componentes no admitidos");
  // JPEG stores each side in 16 bits.
  if (m.ancho == 0 || m.alto == 0 || m.ancho > 65535 || m.alto > 65535)
    return std::unexpected("tamaño de imagen no admitido por JPEG");
  // A 100 by 50 RGB image needs 15000 bytes; extra samples are ignored. The product is taken in
  // `size_t` because large sides times 3 pass 32 bits.
  if (m.datos.size() < std::size_t{m.ancho} * m.alto * static_cast<std::size_t>(m.componentes))
    return std::unexpected("muestras más cortas que la imagen");
  Errores errores{};
  unsigned char* salida = nullptr;
  unsigned long largo = 0;
  const bool hecho = codificar_en(&m, calidad, &errores, &salida, &largo);
  std::vector<std::uint8_t> bytes;
  if (hecho && salida != nullptr) bytes.assign(salida, salida + largo);
  std::free(salida);
  if (!hecho) return std::unexpected(std::string(errores.mensaje));
  return bytes;
}

}  // namespace kiv_pdf_core::convertir::jpeg
