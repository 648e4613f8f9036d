#pragma once
// The appearance of a visible signature: the picture above the lines of text, inside the
// rectangle the user drew, as a Form XObject written in the page's user space.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"

#include <expected>
#include <optional>
#include <string>

namespace kiv_pdf_core::firma_digital {

struct AparienciaDibujada {
  std::string rect;     // "[x0 y0 x1 y1]" in user space: the widget's Rect and the Form's BBox
  fz_rect caja{};       // the same box
  mupdf::Objeto flujo;  // the appearance stream, an indirect object of the document
};

// `sobre`, when given, is a box in user space the Form covers besides the user's rectangle (an
// existing field's widget): the BBox and the rect are then the union of both, the drawing the same.
std::expected<AparienciaDibujada, EngineError> apariencia_firma(pdf_document* doc,
                                                                const types::AparienciaFirma& apariencia,
                                                                const std::optional<fz_rect>& sobre = std::nullopt);

// Where the text goes: size `tamano` and the block's height `alto` at the bottom of the
// rectangle (both 0 without lines). Sized by Helvetica's advances, between 3 and 10 points.
struct MedidaTexto {
  float tamano = 0;
  float alto = 0;
};
MedidaTexto medir_texto(fz_font* helvetica, const types::AparienciaFirma& apariencia);

}  // namespace kiv_pdf_core::firma_digital
