#pragma once
// A private copy of an open document, checked, changed and saved: the one frame of an edit, a
// stamp set and a signature's preparation. The open document itself never changes.
//
// 1. `comprobar`: the document is open and unlocked, and every page named is one of its pages,
//    present in the file.
// 2. `tomar_copia`: the copy the change is made on, and what a signed, certified or protected
//    document refuses of the change (`Reglas`), which also decides whether the save is incremental.
// 3. `guardar`: the changed copy written to its file, incrementally or whole.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/types/documento.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace kiv_pdf_core::doc {

using Documentos = std::unordered_map<types::DocumentId, Documento>;

// What MuPDF says of a file it cannot append an update to.
inline constexpr std::string_view kSinIncremental = "el PDF está dañado y no admite un guardado incremental";

// The document under `id`, open and unlocked, every page of `paginas` within its page count (the
// first one beyond it is refused) and in the file (else `pagina_ausente` of doc/paginas.hpp, for
// the lowest such page). Nothing is copied yet.
std::expected<Documento*, EngineError> comprobar(Documentos& documentos, types::DocumentId id,
                                                 std::span<const std::uint32_t> paginas);

// When the save appends an update instead of writing the file whole.
enum class Incremental {
  SiFirmado,              // the document holds a signature
  SiFirmadoOCertificado,  // it holds a signature or is certified
  Siempre,
};

// What a change does to the copy, which decides what a signed, certified or protected document
// refuses of it. The refusals come in this order.
struct Reglas {
  // Rewrites page content: `Firmado` on a signed or certified document.
  bool contenido = false;
  // Adds annotations: `Certificado` under certification level 1 or 2.
  bool anotaciones = false;
  // Adds a signature: `Certificado` under level 1; into a new field, `CertificadoSoloCampos`
  // under any level but 3 (an undefined level counts as 2).
  bool firma = false;
  bool campo_nuevo = false;
  // Content and annotations need the permission word's bits 8 and 32: `Restringido`.
  bool permisos = false;
  Incremental incremental = Incremental::SiFirmado;
};

// The copy a change is made on, with what the checks read from it.
struct Copia {
  PdfAbierto pdf;
  bool firmado = false;      // it holds a digital signature
  bool incremental = false;  // its save appends an update
};

// The copy of the document `comprobar` gave, refused as `reglas` say. The record's own document
// is taken when it is a private copy whose page tree nothing has changed (the engine opens one
// for each change); otherwise the document's bytes are opened again. `Corrupt` or `Locked` when
// they cannot be.
std::expected<Copia, EngineError> tomar_copia(Documento& documento, const Reglas& reglas);

// `Corrupt` (`kSinIncremental`) when MuPDF cannot append an update to the copy.
std::expected<void, EngineError> admite_incremental(pdf_document* pdf);

// The write options of the two saves of one kind of change.
struct Guardado {
  pdf_write_options completo;
  pdf_write_options incremental;
};

// Writes the changed copy to `destino` atomically: as an update appended to its bytes when the
// copy says so (refused when MuPDF cannot append one), else whole, without the catalog's /Perms
// (the rights it grants rest on signatures that a whole rewrite breaks).
std::expected<void, EngineError> guardar(Copia& copia, const Guardado& opciones, const std::filesystem::path& destino);

}  // namespace kiv_pdf_core::doc
