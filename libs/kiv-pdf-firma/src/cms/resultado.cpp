/*
 * Writes one notice as a JSON object tagged with its kind, choosing the form by visiting the
 * variant it holds.
 */
#include "kiv_pdf_firma/cms/resultado.hpp"

#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf_firma {

void escribir_json(std::string& out, const Aviso& aviso) {
  using kiv_pdf_core::json::escribir_etiquetado;
  struct Escritor {
    std::string& out;
    void operator()(const Aviso::TsaFallo& a) const {
      escribir_etiquetado(out, "tipo", "TsaFallo", a.texto);
      if (a.causa.empty()) return;
      // The object is already closed at this point, so its final brace is taken off, the extra
      // field appended and the brace put back.
      out.pop_back();
      out += ",\"causa\":";
      kiv_pdf_core::json::escribir_texto(out, a.causa);
      out += '}';
    }
    void operator()(const Aviso::LtvSinSello&) const { escribir_etiquetado(out, "tipo", "LtvSinSello"); }
    void operator()(const Aviso::LtvIncompleto& a) const {
      escribir_etiquetado(out, "tipo", "LtvIncompleto", a.nombres);
    }
    void operator()(const Aviso::Revocado& a) const { escribir_etiquetado(out, "tipo", "Revocado", a.nombres); }
  };
  std::visit(Escritor{out}, aviso.caso);
}

}  // namespace kiv_pdf_firma
