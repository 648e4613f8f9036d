/*
 * Offers the engine's operations as plain calls. Most are sent as jobs through the channel to the
 * engine thread and return its answer; composing, stamping, editing and preparing a signature ask
 * that thread for snapshots of the documents and then work on the calling thread, over copies
 * opened from them. Edits and batches of compositions also ask for a watch first, whose cut lets a
 * close reach work the engine thread does not run. The constructor starts the thread that owns the
 * receiving end, and later requests reach it through `emisor_`.
 */
#include "kiv_pdf_core/engine.hpp"

#include "editar/edicion.hpp"
#include "editar/vista_previa.hpp"
#include "engine/motor.hpp"
#include "engine/peticion.hpp"
#include "engine/trabajos.hpp"
#include "estampar/estampar.hpp"
#include "kiv_pdf_core/componer/componer.hpp"
#include "kiv_pdf_core/engine/propios.hpp"
#include "kiv_pdf_core/firma_digital/preparar.hpp"
#include "kiv_pdf_core/guarda.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace kiv_pdf_core::engine {

namespace {

// Runs `obra` on the calling thread over its own copies of the listed open documents.
template <class F>
auto sobre_propios(const canal::Emisor& emisor, std::vector<types::DocumentId> ids, F&& obra)
    -> std::invoke_result_t<F, DocumentosPropios&> {
  // The only step here that goes through the queue: once the snapshots are out, the engine thread
  // is free for other jobs while the copies are opened and worked on.
  auto retratos = pedir(emisor, trabajo_retratos, std::move(ids));
  if (!retratos) return std::unexpected(std::move(retratos.error()));
  return con_guarda(kFalloInesperado, [&]() -> std::invoke_result_t<F, DocumentosPropios&> {
    auto propios = abrir_propios(std::move(*retratos));
    if (!propios) return std::unexpected(std::move(propios.error()));
    return obra(*propios);
  });
}

}  // namespace

// Registers a watch, edits a private copy under its cut and, if that failed, answers with the
// reason for the cut when there was one. The watch is asked for before the snapshots, so a close
// that comes in between is noticed too.
Resultado<editar::InformeEdicion> editar_propio(const canal::Emisor& emisor, types::DocumentId id,
                                                const editar::Ediciones& ediciones,
                                                const std::filesystem::path& destino) {
  // A document that is not open gets no watch: the edit's own checks then refuse it in their order.
  auto vigilancia = pedir(emisor, trabajo_vigilancia, id, Plazo::Pagina);
  // Points into the watch, which `vigilancia` keeps alive to the end of the function; the engine's
  // list holds it only weakly.
  mupdf::Corte* corte = vigilancia ? &(*vigilancia)->corte() : nullptr;
  const mupdf::BajoCorte bajo(corte);
  auto hecho = sobre_propios(emisor, {id}, [&](DocumentosPropios& propios) {
    return editar::aplicar::aplicar_ediciones(propios, id, ediciones, destino, corte);
  });
  // A cut read makes the edit fail: it answers why the read was cut.
  if (!hecho && vigilancia)
    if (auto otra = respuesta_del_corte((*vigilancia)->motivo(), true)) return std::unexpected(std::move(*otra));
  // A finished edit stands even if a close came in at the last moment, for the reason is read only
  // after a failure.
  return hecho;
}

// Takes the same course as `editar_propio`, with a picture as the result and no destination to
// write to.
Resultado<editar::VistaEdicion> vista_edicion_propia(const canal::Emisor& emisor, types::DocumentId id,
                                                     std::uint32_t pagina, const editar::Ediciones& ediciones,
                                                     float escala) {
  // Limited before anything else, since `vista_previa` passes the scale on as it comes.
  escala = limitar_escala(escala);
  auto vigilancia = pedir(emisor, trabajo_vigilancia, id, Plazo::Pagina);
  mupdf::Corte* corte = vigilancia ? &(*vigilancia)->corte() : nullptr;
  const mupdf::BajoCorte bajo(corte);
  auto hecho = sobre_propios(emisor, {id}, [&](DocumentosPropios& propios) {
    return editar::aplicar::vista_previa(propios, id, pagina, ediciones, escala, corte);
  });
  if (!hecho && vigilancia)
    if (auto otra = respuesta_del_corte((*vigilancia)->motivo(), true)) return std::unexpected(std::move(*otra));
  return hecho;
}

// Keeps the scale within 0.1 to 8: 0 and -3 give 0.1, 20 gives 8. NaN and the infinities give 1
// and must be caught first, as an infinity would otherwise come out as 8 or 0.1.
float limitar_escala(float escala) {
  if (!std::isfinite(escala)) return 1.0f;
  return std::min(std::max(0.1f, escala), 8.0f);
}

// Starts the engine thread and gives it the receiver for good. `emisor_` is set last, once the
// thread exists, and later requests go through it.
Engine::Engine() {
  auto [emisor, receptor] = canal::crear();
  try {
    std::thread hilo([r = std::move(receptor)]() mutable {
      // Linux refuses thread names over 15 characters; this one has 13.
      pthread_setname_np(pthread_self(), "kiv-pdf-motor");
      hilo_motor(std::move(r));
    });
    // No handle is kept, so nothing here can wait for the thread; the channel lets it see when the
    // last sender is gone.
    hilo.detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "no se pudo crear el hilo del motor: %s\n", e.what());
    // Without this thread no queued request could be answered, so the process ends here instead of
    // going on.
    std::abort();
  }
  emisor_ = std::move(emisor);
}

Resultado<types::DocumentoAbierto> Engine::abrir_documento(const std::filesystem::path& ruta) const {
  return pedir(emisor_, trabajo_abrir_documento, ruta);
}

Resultado<types::InfoDocumento> Engine::info_documento(types::DocumentId id) const {
  return pedir(emisor_, trabajo_info_documento, id);
}

Resultado<bool> Engine::desbloquear(types::DocumentId id, std::string_view contrasena) const {
  return pedir(emisor_, trabajo_desbloquear, id, Secreto(contrasena));
}

Resultado<std::optional<Secreto>> Engine::contrasena_documento(types::DocumentId id) const {
  return pedir(emisor_, trabajo_contrasena_documento, id);
}

Resultado<std::vector<types::Coincidencia>> Engine::buscar(types::DocumentId id, std::string_view texto) const {
  // The job owns its text, so it does not depend on the caller's view once it is in the queue.
  return pedir(emisor_, trabajo_buscar, id, std::string(texto));
}

Resultado<std::vector<types::EntradaIndice>> Engine::indice(types::DocumentId id) const {
  return pedir(emisor_, trabajo_indice, id);
}

Resultado<std::vector<types::LugarFirma>> Engine::lugares_firma(types::DocumentId id, std::uint32_t desde,
                                                                std::uint32_t hasta) const {
  return pedir(emisor_, trabajo_lugares_firma, id, desde, hasta);
}

Resultado<types::BytesCompartidos> Engine::bytes_documento(types::DocumentId id) const {
  return pedir(emisor_, trabajo_bytes_documento, id);
}

Resultado<types::DatosDocumento> Engine::datos_documento(types::DocumentId id) const {
  return pedir(emisor_, trabajo_datos_documento, id);
}

// The engine's list of watches holds weak pointers, so the caller must keep the result for as long
// as its work runs; letting it go ends the watch.
Resultado<std::shared_ptr<Vigilancia>> Engine::vigilancia(types::DocumentId id, Plazo plazo) const {
  return pedir(emisor_, trabajo_vigilancia, id, plazo);
}

Resultado<void> Engine::guardar_copia(types::DocumentId id, std::filesystem::path destino) const {
  return pedir(emisor_, trabajo_guardar_copia, id, std::move(destino));
}

Resultado<types::PaginaRenderizada> Engine::renderizar_pagina(types::DocumentId id, std::uint32_t page,
                                                              float escala) const {
  // Limited here, so the job gets a finite scale between 0.1 and 8 whatever the caller asked for.
  return pedir(emisor_, trabajo_renderizar_pagina, id, page, limitar_escala(escala));
}

// A picture is the caller's own work: it needs no document.
Resultado<types::ImagenPreparada> Engine::preparar_imagen(std::vector<std::uint8_t> bytes, imagen::Fondo fondo) const {
  return con_guarda(kFalloInesperado, [&] { return imagen::preparar(bytes, fondo); });
}

Resultado<void> Engine::componer(std::vector<types::PaginaRef> paginas, std::filesystem::path destino,
                                 componer::Reemplazo reemplazo) const {
  // Each source is listed once, in order of first use: pages of documents 5, 5, 7, 5 give the ids
  // 5 and 7.
  std::vector<types::DocumentId> ids;
  for (const auto& ref : paginas)
    if (std::find(ids.begin(), ids.end(), ref.doc) == ids.end()) ids.push_back(ref.doc);
  return sobre_propios(emisor_, std::move(ids), [&](DocumentosPropios& propios) {
    return componer::componer_paginas(propios, paginas, destino, reemplazo);
  });
}

// Opens copies of the sources once and lends `obra` a function that writes one composition from
// them per call, with `compartido` shared between the calls. Nothing is returned here: a failure
// to open the sources comes out of each call to that function, so `obra` runs even then.
void Engine::componer_varias(std::vector<types::DocumentId> ids, const std::function<void(const Componedor&)>& obra,
                             doc::Lote* lote) const {
  // The compositions work on copies of their own, so a close of a source would not stop them:
  // each source is watched, and once one closes no further composition is made and the one under
  // way is cut.
  std::vector<std::shared_ptr<Vigilancia>> vigilancias;
  auto propios = [&]() -> Resultado<DocumentosPropios> {
    // A document that is not open has no watch: the compositions that name it fail as they would.
    for (const auto id : ids)
      if (auto vigilada = vigilancia(id, Plazo::Ninguno)) vigilancias.push_back(std::move(*vigilada));
    // Moves `ids` away, so the loop that asks for the watches must come first; that order also
    // lets a close between the two steps be noticed.
    auto retratos = pedir(emisor_, trabajo_retratos, std::move(ids));
    if (!retratos) return std::unexpected(std::move(retratos.error()));
    return con_guarda(kFalloInesperado, [&] { return abrir_propios(std::move(*retratos)); });
  }();
  // Gives the first error a watch calls for. With `fallida` true any stored reason counts; with
  // false only a close does.
  const auto cortada = [&](bool fallida) -> std::optional<EngineError> {
    for (const auto& v : vigilancias)
      if (auto otra = respuesta_del_corte(v->motivo(), fallida)) return otra;
    return std::nullopt;
  };
  componer::Compartido compartido;
  compartido.lote = lote;
  const Componedor escribir = [&](const std::vector<types::PaginaRef>& paginas, const std::filesystem::path& destino,
                                  componer::Reemplazo reemplazo) -> Resultado<void> {
    // Cloned, since `propios` must keep its error for the next call.
    if (!propios) return std::unexpected(propios.error().clonar());
    // Asked with true before starting: any stored reason bars a new composition, though nothing
    // has failed yet.
    if (auto otra = cortada(true)) return std::unexpected(std::move(*otra));
    const mupdf::BajoCorte bajo(vigilancias.empty() ? nullptr : &vigilancias.front()->corte());
    auto hecha = con_guarda(kFalloInesperado, [&] {
      return componer::componer_paginas(*propios, paginas, destino, reemplazo, &compartido);
    });
    // A close during the work overrides even a finished composition, so its caller hears NoSuchDoc
    // although the writing itself succeeded.
    if (auto otra = cortada(!hecha)) return std::unexpected(std::move(*otra));
    return hecha;
  };
  // `escribir` refers to locals of this function, so `obra` must not keep it for later.
  obra(escribir);
}

Resultado<types::ModoGuardado> Engine::estampar(types::DocumentId id, std::vector<std::vector<std::uint8_t>> imagenes,
                                                std::vector<types::EstampaPdf> estampas,
                                                std::vector<types::TextoFecha> textos,
                                                std::filesystem::path destino) const {
  // The stamping ends before this call returns, so the lambda can refer to the arguments instead
  // of copying the pictures.
  return sobre_propios(emisor_, {id}, [&](DocumentosPropios& propios) {
    return estampar::estampar(propios, id, imagenes, estampas, textos, destino);
  });
}

Resultado<editar::InformeEdicion> Engine::editar(types::DocumentId id, editar::Ediciones ediciones,
                                                 std::filesystem::path destino) const {
  return editar_propio(emisor_, id, ediciones, destino);
}

Resultado<editar::VistaEdicion> Engine::vista_edicion(types::DocumentId id, std::uint32_t pagina,
                                                      editar::Ediciones ediciones, float escala) const {
  return vista_edicion_propia(emisor_, id, pagina, ediciones, escala);
}

Resultado<std::vector<editar::BloqueTexto>> Engine::bloques_texto(types::DocumentId id, std::uint32_t pagina) const {
  return pedir(emisor_, trabajo_bloques_texto, id, pagina);
}

Resultado<std::vector<types::Quad>> Engine::seleccion_texto(types::DocumentId id, std::uint32_t pagina, types::Punto a,
                                                            types::Punto b) const {
  return pedir(emisor_, trabajo_seleccion_texto, id, pagina, a, b);
}

Resultado<types::Color> Engine::color_fondo(types::DocumentId id, std::uint32_t pagina, types::RectPt rect) const {
  return pedir(emisor_, trabajo_color_fondo, id, pagina, rect);
}

Resultado<types::FirmaPreparada> Engine::preparar_firma(types::DocumentId id, types::OpcionesCampoFirma opciones,
                                                        std::string nombre, std::string fecha,
                                                        std::uint64_t reserva) const {
  // The signature is prepared on a copy too, so the engine thread's own document is not what this
  // work touches.
  return sobre_propios(emisor_, {id}, [&](DocumentosPropios& propios) {
    return firma_digital::preparar_firma(propios, id, opciones, nombre, fecha, reserva);
  });
}

Resultado<std::vector<std::uint8_t>> Engine::agregar_dss(std::vector<std::uint8_t> bytes,
                                                         std::optional<Secreto> contrasena,
                                                         std::vector<std::vector<std::uint8_t>> certs,
                                                         std::vector<std::vector<std::uint8_t>> ocsps,
                                                         std::vector<std::vector<std::uint8_t>> crls) const {
  // Takes the file's bytes instead of an id, so no open document is named; the bytes, password and
  // lists are moved into the request.
  return pedir(emisor_, trabajo_agregar_dss, std::move(bytes), std::move(contrasena), std::move(certs),
               std::move(ocsps), std::move(crls));
}

Resultado<std::vector<types::FirmaPdf>> Engine::listar_firmas(types::DocumentId id) const {
  return pedir(emisor_, trabajo_listar_firmas, id);
}

Resultado<void> Engine::leer_revisiones(types::DocumentId id, LecturaRevisiones leer) const {
  // The reader travels with the job. What the job itself gives back is dropped: only success or
  // the error is passed on.
  auto hecho = pedir(emisor_, trabajo_leer_revisiones, id, std::move(leer));
  if (!hecho) return std::unexpected(std::move(hecho.error()));
  return {};
}

Resultado<types::ResumenDss> Engine::resumen_dss(types::DocumentId id) const {
  return pedir(emisor_, trabajo_resumen_dss, id);
}

// Goes through the same queue as other requests; work under way on the document is cut first, as
// `Apartes::esperar` does for a close.
void Engine::cerrar_documento(types::DocumentId id) const {
  // Closing reports nothing, not even a gone engine.
  (void)pedir(emisor_, trabajo_cerrar_documento, id);
}

}  // namespace kiv_pdf_core::engine
