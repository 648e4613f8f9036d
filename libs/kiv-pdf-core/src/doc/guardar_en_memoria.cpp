/*
 * Runs MuPDF saves whose result stays in memory, and builds the option records that steer them.
 * Both save functions hand the options on untouched, so the caller first picks a record from
 * `opciones`, an incremental one for the update alone. Each record is a fresh copy of the
 * defaults, so changing one affects no other save.
 */
#include "doc/guardar_en_memoria.hpp"

#include <algorithm>
#include <utility>

namespace kiv_pdf_core::doc {

std::expected<void, mupdf::Fallo> guardar_en_memoria(pdf_document* pdf, std::vector<std::uint8_t>& salida,
                                                     const pdf_write_options& opciones, pdf_crypt* cifrado) {
  auto bytes = mupdf::escribir_pdf(pdf, opciones, cifrado);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // An empty `salida` takes over the buffer without a copy; otherwise 10 bytes held and 500 saved
  // give 510. A failed save has already returned, leaving `salida` as it was.
  if (salida.empty()) salida = std::move(*bytes);
  else salida.insert(salida.end(), bytes->begin(), bytes->end());
  return {};
}

std::expected<std::vector<std::uint8_t>, mupdf::Fallo> guardar_actualizacion(pdf_document* pdf,
                                                                             std::span<const std::uint8_t> base,
                                                                             const pdf_write_options& opciones) {
  return mupdf::escribir_actualizacion(pdf, base, opciones);
}

namespace opciones {

pdf_write_options por_defecto() { return pdf_default_write_options; }

// A level outside the range moves to the nearest end: 7 becomes 4, -1 becomes 0.
void fijar_recoleccion(pdf_write_options& opciones, int nivel) { opciones.do_garbage = std::clamp(nivel, 0, 4); }

namespace {

// do_garbage must stay 0 in every record built on this one: MuPDF refuses an incremental save that
// also collects garbage.
pdf_write_options incremental() {
  auto o = por_defecto();
  o.do_incremental = 1;
  return o;
}

}  // namespace

pdf_write_options edicion_completa() {
  auto o = por_defecto();
  // Level 1 drops unreferenced objects without renumbering the rest.
  fijar_recoleccion(o, 1);
  o.do_compress = 1;
  o.do_compress_images = 1;
  o.do_compress_fonts = 1;
  return o;
}

pdf_write_options edicion_incremental() { return incremental(); }

pdf_write_options estampado_completo() {
  auto o = por_defecto();
  o.do_compress_images = 1;
  fijar_recoleccion(o, 1);
  return o;
}

pdf_write_options estampado_incremental() {
  auto o = incremental();
  o.do_compress_images = 1;
  return o;
}

pdf_write_options firma_incremental() {
  auto o = incremental();
  o.do_compress_images = 1;
  return o;
}

pdf_write_options validacion_incremental() { return incremental(); }

pdf_write_options composicion(Fuentes fuentes) {
  auto o = por_defecto();
  fijar_recoleccion(o, 1);
  // `Una` leaves the default, which keeps the document's own encryption.
  if (fuentes == Fuentes::Varias) o.do_encrypt = PDF_ENCRYPT_NONE;
  return o;
}

}  // namespace opciones

}  // namespace kiv_pdf_core::doc
