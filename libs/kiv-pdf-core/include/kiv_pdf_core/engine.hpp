#pragma once
// The handle of the document engine: every request travels to the one engine thread, which owns
// every open document and the render cache, and the caller waits for its reply.

#include "kiv_pdf_core/componer/reemplazo.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/editar/ediciones.hpp"
#include "kiv_pdf_core/editar/resultados.hpp"
#include "kiv_pdf_core/engine/canal.hpp"
#include "kiv_pdf_core/engine/respuesta.hpp"
#include "kiv_pdf_core/engine/vigilancia.hpp"
#include "kiv_pdf_core/error.hpp"
#include "kiv_pdf_core/imagen.hpp"
#include "kiv_pdf_core/secreto.hpp"
#include "kiv_pdf_core/types/documento.hpp"
#include "kiv_pdf_core/types/engine.hpp"
#include "kiv_pdf_core/types/estampas.hpp"
#include "kiv_pdf_core/types/firma_pdf.hpp"
#include "kiv_pdf_core/types/geometria.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_pdf_core::engine {

// The scale a render is asked for, brought into [0.1, 8]; not a number or infinite gives 1.
float limitar_escala(float escala);

// Copyable: every copy is a further sender to the same engine thread. The engine ends when the
// last copy goes, after serving what is still queued. Callers must be threads that may block.
class Engine {
public:
  // Starts the thread "kiv-pdf-motor"; a thread that cannot be made stops the program.
  Engine();

  Resultado<types::DocumentoAbierto> abrir_documento(const std::filesystem::path& ruta) const;
  Resultado<types::InfoDocumento> info_documento(types::DocumentId id) const;
  // True when the document is unlocked afterwards; false when the password was refused.
  Resultado<bool> desbloquear(types::DocumentId id, std::string_view contrasena) const;
  Resultado<std::optional<Secreto>> contrasena_documento(types::DocumentId id) const;
  Resultado<std::vector<types::Coincidencia>> buscar(types::DocumentId id, std::string_view texto) const;
  Resultado<std::vector<types::EntradaIndice>> indice(types::DocumentId id) const;
  // Suggested signature places on pages `desde` up to but not including `hasta`, in page order.
  Resultado<std::vector<types::LugarFirma>> lugares_firma(types::DocumentId id, std::uint32_t desde,
                                                          std::uint32_t hasta) const;
  // The file's bytes as they were opened, shared, not copied.
  Resultado<types::BytesCompartidos> bytes_documento(types::DocumentId id) const;
  Resultado<types::DatosDocumento> datos_documento(types::DocumentId id) const;
  // The cut of long work done elsewhere on the document's bytes (a conversion's pages, a
  // verification): the engine cuts it when the document closes and, with `Plazo::Pagina`, once a
  // page outlives the page budget.
  Resultado<std::shared_ptr<Vigilancia>> vigilancia(types::DocumentId id, Plazo plazo = Plazo::Pagina) const;
  Resultado<void> guardar_copia(types::DocumentId id, std::filesystem::path destino) const;
  Resultado<types::PaginaRenderizada> renderizar_pagina(types::DocumentId id, std::uint32_t page, float escala) const;
  Resultado<types::ImagenPreparada> preparar_imagen(std::vector<std::uint8_t> bytes, imagen::Fondo fondo) const;
  // A new PDF of the listed pages, each turned by its `rotacion`, written whole to `destino`.
  // With `SoloReservaVacia` only the empty file that reserves the name is replaced.
  Resultado<void> componer(std::vector<types::PaginaRef> paginas, std::filesystem::path destino,
                           componer::Reemplazo reemplazo = componer::Reemplazo::Cualquiera) const;
  // Several compositions from the listed open documents (a split's parts), which are opened,
  // described and outlined once for all of them: `obra` runs on the calling thread with a
  // composer that writes each as `componer` does. A failure to open them is each one's answer.
  // With `lote`, each composition is added to it instead, and is in place once the caller
  // confirms the lot. Once any of the documents closes, no further composition is made (each
  // answers `NoSuchDoc`) and the one under way is cut.
  using Componedor = std::function<Resultado<void>(const std::vector<types::PaginaRef>&, const std::filesystem::path&,
                                                   componer::Reemplazo)>;
  void componer_varias(std::vector<types::DocumentId> ids, const std::function<void(const Componedor&)>& obra,
                       doc::Lote* lote = nullptr) const;
  // The pictures and texts drawn onto a copy of the document, written to `destino`; the open
  // document does not change. `imagenes` holds the picture files the stamps index.
  Resultado<types::ModoGuardado> estampar(types::DocumentId id, std::vector<std::vector<std::uint8_t>> imagenes,
                                          std::vector<types::EstampaPdf> estampas,
                                          std::vector<types::TextoFecha> textos, std::filesystem::path destino) const;
  // One edit set applied to a copy of the document and written to `destino`. The pages it reads
  // to match the rewritten blocks keep the page budget, and the document's close stops them.
  Resultado<editar::InformeEdicion> editar(types::DocumentId id, editar::Ediciones ediciones,
                                           std::filesystem::path destino) const;
  // Page `pagina` at `escala` as the edit's save would leave it (its texts, rewritten blocks and
  // covers; not its marks), drawn from a copy that is never written, with the edit's watch, and
  // the report of that rewrite.
  Resultado<editar::VistaEdicion> vista_edicion(types::DocumentId id, std::uint32_t pagina, editar::Ediciones ediciones,
                                                float escala) const;
  // The text blocks of a page, for rewriting.
  Resultado<std::vector<editar::BloqueTexto>> bloques_texto(types::DocumentId id, std::uint32_t pagina) const;
  // One quad per line of the text between two points of a page.
  Resultado<std::vector<types::Quad>> seleccion_texto(types::DocumentId id, std::uint32_t pagina, types::Punto a,
                                                      types::Punto b) const;
  // The colour that dominates the page just around `rect`.
  Resultado<types::Color> color_fondo(types::DocumentId id, std::uint32_t pagina, types::RectPt rect) const;
  // A copy of the document followed by one update with an empty signature of `reserva` bytes; the
  // open document does not change.
  Resultado<types::FirmaPreparada> preparar_firma(types::DocumentId id, types::OpcionesCampoFirma opciones,
                                                  std::string nombre, std::string fecha, std::uint64_t reserva) const;
  // Signed bytes followed by one update with the security store; no open document is involved.
  Resultado<std::vector<std::uint8_t>> agregar_dss(std::vector<std::uint8_t> bytes, std::optional<Secreto> contrasena,
                                                   std::vector<std::vector<std::uint8_t>> certs,
                                                   std::vector<std::vector<std::uint8_t>> ocsps,
                                                   std::vector<std::vector<std::uint8_t>> crls) const;
  Resultado<std::vector<types::FirmaPdf>> listar_firmas(types::DocumentId id) const;
  // A reading of every revision of the document (a verification's walk of its updates) on the
  // engine's own opening, so that the file's cross-reference data is not parsed a second time.
  // `leer` gets the opening, the bytes it was opened from and the work's cut; it runs beside the
  // engine thread with the document to itself, as a page's drawing does but with no page budget:
  // the document's other jobs wait behind it and its close cuts it. The opening may have been
  // repaired or changed in memory since (a wide page tree regrouped when described): `leer` then
  // reads the bytes by itself. It leaves the document at its newest revision.
  using LecturaRevisiones = std::function<void(pdf_document*, std::span<const std::uint8_t>, mupdf::Corte&)>;
  Resultado<void> leer_revisiones(types::DocumentId id, LecturaRevisiones leer) const;
  // Answers for a locked document too: the store is not encrypted.
  Resultado<types::ResumenDss> resumen_dss(types::DocumentId id) const;
  // Never fails, also for an id that is not open; drops the document's cached pages.
  void cerrar_documento(types::DocumentId id) const;

private:
  canal::Emisor emisor_;
};

}  // namespace kiv_pdf_core::engine
