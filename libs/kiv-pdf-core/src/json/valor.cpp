#include "kiv_pdf_core/json/valor.hpp"

#include "kiv_pdf_core/secreto.hpp"

namespace kiv_pdf_core::json {

void borrar_textos(Valor& valor) {
  if (valor.is_string()) {
    borrar(valor.get_ref<std::string&>());
    return;
  }
  // Iterating a scalar would visit the scalar itself.
  if (valor.is_array() || valor.is_object())
    for (Valor& hijo : valor) borrar_textos(hijo);
}

std::string texto_de(const Valor& valor) { return valor.dump(-1, ' ', false, Valor::error_handler_t::replace); }

}  // namespace kiv_pdf_core::json
