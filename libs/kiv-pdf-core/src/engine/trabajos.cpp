/*
 * Carries out the requests that reach the engine thread. Short ones run to their end there through
 * `con_documento` and return a `Resultado`; long ones return a `Paso`, which is either an
 * immediate reply or work for a thread beside the engine. That work uses the open document and its
 * cut, and whatever touches the `Motor` is left to `al_terminar`, back on the engine thread. Jobs
 * share the document map, the page cache and `apartes`, which keeps a document to one running work
 * at a time.
 */
#include "engine/trabajos.hpp"

#include "doc/buscar.hpp"
#include "doc/indice.hpp"
#include "doc/lugares_firma.hpp"
#include "editar/bloques.hpp"
#include "editar/dibujo.hpp"
#include "editar/seleccion.hpp"
#include "engine/peticion.hpp"
#include "kiv_pdf_core/doc/escribir_atomico.hpp"
#include "kiv_pdf_core/doc/info.hpp"
#include "kiv_pdf_core/doc/renderizar.hpp"
#include "kiv_pdf_core/firma_digital/dss.hpp"
#include "kiv_pdf_core/firma_digital/listar.hpp"
#include "kiv_pdf_core/guarda.hpp"

#include <memory>
#include <utility>

namespace kiv_pdf_core::engine {

namespace {

using Caso = EngineError::Caso;

// No password stays no password; one that is there is duplicated with `clonar`, and the document
// keeps its own.
std::optional<Secreto> copia(const std::optional<Secreto>& contrasena) {
  if (!contrasena) return std::nullopt;
  return contrasena->clonar();
}

// Runs `obra` on the open document under `id`; `NoSuchDoc` when there is none.
template <class T, class Obra>
Resultado<T> con_documento(Motor& motor, types::DocumentId id, Obra&& obra) {
  // The pointer is used before this call returns, so no other job can erase the entry meanwhile.
  // `despachar` has already held the job back if a work was running on this id.
  auto documento = buscar_documento(motor, id);
  if (!documento) return std::unexpected(std::move(documento.error()));
  return obra(**documento);
}

// Work beside the engine thread on the open document `d` under `id`.
template <class T, class F>
Obra<T> sobre(types::DocumentId id, doc::Documento& d, F obra, std::function<void(Motor&, T&)> al_terminar = {}) {
  // `d` is captured by reference and used later from another thread. That holds because
  // `unordered_map` keeps its elements in place when others are added, and because a close queues
  // behind the running work before it erases the entry.
  return {id, [&d, obra = std::move(obra)](mupdf::Corte& corte) -> Resultado<T> { return obra(d, corte); },
          std::move(al_terminar)};
}

// A read of one page, beside the engine thread with a cut like a drawing: the page is checked
// there too, since describing a document may itself take a while.
template <class T, class Leer>
Paso<T> leer_pagina(Motor& motor, types::DocumentId id, std::uint32_t pagina, Leer leer) {
  auto documento = buscar_documento(motor, id);
  if (!documento) return responder<T>(std::unexpected(std::move(documento.error())));
  return trabajar<T>(sobre<T>(id, **documento,
                              [pagina, leer = std::move(leer)](doc::Documento& d, mupdf::Corte& corte) -> Resultado<T> {
                                const auto info = doc::info_documento(d);
                                if (!info) return std::unexpected(info.error().clonar());
                                // Pages count from zero: with a `page_count` of 3, page 2 passes
                                // and page 3 is out of range.
                                if (pagina >= info->page_count)
                                  return std::unexpected(EngineError::page_out_of_range(pagina, info->page_count));
                                // A page whose reading finds no memory is too large to read, as one
                                // past its time is.
                                auto leida = con_guarda(kFalloInesperado, [&] { return leer(d.pdf, corte); });
                                if (!leida && leida.error().caso() == Caso::SinMemoria)
                                  return std::unexpected(EngineError(Caso::PaginaGrande));
                                return leida;
                              }));
}

}  // namespace

// The pointer leads into the map itself and is good until that document is closed; opening others
// does not move it.
Resultado<doc::Documento*> buscar_documento(Motor& motor, types::DocumentId id) {
  const auto donde = motor.documentos.find(id);
  if (donde == motor.documentos.end()) return std::unexpected(EngineError(Caso::NoSuchDoc));
  return &donde->second;
}

Paso<types::DocumentoAbierto> trabajo_abrir_documento(Motor& motor, std::filesystem::path ruta) {
  using Abierto = types::DocumentoAbierto;
  // Reading the file and MuPDF's first look at it take as long as the file makes them: beside the
  // engine thread, as a work of its own. The document gets its id once it is open, so ids count
  // the documents opened, in the order they open.
  auto hecho = std::make_shared<std::optional<doc::Documento>>();
  // There is no id yet, so the work runs under a key from `apartes`. Both functions share `hecho`:
  // the work fills it on its own thread, and the end empties it on the engine thread. If the work
  // is cut after filling it, `al_terminar` does not run and the document is destroyed with the
  // last holder of `hecho`.
  return trabajar<Abierto>({motor.apartes.clave_de_apertura(),
                            [ruta = std::move(ruta), hecho](mupdf::Corte& corte) -> Resultado<Abierto> {
                              auto documento = doc::abrir(ruta);
                              if (!documento) return std::unexpected(std::move(documento.error()));
                              // Cut while MuPDF read it, it may have been read in part: it fails,
                              // and the cut answers why.
                              if (corte.cortado()) return std::unexpected(EngineError(Caso::PaginaGrande));
                              // Read before the move on the next line empties `documento`.
                              const bool locked = documento->locked;
                              hecho->emplace(std::move(*documento));
                              // The 0 holds the place of the id, which is set at the end, before
                              // the reply goes.
                              return Abierto{0, locked};
                            },
                            [hecho](Motor& m, Abierto& abierto) {
                              abierto.id = m.siguiente_id++;
                              // Stored before the reply is sent, so the caller's next request with
                              // this id finds the document.
                              m.documentos.insert_or_assign(abierto.id, std::move(**hecho));
                              hecho->reset();
                            }});
}

Paso<types::InfoDocumento> trabajo_info_documento(Motor& motor, types::DocumentId id) {
  using Info = types::InfoDocumento;
  // Described once, at the open; a document of a great many pages that was not (a locked one, say)
  // takes as long as its page tree does: beside the engine thread.
  auto documento = buscar_documento(motor, id);
  if (!documento) return responder<Info>(std::unexpected(std::move(documento.error())));
  return trabajar<Info>(
      sobre<Info>(id, **documento, [](doc::Documento& d, mupdf::Corte&) { return doc::info_documento(d); }));
}

Resultado<bool> trabajo_desbloquear(Motor& motor, types::DocumentId id, Secreto contrasena) {
  // Capturing the password by reference is enough here, since `con_documento` runs the function
  // before returning. Work handed to `trabajar` outlives this call and has to own what it
  // captures.
  return con_documento<bool>(motor, id, [&](doc::Documento& d) { return doc::desbloquear(d, contrasena); });
}

Resultado<std::optional<Secreto>> trabajo_contrasena_documento(Motor& motor, types::DocumentId id) {
  // Two kinds of absence: an empty optional inside a good result means the document has no
  // password stored, while an id that is not open is an error.
  return con_documento<std::optional<Secreto>>(motor, id, [](doc::Documento& d) { return copia(d.contrasena); });
}

Paso<std::vector<types::Coincidencia>> trabajo_buscar(Motor& motor, types::DocumentId id, std::string texto) {
  using Hallazgos = std::vector<types::Coincidencia>;
  auto documento = buscar_documento(motor, id);
  if (!documento) return responder<Hallazgos>(std::unexpected(std::move(documento.error())));
  // The lambda owns the text, because the search starts after this function has returned.
  return trabajar<Hallazgos>(sobre<Hallazgos>(
      id, **documento,
      [texto = std::move(texto)](doc::Documento& d, mupdf::Corte& corte) { return doc::buscar(d, texto, &corte); }));
}

Resultado<std::vector<types::EntradaIndice>> trabajo_indice(Motor& motor, types::DocumentId id) {
  // Runs on the engine thread, so other requests wait until the index is read.
  return con_documento<std::vector<types::EntradaIndice>>(motor, id, [](doc::Documento& d) { return doc::indice(d); });
}

Paso<std::vector<types::LugarFirma>> trabajo_lugares_firma(Motor& motor, types::DocumentId id, std::uint32_t desde,
                                                           std::uint32_t hasta) {
  using Lugares = std::vector<types::LugarFirma>;
  auto documento = buscar_documento(motor, id);
  if (!documento) return responder<Lugares>(std::unexpected(std::move(documento.error())));
  // The range is passed on as given; unlike `leer_pagina`, nothing here compares it with the page
  // count.
  return trabajar<Lugares>(sobre<Lugares>(id, **documento, [desde, hasta](doc::Documento& d, mupdf::Corte& corte) {
    return doc::lugares_firma(d, desde, hasta, &corte);
  }));
}

Resultado<types::BytesCompartidos> trabajo_bytes_documento(Motor& motor, types::DocumentId id) {
  return con_documento<types::BytesCompartidos>(motor, id, [](doc::Documento& d) { return d.bytes; });
}

Resultado<types::DatosDocumento> trabajo_datos_documento(Motor& motor, types::DocumentId id) {
  return con_documento<types::DatosDocumento>(motor, id, [](doc::Documento& d) -> Resultado<types::DatosDocumento> {
    // The bytes travel with the password that opens them, so a document still locked is refused
    // instead of being handed out without one.
    if (d.locked) return std::unexpected(EngineError(Caso::Locked));
    return types::DatosDocumento{d.bytes, copia(d.contrasena)};
  });
}

Resultado<std::shared_ptr<Vigilancia>> trabajo_vigilancia(Motor& motor, types::DocumentId id, Plazo plazo) {
  // Only checks that the document is open; the pointer is not kept.
  if (auto documento = buscar_documento(motor, id); !documento) return std::unexpected(std::move(documento.error()));
  auto vigilancia = std::make_shared<Vigilancia>(plazo == Plazo::Pagina ? motor.presupuesto_pagina : kSinPresupuesto);
  // The caller and `apartes` share one object, so what the engine does to it under this id reaches
  // whoever holds the reply.
  motor.apartes.vigilar(id, vigilancia);
  return vigilancia;
}

Resultado<void> trabajo_guardar_copia(Motor& motor, types::DocumentId id, std::filesystem::path destino) {
  // The file as it was opened, whatever the document looks like now.
  return con_documento<void>(motor, id, [&](doc::Documento& d) { return doc::escribir_atomico(destino, d.bytes); });
}

Paso<std::vector<editar::BloqueTexto>> trabajo_bloques_texto(Motor& motor, types::DocumentId id, std::uint32_t pagina) {
  // The page is given twice: `leer_pagina` checks its own argument, and the lambda reads the one
  // it captured. They must be the same page, or the check covers the wrong one.
  return leer_pagina<std::vector<editar::BloqueTexto>>(
      motor, id, pagina,
      [pagina](const doc::PdfAbierto& pdf, mupdf::Corte& corte) { return editar::bloques_texto(pdf, pagina, &corte); });
}

Paso<std::vector<types::Quad>> trabajo_seleccion_texto(Motor& motor, types::DocumentId id, std::uint32_t pagina,
                                                       types::Punto a, types::Punto b) {
  return leer_pagina<std::vector<types::Quad>>(motor, id, pagina,
                                               [pagina, a, b](const doc::PdfAbierto& pdf, mupdf::Corte& corte) {
                                                 return editar::seleccion_texto(pdf, pagina, a, b, &corte);
                                               });
}

Paso<types::Color> trabajo_color_fondo(Motor& motor, types::DocumentId id, std::uint32_t pagina, types::RectPt rect) {
  return leer_pagina<types::Color>(
      motor, id, pagina, [pagina, rect](const doc::PdfAbierto& pdf, mupdf::Corte& corte) -> Resultado<types::Color> {
        // The whole page is drawn to find the colour of one rectangle, hence the work beside the
        // engine thread and the cut.
        auto imagen = editar::renderizar_pagina(pdf, pagina, &corte);
        if (!imagen) return std::unexpected(std::move(imagen.error()));
        // `rect` has not been scaled to the image, so the image's scale goes along with it.
        // `imagen` owns the pixels and has to live until this call returns.
        return editar::color_dominante(imagen->imagen.get(), rect, imagen->escala);
      });
}

// Works on the caller's bytes and not on an open document. Its first argument is not a document
// id, so the job never waits behind a busy document, but it does occupy the engine thread while it
// runs.
Resultado<std::vector<std::uint8_t>> trabajo_agregar_dss(Motor&, std::vector<std::uint8_t> bytes,
                                                         std::optional<Secreto> contrasena,
                                                         std::vector<std::vector<std::uint8_t>> certs,
                                                         std::vector<std::vector<std::uint8_t>> ocsps,
                                                         std::vector<std::vector<std::uint8_t>> crls) {
  return firma_digital::agregar_dss(bytes, contrasena, certs, ocsps, crls);
}

Resultado<std::vector<types::FirmaPdf>> trabajo_listar_firmas(Motor& motor, types::DocumentId id) {
  return con_documento<std::vector<types::FirmaPdf>>(motor, id,
                                                     [](doc::Documento& d) -> Resultado<std::vector<types::FirmaPdf>> {
                                                       // A locked document answers `Locked`, not an empty
                                                       // list that would read as having no signatures.
                                                       if (d.locked) return std::unexpected(EngineError(Caso::Locked));
                                                       return firma_digital::listar_firmas(d.pdf.pdf(), d.bytes);
                                                     });
}

Paso<bool> trabajo_leer_revisiones(Motor& motor, types::DocumentId id, Engine::LecturaRevisiones leer) {
  auto documento = buscar_documento(motor, id);
  if (!documento) return responder<bool>(std::unexpected(std::move(documento.error())));
  auto obra = sobre<bool>(id, **documento, [leer = std::move(leer)](doc::Documento& d, mupdf::Corte& corte) {
    leer(d.pdf.pdf(), d.bytes, corte);
    // True says that `leer` ran to its return, not what it found; its findings have to leave
    // through `leer` itself.
    return Resultado<bool>(true);
  });
  // Needed because this job names a document, and `TrabajoLargoEnCola` would otherwise give it the
  // budget of a single page.
  obra.sin_presupuesto = true;
  return trabajar<bool>(std::move(obra));
}

Resultado<types::ResumenDss> trabajo_resumen_dss(Motor& motor, types::DocumentId id) {
  return con_documento<types::ResumenDss>(motor, id, [](doc::Documento& d) -> Resultado<types::ResumenDss> {
    return firma_digital::resumen_dss(d.pdf.pdf());
  });
}

// `TrabajoEnCola::cierra` recognises a close by this function's address, so a close sent through
// another function would wait for the running work without cutting it. Closing an id that is not
// open succeeds and changes no document.
Resultado<void> trabajo_cerrar_documento(Motor& motor, types::DocumentId id) {
  // `apartes` lets go of the document before it is destroyed, the same order in which `Motor` is
  // torn down.
  motor.apartes.cerrar(id);
  motor.documentos.erase(id);
  // Ids are handed out in rising order, so these pages would find no further use and would only
  // take up budget until evicted.
  motor.cache.quitar_documento(id);
  return {};
}

Paso<types::PaginaRenderizada> trabajo_renderizar_pagina(Motor& motor, types::DocumentId id, std::uint32_t pagina,
                                                         float escala) {
  using Pagina = types::PaginaRenderizada;
  // Scales that round to the same hundredth share an entry: 1.5 and 1.501 both give 150, so a page
  // drawn at one answers for the other.
  const ClavePagina clave{id, pagina, zoom_de(escala)};
  // Looked up before the document is. A closed id does not hit, since closing removes its pages.
  // The reply gets a copy and the cached page stays as it was.
  if (const auto guardada = motor.cache.obtener(clave)) return responder<Pagina>(*guardada);
  auto documento = buscar_documento(motor, id);
  if (!documento) return responder<Pagina>(std::unexpected(std::move(documento.error())));
  // The end runs only with a good result, so failed or cut pages are not cached. It stores a copy,
  // because the page itself is moved into the reply right after, and it touches the cache on the
  // engine thread, which is why the cache needs no lock.
  return trabajar<Pagina>(sobre<Pagina>(
      id, **documento,
      [pagina, escala](doc::Documento& d, mupdf::Corte& corte) { return doc::renderizar(d, pagina, escala, &corte); },
      [clave](Motor& m, Pagina& hecha) { m.cache.guardar(clave, std::make_shared<const Pagina>(hecha)); }));
}

}  // namespace kiv_pdf_core::engine
