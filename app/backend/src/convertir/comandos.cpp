/*
 * Runs the page's conversion requests. A conversion resolves its progress channel, takes the
 * one-conversion guard, gathers its input, registers a watch so that a cancellation can interrupt
 * the page at work, runs the core or LibreOffice, and answers. The guard is moved into an inner
 * lambda whose return ends it, which is how the slot comes free before the answer is sent. Engine
 * errors are turned into ErrorConversion on the way, so the page handles one family; a channel
 * that cannot be found is rejected with a text instead.
 */
#include "convertir/comandos.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "kiv_pdf_core/json/texto.hpp"
#include "marco/segundo_plano.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::convertir {

namespace fs = std::filesystem;
namespace nucleo = kiv_pdf_core::convertir;
using kiv_pdf_core::EngineError;
using kiv_pdf_core::types::DatosDocumento;

namespace {

// The progress channel that the call's `avance` names, as the bridge that carries the call finds it.
std::expected<puente::Canal, std::string> canal_de(puente::Llamada& llamada, const marco::PedidoAvance& avance) {
  auto canal = llamada.canales(avance.nombre);
  // The bridge's reason goes through rechazo with the command's name and the argument's name, so
  // the page gets it as the rejection of an argument.
  if (!canal) return std::unexpected(kiv_pdf_core::comandos::rechazo(llamada.nombre, "avance", canal.error()));
  return canal;
}

// The steps shared by the three exports: the guard, the document's data, then the core's work
// with the guard moved into it; the guard ends before the answer.
template <class Trabajo>
void exportar(estado::Aplicacion& app, puente::Llamada& llamada, std::string_view tarea, std::uint64_t id,
              const marco::PedidoAvance& avance, Trabajo trabajo) {
  // Looked up before the guard, so a bad channel is rejected without the slot having been taken.
  auto canal = canal_de(llamada, avance);
  if (!canal) return llamada.respuesta.rechazar(canal.error());
  using Resultado =
      std::invoke_result_t<Trabajo&, DatosDocumento, const nucleo::Progreso&, kiv_pdf_core::mupdf::Corte*>;
  auto guarda = estado::Conversion::empezar(app.conversion);
  if (!guarda) return marco::responder(llamada.respuesta, Resultado(std::unexpected(std::move(guarda.error()))));
  // A failure here is kept rather than answered at once: the lambda below returns it after taking
  // over the guard, so the slot is free by the time the page hears of it.
  auto datos = datos_para_convertir(app.motor, id);
  const Resultado resultado = [&]() -> Resultado {
    // Moving leaves the value in guarda with a null estado_, so its destructor does nothing later;
    // en_curso, which ends with the lambda, is what empties the slot.
    estado::ConversionEnCurso en_curso = std::move(*guarda);
    if (!datos) return std::unexpected(std::move(datos.error()));
    // Each page is cut by the engine's page budget, by the document's close and by a cancellation.
    auto vigilancia = vigilancia_para_convertir(app.motor, id);
    if (!vigilancia) return std::unexpected(std::move(vigilancia.error()));
    // Registered before the work starts. If a cancellation arrived while the data was being
    // fetched, the flag is already up and vigilar cuts the watch at once.
    en_curso.vigilar(*vigilancia);
    // The callback lets the flag stop the work where the core reports progress; the watch also
    // reaches a page between two reports.
    auto progreso = avance_con_cancelacion(enviar_avance(std::move(*canal)), en_curso.bandera());
    Resultado hecho = marco::tarea(tarea, [&] {
      const kiv_pdf_core::mupdf::BajoCorte bajo(&(*vigilancia)->corte());
      return trabajo(std::move(*datos), progreso, &(*vigilancia)->corte());
    });
    // Asked once the work is over, with the watch's reason and whether the work failed. An error
    // given here replaces whatever the work returned.
    if (auto otra = kiv_pdf_core::engine::respuesta_del_corte((*vigilancia)->motivo(), !hecho))
      return std::unexpected(ErrorConversion::desde_motor(std::move(*otra)));
    return hecho;
  }();
  marco::responder(llamada.respuesta, resultado);
}

// Lifts an engine result into the conversion family. The void case needs its own branch because
// there is no value to move out.
template <class T>
std::expected<T, ErrorConversion> de_motor(std::expected<T, EngineError> r) {
  if (!r) return std::unexpected(ErrorConversion::desde_motor(std::move(r.error())));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

}  // namespace

// An empty path becomes an error here because a_pdf appends the profile folder's name to it, and
// an empty base would give a path relative to the working folder.
std::expected<fs::path, ErrorConversion> carpeta_app(const estado::Aplicacion& app) {
  if (app.producto.empty())
    return std::unexpected(ErrorConversion(EngineError(EngineError::Caso::Internal, "unknown path")));
  return app.producto;
}

// The lambda captures just the id, by value, and asks the engine it is handed, not the caller's
// reference.
std::expected<DatosDocumento, ErrorConversion> datos_para_convertir(const kiv_pdf_core::engine::Engine& motor,
                                                                    std::uint64_t id) {
  auto datos = marco::en_segundo_plano("convertir::tarea_datos_documento", motor,
                                       [id](const kiv_pdf_core::engine::Engine& propio) {
                                         return propio.datos_documento(kiv_pdf_core::types::DocumentId{id});
                                       });
  return de_motor(std::move(datos));
}

std::expected<std::shared_ptr<kiv_pdf_core::engine::Vigilancia>, ErrorConversion> vigilancia_para_convertir(
    const kiv_pdf_core::engine::Engine& motor, std::uint64_t id) {
  auto vigilancia =
      marco::en_segundo_plano("convertir::tarea_vigilancia", motor, [id](const kiv_pdf_core::engine::Engine& propio) {
        return propio.vigilancia(kiv_pdf_core::types::DocumentId{id});
      });
  return de_motor(std::move(vigilancia));
}

// When nothing was found, origen stays empty and the page reads disponible as false; the two
// download fields keep their defaults of false and 0 either way.
EstadoLibreOffice estado_de(const std::optional<Soffice>& encontrado) {
  EstadoLibreOffice estado;
  estado.disponible = encontrado.has_value();
  if (encontrado) estado.origen = encontrado->origen;
  return estado;
}

// Follows the order of exportar, but its input is a list of files, so it asks the engine for no
// document data.
void convertir_a_pdf(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosConvertirAPdf args) {
  auto canal = canal_de(llamada, args.avance);
  if (!canal) return llamada.respuesta.rechazar(canal.error());
  using Resultado = std::expected<void, ErrorConversion>;
  auto guarda = estado::Conversion::empezar(app.conversion);
  if (!guarda) return marco::responder(llamada.respuesta, Resultado(std::unexpected(std::move(guarda.error()))));
  const Resultado resultado = [&]() -> Resultado {
    estado::ConversionEnCurso en_curso = std::move(*guarda);
    auto carpeta = carpeta_app(app);
    if (!carpeta) return std::unexpected(std::move(carpeta.error()));
    const Sumidero sumidero = enviar_avance(std::move(*canal));
    // No document and no page budget: only a cancellation cuts it, between pictures and between
    // a TIFF's pages.
    const auto corte = std::make_shared<kiv_pdf_core::engine::Vigilancia>(kiv_pdf_core::engine::kSinPresupuesto);
    // The slot shares ownership of the watch, so a cancellation from another thread can still use
    // it until the guard ends.
    en_curso.vigilar(corte);
    return marco::tarea("convertir::tarea_convertir_a_pdf", [&] {
      // The search is passed as a function, so it runs once a_pdf knows that the input is an
      // office document; a list of images needs no LibreOffice.
      return a_pdf(args.rutas, args.destino, *carpeta, sumidero, en_curso.bandera(), buscar_soffice, &corte->corte());
    });
  }();
  marco::responder(llamada.respuesta, resultado);
}

void convertir_a_imagenes(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosConvertirAImagenes args) {
  exportar(app, llamada, "convertir::tarea_convertir_a_imagenes", args.id, args.avance,
           [&](DatosDocumento datos, const nucleo::Progreso& progreso,
               kiv_pdf_core::mupdf::Corte* corte) -> std::expected<std::vector<std::string>, ErrorConversion> {
             auto rutas = de_motor(nucleo::pdf_a_imagenes(datos, args.opciones, progreso, corte));
             if (!rutas) return std::unexpected(std::move(rutas.error()));
             std::vector<std::string> textos;
             textos.reserve(rutas->size());
             // File names on this system are plain bytes, so each path is passed through
             // utf8_sin_fallos before it goes into a JSON answer.
             for (const auto& ruta : *rutas) textos.push_back(kiv_pdf_core::json::utf8_sin_fallos(ruta.native()));
             return textos;
           });
}

void convertir_a_texto(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosExportar args) {
  exportar(app, llamada, "convertir::tarea_convertir_a_texto", args.id, args.avance,
           [&](DatosDocumento datos, const nucleo::Progreso& progreso, kiv_pdf_core::mupdf::Corte* corte) {
             return de_motor(nucleo::pdf_a_texto(datos, args.destino, progreso, corte));
           });
}

void convertir_a_word(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosExportar args) {
  exportar(app, llamada, "convertir::tarea_convertir_a_word", args.id, args.avance,
           [&](DatosDocumento datos, const nucleo::Progreso& progreso, kiv_pdf_core::mupdf::Corte* corte) {
             return de_motor(nucleo::pdf_a_word(datos, args.destino, progreso, corte));
           });
}

void descargar_libreoffice(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosAvance args) {
  auto canal = canal_de(llamada, args.avance);
  if (!canal) return llamada.respuesta.rechazar(canal.error());
  // Nothing to download on this system: the guard only answers whether another conversion runs.
  const ErrorConversion error = [&] {
    // Both outcomes are rejections: NoDisponible when the slot was free, Ocupado when a conversion
    // holds it. A guard taken here ends with the lambda, before the answer.
    auto guarda = estado::Conversion::empezar(app.conversion);
    return guarda ? ErrorConversion(ErrorConversion::Caso::NoDisponible) : std::move(guarda.error());
  }();
  llamada.respuesta.rechazar(a_valor(error));
}

// Takes no guard, so it also answers while a conversion runs. A missing application folder is
// reported first, as convertir_a_pdf would report it.
void estado_libreoffice(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos) {
  using Resultado = std::expected<EstadoLibreOffice, ErrorConversion>;
  auto carpeta = carpeta_app(app);
  if (!carpeta) return marco::responder(llamada.respuesta, Resultado(std::unexpected(std::move(carpeta.error()))));
  marco::responder(llamada.respuesta, Resultado(estado_de(buscar_soffice())));
}

// Takes no guard and does not wait for the conversion to stop: null means that the request was
// made, and it is also the answer when nothing runs. The conversion's own call gets its own
// answer.
void cancelar_conversion(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos) {
  estado::cancelar_conversion(*app.conversion);
  llamada.respuesta.resolver("null");
}

}  // namespace kiv_pdf::convertir
