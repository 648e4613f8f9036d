#pragma once
// Saving a MuPDF document into memory, and the write options of the program's saves.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kiv_pdf_core/mupdf.hpp"

namespace kiv_pdf_core::doc {

// Appends the saved file to `salida` (callers pass an empty vector). With do_incremental the file
// is the bytes the document was loaded from followed by the update. `opciones` is copied whole.
// `cifrado`: the key a kept encryption is written with, lent by another document for this save.
// The failure is MuPDF's, unchanged; nothing is written to disk.
std::expected<void, mupdf::Fallo> guardar_en_memoria(pdf_document* pdf, std::vector<std::uint8_t>& salida,
                                                     const pdf_write_options& opciones, pdf_crypt* cifrado = nullptr);

// The update an incremental save appends to `base`, the bytes `pdf` was opened from, without the
// base itself (which is compared, never copied): empty when nothing changed. `opciones` must
// ask for an incremental save.
std::expected<std::vector<std::uint8_t>, mupdf::Fallo> guardar_actualizacion(pdf_document* pdf,
                                                                             std::span<const std::uint8_t> base,
                                                                             const pdf_write_options& opciones);

// The write options of each kind of save. Every set starts from MuPDF's defaults (all options
// off, encryption kept, permissions all ones, no passwords).
namespace opciones {

pdf_write_options por_defecto();
// do_garbage, kept within MuPDF's levels 0 to 4.
void fijar_recoleccion(pdf_write_options& opciones, int nivel);

pdf_write_options edicion_completa();
pdf_write_options edicion_incremental();
pdf_write_options estampado_completo();
pdf_write_options estampado_incremental();
// A plain rewrite before signing is the default record.
pdf_write_options firma_incremental();
pdf_write_options validacion_incremental();
enum class Fuentes { Una, Varias };
// Pages taken from several documents are written without encryption.
pdf_write_options composicion(Fuentes fuentes);

}  // namespace opciones

}  // namespace kiv_pdf_core::doc
