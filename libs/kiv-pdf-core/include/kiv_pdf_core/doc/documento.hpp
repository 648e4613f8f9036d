#pragma once
// The record of one open document, owned by the engine thread, and opening and unlocking it.

#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/mupdf.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace kiv_pdf_core::doc {

// A PDF document as MuPDF opened it from bytes.
class PdfAbierto {
public:
  static std::expected<PdfAbierto, mupdf::Fallo> desde_bytes(std::span<const unsigned char> bytes);
  // Without copying them: MuPDF reads the shared bytes in place, and the document keeps them.
  static std::expected<PdfAbierto, mupdf::Fallo> desde_compartidos(types::BytesCompartidos bytes);
  // A document made in memory, read from no bytes.
  static PdfAbierto de_memoria(mupdf::DocumentoPdf doc) { return PdfAbierto(std::move(doc)); }

  pdf_document* pdf() const { return doc_.get(); }
  // The same document for MuPDF's generic interface.
  fz_document* fz() const { return &doc_->super; }

private:
  explicit PdfAbierto(mupdf::DocumentoPdf doc, types::BytesCompartidos leidos = {})
      : leidos_(std::move(leidos)), doc_(std::move(doc)) {}

  // Declared first, so dropped after the document that reads them.
  types::BytesCompartidos leidos_;
  mupdf::DocumentoPdf doc_;
};

struct Documento {
  std::filesystem::path ruta;                // exactly as given to `abrir`
  std::optional<Secreto> contrasena;         // the password that unlocked it
  std::optional<types::InfoDocumento> info;  // computed on first demand, then kept
  types::BytesCompartidos bytes;             // the file as read; never changes
  // Read, never saved: its page tree is regrouped in memory when it is described
  // (doc/paginas.hpp); copies and saves start from `bytes`.
  PdfAbierto pdf;
  bool locked = false;  // needs a password none has given yet
  // The signature places of each page, filled as requests cover it (empty: not looked at yet);
  // one slot per page once the document has been described.
  std::vector<std::optional<std::vector<types::LugarFirma>>> lugares_por_pagina;
  // `pdf` was opened for one change of the caller's own (engine/propios.hpp) and nothing has
  // changed it yet: the change may take it as its copy (the core's `doc/copia`) instead of opening another.
  bool copia_privada = false;
  // A tree of our own over the pages of a tree that is not regrouped, as MuPDF's walk finds them
  // (doc/paginas.hpp): lent to MuPDF while the document is searched. Declared after `pdf`, so
  // dropped before it.
  mupdf::Objeto arbol_propio;
};

// Reads the file, checks for "%PDF-" within its first 1024 bytes and opens it. An unlocked
// document comes back described; one with no pages is refused.
std::expected<Documento, EngineError> abrir(const std::filesystem::path& ruta);

// True when the document is (now) unlocked; a refused password changes nothing.
std::expected<bool, EngineError> desbloquear(Documento& documento, const Secreto& contrasena);

}  // namespace kiv_pdf_core::doc
