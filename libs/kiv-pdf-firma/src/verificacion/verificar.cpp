/*
 * Writes a trust verdict as JSON tagged under "estado", the tag picked by the alternative the
 * verdict holds.
 */
#include "kiv_pdf_firma/verificacion/verificar.hpp"

#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf_firma {

void escribir_json(std::string& out, const Confianza& confianza) {
  using kiv_pdf_core::json::escribir_etiquetado;
  struct Escritor {
    std::string& out;
    void operator()(const Confianza::Confiable&) const { escribir_etiquetado(out, "estado", "confiable"); }
    // The only case that passes a text along with its tag.
    void operator()(const Confianza::NoConfiable& c) const {
      escribir_etiquetado(out, "estado", "no_confiable", c.texto);
    }
    void operator()(const Confianza::NoComprobada&) const { escribir_etiquetado(out, "estado", "no_comprobada"); }
  };
  // An alternative of `caso` with no matching overload in `Escritor` stops this from compiling.
  std::visit(Escritor{out}, confianza.caso);
}

}  // namespace kiv_pdf_firma
