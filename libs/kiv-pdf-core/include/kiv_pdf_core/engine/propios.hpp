#pragma once
// Work that produces a new document from open ones (composition, an edit, a stamp set, a
// signature's preparation) runs on the caller's thread, on documents of its own opened over the
// open documents' shared bytes: one short engine request hands out what it needs, and the engine
// thread is neither held for the work's length nor sharing a MuPDF document with the threads
// that draw and search the open ones.

#include "kiv_pdf_core/doc/documento.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/engine/respuesta.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"

#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiv_pdf_core::engine {

struct Motor;

// What a thread needs to open its own copy of one open document.
struct Retrato {
  types::DocumentId id = 0;
  std::filesystem::path ruta;
  std::optional<Secreto> contrasena;
  std::optional<types::InfoDocumento> info;  // when already known and the document is idle
  types::BytesCompartidos bytes;
  bool locked = false;
};

using DocumentosPropios = std::unordered_map<types::DocumentId, doc::Documento>;

// On the engine thread: a portrait of each listed document that is open (the others are left
// out, for the work's own checks to report). Reads only what no drawing or search changes.
Resultado<std::vector<Retrato>> trabajo_retratos(Motor& motor, std::vector<types::DocumentId> ids);

// On the calling thread: each portrayed document opened over its bytes, unlocked with its
// password, in a map of the caller's own.
Resultado<DocumentosPropios> abrir_propios(std::vector<Retrato> retratos);

// An edit set applied on the calling thread to its own copy of document `id` and written to
// `destino`. The pages it reads to match the rewritten blocks are under the engine's watch: each
// has the page budget, and the document's close stops them.
Resultado<editar::InformeEdicion> editar_propio(const canal::Emisor& emisor, types::DocumentId id,
                                                const editar::Ediciones& ediciones,
                                                const std::filesystem::path& destino);

// Page `pagina` of document `id` with the edit set's content edits, drawn at `escala` (limited as a
// render's) on the calling
// thread from a copy of its own that is never written; under the same watch as the edit: the reads
// and the drawing each have the page budget, and the document's close stops them.
Resultado<editar::VistaEdicion> vista_edicion_propia(const canal::Emisor& emisor, types::DocumentId id,
                                                     std::uint32_t pagina, const editar::Ediciones& ediciones,
                                                     float escala);

}  // namespace kiv_pdf_core::engine
