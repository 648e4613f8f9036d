/*
 * Copies open documents out of the engine in two steps. `trabajo_retratos` takes the `Motor` and
 * snapshots the documents asked for; `abrir_propios` takes no `Motor` and opens a separate PDF for
 * each snapshot over the same shared bytes. What the second step needs travels in the `Retrato`,
 * so it reads no engine state.
 */
#include "kiv_pdf_core/engine/propios.hpp"

#include "engine/motor.hpp"
#include "mupdf/de_mupdf.hpp"

#include <utility>

namespace kiv_pdf_core::engine {

namespace {

using Caso = EngineError::Caso;

}  // namespace

Resultado<std::vector<Retrato>> trabajo_retratos(Motor& motor, std::vector<types::DocumentId> ids) {
  std::vector<Retrato> retratos;
  for (const auto id : ids) {
    const auto donde = motor.documentos.find(id);
    // An id that is not open is skipped without an error, so the result can be shorter than `ids`:
    // match entries by their id, not by position.
    if (donde == motor.documentos.end()) continue;
    const doc::Documento& d = donde->second;
    Retrato r{id, d.ruta, std::nullopt, std::nullopt, d.bytes, d.locked};
    if (d.contrasena) r.contrasena = d.contrasena->clonar();
    // A drawing or a search of the document may be describing it right now.
    if (!motor.apartes.ocupado(id)) r.info = d.info;
    retratos.push_back(std::move(r));
  }
  return retratos;
}

Resultado<DocumentosPropios> abrir_propios(std::vector<Retrato> retratos) {
  DocumentosPropios propios;
  for (auto& r : retratos) {
    auto pdf = doc::PdfAbierto::desde_compartidos(r.bytes);
    if (!pdf) return std::unexpected(corrupto(std::move(pdf.error())));
    // The engine's document was unlocked by this password, so the copy is too.
    if (r.contrasena) {
      auto aceptada = de_mupdf(mupdf::llamar(pdf_authenticate_password, pdf->pdf(), r.contrasena->c_str()));
      if (!aceptada) return fallo(aceptada);
      // MuPDF answers 0 for a refused password. One failure drops the whole batch, copies already
      // opened included.
      if (*aceptada == 0) return std::unexpected(EngineError(Caso::Locked));
    }
    propios.insert_or_assign(r.id, doc::Documento{std::move(r.ruta),
                                                  std::move(r.contrasena),
                                                  std::move(r.info),
                                                  std::move(r.bytes),
                                                  std::move(*pdf),
                                                  r.locked,
                                                  {},
                                                  true});
  }
  return propios;
}

}  // namespace kiv_pdf_core::engine
