/*
 * Both overloads open a separate document and hand the result, opened or failed, to one unlocking
 * step, so the password rules and the choice of error are the same for both. They differ only in
 * the `PdfAbierto` factory that takes the bytes; the caller owns the document returned.
 */
#include "doc/reabrir.hpp"

#include "mupdf/de_mupdf.hpp"

namespace kiv_pdf_core::doc {

namespace {

using Caso = EngineError::Caso;

std::expected<doc::PdfAbierto, EngineError> desbloquear_copia(std::expected<doc::PdfAbierto, mupdf::Fallo> copia,
                                                              const std::optional<Secreto>& contrasena) {
  if (!copia) return std::unexpected(EngineError(Caso::Corrupt, copia.error().mensaje));
  auto necesita = de_mupdf(mupdf::llamar(pdf_needs_password, copia->pdf()));
  if (!necesita) return fallo(necesita);
  // Zero means the document opens without a password, so one given anyway is neither tried nor
  // refused. A MuPDF failure while asking is passed on instead of being taken for a locked
  // document.
  if (*necesita == 0) return std::move(*copia);
  if (!contrasena) return std::unexpected(EngineError(Caso::Locked));
  auto aceptada = de_mupdf(mupdf::llamar(pdf_authenticate_password, copia->pdf(), contrasena->c_str()));
  if (!aceptada) return fallo(aceptada);
  if (*aceptada == 0) return std::unexpected(EngineError(Caso::Locked));
  return std::move(*copia);
}

}  // namespace

std::expected<doc::PdfAbierto, EngineError> reabrir(std::span<const std::uint8_t> bytes,
                                                    const std::optional<Secreto>& contrasena) {
  return desbloquear_copia(doc::PdfAbierto::desde_bytes(bytes), contrasena);
}

std::expected<doc::PdfAbierto, EngineError> reabrir(types::BytesCompartidos bytes,
                                                    const std::optional<Secreto>& contrasena) {
  return desbloquear_copia(doc::PdfAbierto::desde_compartidos(std::move(bytes)), contrasena);
}

}  // namespace kiv_pdf_core::doc
