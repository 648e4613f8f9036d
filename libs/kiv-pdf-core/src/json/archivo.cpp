#include "kiv_pdf_core/json/archivo.hpp"

#include "kiv_pdf_core/json/analizar.hpp"

namespace kiv_pdf_core::json {

Leido<Valor> analizar_archivo(std::string_view texto) {
  // nlohmann skips a UTF-8 byte-order mark; the files must not have one.
  if (texto.starts_with("\xEF\xBB\xBF")) return std::unexpected(Fallo{"byte-order mark at the start of the text"});
  return analizar(texto, Duplicados::Rechazar);
}

}  // namespace kiv_pdf_core::json
