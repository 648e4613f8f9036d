/*
 * Refuses a PDF page whose content declares a picture filter, looking only at dictionaries so that
 * nothing is decoded to find out. The check descends from the page's contents to each stream, then
 * to its filters, and stops at the first match.
 */
#include "mupdf/contenido_imagen.hpp"

#include "mupdf/fallo_propio.hpp"

namespace kiv_pdf_core::mupdf {

namespace {

bool nombre_de_imagen(fz_context* ctx, pdf_obj* filtro) {
  // Includes the short names DCT and CCF, which mean the same filters as DCTDecode and
  // CCITTFaxDecode.
  for (pdf_obj* nombre : {PDF_NAME(JBIG2Decode), PDF_NAME(DCTDecode), PDF_NAME(DCT), PDF_NAME(JPXDecode),
                          PDF_NAME(CCITTFaxDecode), PDF_NAME(CCF)})
    if (pdf_name_eq(ctx, filtro, nombre)) return true;
  return false;
}

// A filter is a name or an array of names.
bool filtro_de_imagen(fz_context* ctx, pdf_obj* filtro) {
  if (!pdf_is_array(ctx, filtro)) return nombre_de_imagen(ctx, filtro);
  // One picture filter anywhere in the chain is enough: [FlateDecode DCTDecode] matches at its
  // second entry.
  for (int i = 0; i < pdf_array_len(ctx, filtro); ++i)
    if (nombre_de_imagen(ctx, pdf_array_get(ctx, filtro, i))) return true;
  return false;
}

bool flujo_de_imagen(fz_context* ctx, pdf_obj* flujo) {
  // A stream without a filter gives null here, which equals no name and so passes.
  return pdf_is_dict(ctx, flujo) && filtro_de_imagen(ctx, pdf_dict_get(ctx, flujo, PDF_NAME(Filter)));
}

bool de_imagen(fz_context* ctx, pdf_obj* contenido) {
  if (!pdf_is_array(ctx, contenido)) return flujo_de_imagen(ctx, contenido);
  for (int i = 0; i < pdf_array_len(ctx, contenido); ++i)
    if (flujo_de_imagen(ctx, pdf_array_get(ctx, contenido, i))) return true;
  return false;
}

}  // namespace

std::expected<void, Fallo> comprobar_contenido(fz_page* pagina) {
  fz_context* ctx = contexto();
  pdf_page* pdf = pdf_page_from_fz_page(ctx, pagina);
  // `pdf` is null for a page of another document format, which passes unchecked.
  if (pdf != nullptr && de_imagen(ctx, pdf_dict_get(ctx, pdf->obj, PDF_NAME(Contents))))
    return std::unexpected(Fallo{kFalloPropio, "el contenido de la página está codificado como una imagen"});
  return {};
}

}  // namespace kiv_pdf_core::mupdf
