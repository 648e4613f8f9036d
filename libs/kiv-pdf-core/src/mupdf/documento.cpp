// Opening, saving and drawing documents in memory.

#include "kiv_pdf_core/mupdf.hpp"

#include <algorithm>

namespace kiv_pdf_core::mupdf {

std::expected<DocumentoPdf, Fallo> abrir_pdf(std::span<const unsigned char> bytes) {
  auto copia = llamar<Buffer>(fz_new_buffer_from_copied_data, bytes.data(), bytes.size());
  if (!copia) return std::unexpected(std::move(copia.error()));
  auto flujo = llamar<Flujo>(fz_open_buffer, copia->get());
  if (!flujo) return std::unexpected(std::move(flujo.error()));
  return llamar<DocumentoPdf>(pdf_open_document_with_stream, flujo->get());
}

std::expected<std::vector<unsigned char>, Fallo> escribir_pdf(pdf_document* doc,
                                                              const pdf_write_options& opciones) {
  std::vector<unsigned char> bytes;
  auto salida = salida_en_memoria(bytes);
  if (!salida) return std::unexpected(std::move(salida.error()));
  const pdf_write_options copia = opciones;
  if (auto hecho = llamar(pdf_write_document, doc, salida->get(), &copia); !hecho)
    return std::unexpected(std::move(hecho.error()));
  if (auto hecho = llamar(fz_close_output, salida->get()); !hecho)
    return std::unexpected(std::move(hecho.error()));
  salida->reset();
  return bytes;
}

std::expected<Pixmap, Fallo> dibujar_pagina(fz_page* pagina, float escala) {
  return llamar<Pixmap>(fz_new_pixmap_from_page, pagina, fz_scale(escala, escala),
                        fz_device_rgb(contexto()), 0);
}

std::expected<void, Fallo> escribir_png(fz_pixmap* pixmap, std::vector<unsigned char>& destino) {
  fz_context* ctx = contexto();
  const auto lado = [](int n) { return static_cast<std::size_t>(std::max(n, 0)); };
  auto buffer = llamar<Buffer>(fz_new_buffer, lado(fz_pixmap_stride(ctx, pixmap)) *
                                                  lado(fz_pixmap_height(ctx, pixmap)));
  if (!buffer) return std::unexpected(std::move(buffer.error()));
  auto salida = llamar<Salida>(fz_new_output_with_buffer, buffer->get());
  if (!salida) return std::unexpected(std::move(salida.error()));
  if (auto hecho = llamar(fz_write_pixmap_as_png, salida->get(), pixmap); !hecho) return hecho;
  if (auto hecho = llamar(fz_close_output, salida->get()); !hecho) return hecho;
  unsigned char* datos = nullptr;
  const std::size_t n = fz_buffer_storage(ctx, buffer->get(), &datos);
  destino.insert(destino.end(), datos, datos + n);
  return {};
}

}  // namespace kiv_pdf_core::mupdf
