/*
 * Turns a family and its bold and italic flags into a MuPDF font, a standard PDF face found by
 * name or a Noto face loaded from embedded bytes, both picked by one style index.
 */
#include "kiv_pdf_core/editar/fuente_original/sustitutas.hpp"

#include "mupdf/de_mupdf.hpp"

#include <array>

namespace kiv_pdf_core::editar::fuente_original {

// Sans then serif, each plain, bold, italic, bold italic (made by the build from fuentes/).
extern const std::span<const unsigned char> kArchivosNoto[8];

namespace {

using editar::Familia;

// Rows follow the order of `Familia` from Helvetica on, columns that of `estilo`; reordering
// either picks the wrong face.
constexpr std::array<std::array<const char*, 4>, 3> kEstandar = {{
    {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
    {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
    {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
}};

int estilo(bool negrita, bool cursiva) { return (cursiva ? 2 : 0) + (negrita ? 1 : 0); }

}  // namespace

// Empty for any family but the two Noto ones.
std::span<const unsigned char> archivo_noto(Familia familia, bool negrita, bool cursiva) {
  if (familia == Familia::NotoSans) return kArchivosNoto[estilo(negrita, cursiva)];
  // The serif faces follow the four sans ones: serif italic is 4 + 2 = 6.
  if (familia == Familia::NotoSerif) return kArchivosNoto[4 + estilo(negrita, cursiva)];
  return {};
}

std::expected<mupdf::Fuente, EngineError> fuente_para_familia(Familia familia, bool negrita, bool cursiva) {
  switch (familia) {
    case Familia::Original:
      return std::unexpected(EngineError(EngineError::Caso::Internal, "letra original pedida como incluida"));
    case Familia::Helvetica:
    case Familia::Times:
    case Familia::Courier: {
      // Times bold italic takes row 2 - 1 = 1, column 3: "Times-BoldItalic".
      const char* nombre = kEstandar[static_cast<int>(familia) - 1][estilo(negrita, cursiva)];
      return de_mupdf(mupdf::llamar<mupdf::Fuente>(fz_new_base14_font, nombre));
    }
    case Familia::NotoSans:
    case Familia::NotoSerif:
      break;
  }
  const auto archivo = archivo_noto(familia, negrita, cursiva);
  const char* nombre = familia == Familia::NotoSans ? "NotoSans" : "NotoSerif";
  // MuPDF keeps pointing at these bytes without copying them, so they must outlive the font.
  return de_mupdf(mupdf::llamar<mupdf::Fuente>(fz_new_font_from_memory, nombre, archivo.data(),
                                               static_cast<int>(archivo.size()), 0, 0));
}

}  // namespace kiv_pdf_core::editar::fuente_original
