/*
 * Reads an origin from JSON by one of three tags, `p12`, `llavero` or `token`, passing any read
 * error through `sin_cita`.
 */
#include "kiv_pdf_firma/firmantes/origen.hpp"

namespace kiv_pdf_firma {

kiv_pdf_core::json::Leido<Origen> leer_json(std::type_identity<Origen>, const kiv_pdf_core::json::Valor& valor) {
  static constexpr kiv_pdf_core::json::Etiquetas<3> kEtiquetas{"Origen", {"p12", "llavero", "token"}};
  auto leido = kiv_pdf_core::json::leer_etiquetado<Origen>(valor, kEtiquetas);
  if (!leido) return std::unexpected(leido.error().sin_cita());
  return leido;
}

}  // namespace kiv_pdf_firma
