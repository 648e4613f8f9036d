// A PDF from bytes, as the engine thread takes a file: open, describe, draw the first page.

#include "objetivos.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/doc/renderizar.hpp"
#include "kiv_pdf_core/mupdf.hpp"

namespace kiv_pdf::fuzz {

namespace doc = kiv_pdf_core::doc;

// Small enough that a page of the largest MuPDF accepts stays cheap to draw.
constexpr float kEscala = 0.25f;

void pdf(Entrada bytes) {
  auto abierto = doc::PdfAbierto::desde_bytes(bytes);
  if (!abierto) return;
  const auto necesita = kiv_pdf_core::mupdf::llamar(pdf_needs_password, abierto->pdf());
  if (!necesita) return;
  doc::Documento documento{"fuzz.pdf", std::nullopt, std::nullopt,
                           std::make_shared<const std::vector<unsigned char>>(bytes.begin(), bytes.end()),
                           std::move(*abierto), *necesita != 0};
  if (documento.locked) {
    // Many encrypted files open with the empty password.
    if (!doc::desbloquear(documento, kiv_pdf_core::Secreto("")).value_or(false)) return;
  }
  const auto info = doc::info_documento(documento);
  if (!info || info->page_count == 0) return;
  (void)doc::renderizar(documento, 0, kEscala);
}

}  // namespace kiv_pdf::fuzz
