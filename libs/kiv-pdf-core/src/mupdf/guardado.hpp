#pragma once
// What a save needs before MuPDF writes: streams whose declared length cannot be, read as far as
// "endstream" goes, and the depth MuPDF's marking of the objects will reach.

#include "kiv_pdf_core/mupdf.hpp"

#include <cstddef>
#include <expected>

namespace kiv_pdf_core::mupdf {

// MuPDF 1.21's whole save with garbage collection marks the objects the trailer reaches by
// recursion, once per level of the walk, references followed (a chain of one-element arrays, or
// the /Next links of a flat outline, is as deep as it is long), about 96 bytes a level. Walks up
// to this deep are written on a thread whose stack holds them; deeper ones are refused.
inline constexpr std::size_t kProfundidadGuardado = 1'000'000;

// The raw (still encoded) data of stream `num`. MuPDF sizes its buffer from /Length: a negative
// length (or one past the end of the file) is read instead up to "endstream", as MuPDF's repair
// would.
std::expected<Buffer, Fallo> flujo_crudo(pdf_document* doc, int num);

// Stream `flujo` of `doc`, when it has no filter, deflated now rather than when the document is
// written, its raw data let go: a document built of many pictures holds each one's compressed
// bytes only.
std::expected<void, Fallo> desinflar_flujo(pdf_document* doc, pdf_obj* flujo);

enum class Alcance { Alcanzables, Todos };

// Before a whole save: every stream the save will write (those the trailer reaches, or every
// object of the file) whose /Length cannot be gets the data `flujo_crudo` reads, so MuPDF's writer
// and grafts copy that instead of asking for a buffer of the declared size. Gives the depth of
// MuPDF's marking walk (0 for `Todos`, which MuPDF does not walk), found without recursion.
std::expected<std::size_t, Fallo> preparar_guardado(pdf_document* doc, Alcance alcance);

// pdf_write_document, on a thread of its own with a stack for `profundidad` levels of marking
// when the calling thread's could not hold them.
std::expected<void, Fallo> escribir_documento(pdf_document* doc, fz_output* salida, const pdf_write_options& opciones,
                                              std::size_t profundidad);

}  // namespace kiv_pdf_core::mupdf
