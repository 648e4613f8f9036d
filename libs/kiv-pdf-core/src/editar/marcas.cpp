#include "kiv_pdf_core/editar/marcas.hpp"

namespace kiv_pdf_core::editar {

json::Leido<Marca> leer_json(std::type_identity<Marca>, const json::Valor& valor) {
  static constexpr json::Etiquetas<7> kEtiquetas{
      "Marca", {"resaltado", "subrayado", "tachado", "rectangulo", "linea", "trazo", "nota"}};
  return json::leer_etiquetado<Marca>(valor, kEtiquetas);
}

}  // namespace kiv_pdf_core::editar
