/*
 * Writes a document's information as JSON text, returning an error instead when its path is not
 * valid UTF-8.
 */
#include "kiv_pdf_core/types/documento.hpp"

#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf_core::types {

std::expected<std::string, std::string> texto_info_documento(const InfoDocumento& info) {
  if (!json::es_utf8(info.path)) return std::unexpected("path contains invalid UTF-8 characters");
  return json::a_texto(info);
}

}  // namespace kiv_pdf_core::types
