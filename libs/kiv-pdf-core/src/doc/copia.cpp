/*
 * Guards and carries out a change to a document on a separate copy. The checks on the record come
 * first, then the copy is obtained and its signatures, certification and permissions are weighed
 * against the `Reglas` of the change. That step also fixes `incremental` in the `Copia`, and
 * `guardar` later follows it to append an update or write the file whole.
 */
#include "doc/copia.hpp"

#include "doc/guardar_en_memoria.hpp"
#include "doc/paginas.hpp"
#include "doc/reabrir.hpp"
#include "doc/reescribir.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "lugares/estado.hpp"
#include "mupdf/de_mupdf.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kiv_pdf_core::doc {

namespace {

using Caso = EngineError::Caso;

// What a signed or certified document refuses of the change; see `Reglas`.
std::expected<void, EngineError> refusar(pdf_document* pdf, const Reglas& reglas, bool firmado) {
  const auto nivel = lugares::nivel_certificacion(pdf);
  const bool certificado = nivel.has_value();
  if (reglas.contenido && (firmado || certificado)) return std::unexpected(EngineError(Caso::Firmado));
  // Level 3 lets annotations through.
  if (reglas.anotaciones && certificado && (*nivel == 1 || *nivel == 2))
    return std::unexpected(EngineError(Caso::Certificado));
  // At level 2, signing an existing field passes and signing a new one gives
  // `CertificadoSoloCampos`; level 1 refuses both.
  if (reglas.firma && certificado && *nivel != 3) {
    if (*nivel == 1) return std::unexpected(EngineError(Caso::Certificado));
    if (reglas.campo_nuevo) return std::unexpected(EngineError(Caso::CertificadoSoloCampos));
  }
  // A change that only signs asks for neither permission, so it passes here.
  if (reglas.permisos) {
    const auto permisos = lugares::permisos(pdf);
    if ((reglas.contenido && !permisos.editar) || (reglas.anotaciones && !permisos.anotar))
      return std::unexpected(EngineError(Caso::Restringido));
  }
  return {};
}

bool incremental(Incremental cuando, pdf_document* pdf, bool firmado) {
  switch (cuando) {
    case Incremental::SiFirmado:
      return firmado;
    case Incremental::SiFirmadoOCertificado:
      return firmado || lugares::nivel_certificacion(pdf).has_value();
    case Incremental::Siempre:
      return true;
  }
  // Reached only by a value outside the enum, which is treated as `Siempre`.
  return true;
}

}  // namespace

std::expected<Documento*, EngineError> comprobar(Documentos& documentos, types::DocumentId id,
                                                 std::span<const std::uint32_t> paginas) {
  const auto donde = documentos.find(id);
  if (donde == documentos.end()) return std::unexpected(EngineError(Caso::NoSuchDoc));
  Documento& d = donde->second;
  if (d.locked) return std::unexpected(EngineError(Caso::Locked));
  // Counting the pages of a record not yet described describes its document, which regroups
  // its page tree: that document is then no copy to save.
  if (!d.info) d.copia_privada = false;
  auto cuenta = cuenta_paginas(d);
  if (!cuenta) return fallo(cuenta);
  // Pages count from 0 and are checked in the caller's order: with 5 pages, {7, 9} reports 7, and
  // 5 is already out of range.
  for (const std::uint32_t p : paginas)
    if (p >= *cuenta) return std::unexpected(EngineError::page_out_of_range(p, *cuenta));
  // A page the tree lists but the file lacks reads as blank, but nothing can be put on it.
  std::vector<std::uint32_t> distintas(paginas.begin(), paginas.end());
  // Sorted and without repeats, {4, 2, 4} becomes {2, 4}: each page is looked up once and the
  // lowest absent one is the one reported.
  std::ranges::sort(distintas);
  const auto repetidas = std::ranges::unique(distintas);
  distintas.erase(repetidas.begin(), repetidas.end());
  for (const std::uint32_t p : distintas)
    if (auto pagina = objeto_pagina(d.pdf.pdf(), p); !pagina) return fallo(pagina);
  // Points into the map, so it holds until that record is erased; a rehash does not move it.
  return &d;
}

std::expected<Copia, EngineError> tomar_copia(Documento& documento, const Reglas& reglas) {
  std::optional<PdfAbierto> propia;
  if (documento.copia_privada) {
    // Cleared before the document is moved out, so a later change reopens the bytes instead of
    // taking the same document twice. This holds even if the rules then refuse the change.
    documento.copia_privada = false;
    propia.emplace(std::move(documento.pdf));
  } else {
    auto abierta = reabrir(documento.bytes, documento.contrasena);
    if (!abierta) return fallo(abierta);
    propia.emplace(std::move(*abierta));
  }
  Copia copia{std::move(*propia)};
  pdf_document* pdf = copia.pdf.pdf();
  // Read before the change is made, so a signature the change adds does not count.
  copia.firmado = lugares::tiene_firmas_digitales(pdf).hay_firma;
  if (auto r = refusar(pdf, reglas, copia.firmado); !r) return fallo(r);
  copia.incremental = incremental(reglas.incremental, pdf, copia.firmado);
  return copia;
}

std::expected<void, EngineError> admite_incremental(pdf_document* pdf) {
  auto puede = de_mupdf(mupdf::llamar(pdf_can_be_saved_incrementally, pdf));
  if (!puede) return fallo(puede);
  // Zero is MuPDF's answer that it cannot append, distinct from the call itself failing above.
  if (*puede == 0) return std::unexpected(EngineError(Caso::Corrupt, std::string(kSinIncremental)));
  return {};
}

std::expected<void, EngineError> guardar(Copia& copia, const Guardado& opciones, const std::filesystem::path& destino) {
  pdf_document* pdf = copia.pdf.pdf();
  if (copia.incremental) {
    if (auto r = admite_incremental(pdf); !r) return r;
  } else {
    // Done before either way of writing the file whole, so both leave `Perms` out. An incremental
    // save skips it and keeps the entry.
    auto raiz = de_mupdf(mupdf::llamar(pdf_dict_get, pdf_trailer(mupdf::contexto(), pdf), PDF_NAME(Root)));
    if (!raiz) return fallo(raiz);
    if (auto r = de_mupdf(mupdf::llamar(pdf_dict_del, *raiz, PDF_NAME(Perms))); !r) return r;
  }
  // A whole rewrite copies what the change left alone when it can; MuPDF saves the rest.
  if (!copia.incremental) {
    auto copiado = reescribir(pdf, opciones.completo, destino);
    if (!copiado) return fallo(copiado);
    // `Escrito` means `destino` is already written; with another outcome the save goes on through
    // memory below.
    if (*copiado == Copiado::Escrito) return {};
  }
  std::vector<std::uint8_t> bytes;
  // The file is built whole in memory first, so a MuPDF failure here returns before
  // `escribir_atomico` is called.
  if (auto r = de_mupdf(guardar_en_memoria(pdf, bytes, copia.incremental ? opciones.incremental : opciones.completo));
      !r)
    return r;
  return escribir_atomico(destino, bytes);
}

}  // namespace kiv_pdf_core::doc
