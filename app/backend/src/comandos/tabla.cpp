/*
 * Declares the commands the interface can call and finds one by name. Each row ties a name to its
 * thread class, the names of its result type and error family, an argument check and a handler. A
 * call travels from `buscar` to the row's handler, which decodes the JSON arguments into the row's
 * argument type and runs the body; the body answers through `llamada.respuesta`. The small bodies
 * at the top adapt functions that know nothing of calls, and the larger ones come from other
 * headers with the same signature. Bodies share state only through `app`.
 */
#include "comandos/tabla.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "comandos/composicion.hpp"
#include "comandos/documentos.hpp"
#include "comandos/edicion.hpp"
#include "comandos/firmar.hpp"
#include "comandos/firmas_imagen.hpp"
#include "comandos/generales.hpp"
#include "convertir/comandos.hpp"
#include "firma_digital/comandos.hpp"
#include "firma_digital/firmar.hpp"
#include "firma_digital/verificar.hpp"
#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/json/escribir.hpp"
#include "marco/registros.hpp"
#include "marco/tarea.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::json::a_texto;

// Answers from a constant and leaves `app` unnamed, so it depends on no state.
void plataforma(estado::Aplicacion&, puente::Llamada& llamada, marco::SinArgumentos) {
  llamada.respuesta.resolver(a_texto(std::string(kPlataforma)));
}

// The inner call is qualified because the plain name would find this wrapper, which hides the
// function of the same name in the enclosing namespace. The other wrappers that share a name with
// their target do the same.
void existe(estado::Aplicacion&, puente::Llamada& llamada, marco::ArgumentosRuta args) {
  llamada.respuesta.resolver(a_texto(comandos::existe(args.ruta.string())));
}

// Writes the `app.hay_cambios` state that `al_pedir_salida` reads, so what the interface reports
// here decides whether the user's next exit is held back. The answer is a literal JSON null, since
// the command has no result.
void marcar_cambios(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosMarcarCambios args) {
  comandos::marcar_cambios(app.hay_cambios, args.hay);
  llamada.respuesta.resolver("null");
}

// Reads the same queue that `otra_instancia` fills before it emits "abrir-archivos", so an
// interface that calls this on that event finds the new paths already there.
void archivos_pendientes(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos) {
  llamada.respuesta.resolver(a_texto(comandos::archivos_pendientes(app.pendientes)));
}

// The names arrive as path values and are turned into strings one by one, in the order given,
// because the function behind takes strings. The folder is passed once and applies to them all.
void archivos_existentes(estado::Aplicacion&, puente::Llamada& llamada, marco::ArgumentosArchivosExistentes args) {
  std::vector<std::string> nombres;
  nombres.reserve(args.nombres.size());
  for (const auto& nombre : args.nombres) nombres.push_back(nombre.string());
  llamada.respuesta.resolver(a_texto(comandos::archivos_existentes(args.carpeta.string(), nombres)));
}

// Resolves directly, with no error branch, which is why its row declares `F::Ninguna`; the other
// library commands can fail and go through `marco::responder`.
void firmas_listar(estado::Aplicacion& app, puente::Llamada& llamada, marco::SinArgumentos) {
  llamada.respuesta.resolver(a_texto(firmas::firmas_listar(app.firmas)));
}

// The function's whole result goes to `marco::responder`, so a failure is answered there and not
// here. Its row must therefore name an error family, `F::Motor`.
void firmas_renombrar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosFirmasRenombrar args) {
  marco::responder(llamada.respuesta, firmas::firmas_renombrar(app.firmas, args.id, args.nombre));
}

void firmas_borrar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosFirmasBorrar args) {
  marco::responder(llamada.respuesta, firmas::firmas_borrar(app.firmas, args.id));
}

// Needs the engine as well as the library, unlike listing, renaming and deleting, which work on
// `app.firmas` alone.
void firmas_importar(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosImportar args) {
  marco::responder(llamada.respuesta, comandos::firmas_importar(app.motor, app.firmas, args.ruta.string(), args.nombre,
                                                                args.quitar_fondo));
}

// `args` is taken by value and belongs to this call, so the picture's bytes can be moved out of
// it; `args.png` must not be read after that.
void firmas_guardar_dibujo(estado::Aplicacion& app, puente::Llamada& llamada, marco::ArgumentosGuardarDibujo args) {
  marco::responder(llamada.respuesta,
                   comandos::firmas_guardar_dibujo(app.motor, app.firmas, args.nombre, std::move(args.png)));
}

// The body is a template parameter and not a function argument, so each pair of argument type and
// body becomes a plain function of (app, llamada). That gives all handlers one pointer type,
// whatever arguments their bodies take, and lets them sit in one table.
template <class A, void (*Cuerpo)(estado::Aplicacion&, puente::Llamada&, A)>
void con_argumentos(estado::Aplicacion& app, puente::Llamada& llamada) {
  // Both lambdas capture by reference, so they must have run by the time this returns. Arguments
  // that do not decode reject the call with the text given, and the body does not run.
  kiv_pdf_core::comandos::con_argumentos<A>(
      llamada.nombre, llamada.args, [&](std::string rechazo) { llamada.respuesta.rechazar(rechazo); },
      [&](A args) { Cuerpo(app, llamada, std::move(args)); });
}

// The same `A` feeds the argument check and the handler, so the two cannot disagree about a
// command's arguments. A body that takes another type than the one its row names does not compile.
template <class A, void (*Cuerpo)(estado::Aplicacion&, puente::Llamada&, A)>
constexpr Comando construido(std::string_view nombre, Clase clase, std::string_view resultado, Familia error) {
  // The values are given by position, so their order must follow the declaration of `Comando`.
  return {nombre, clase, resultado, error, &kiv_pdf_core::comandos::rechazo_args<A>, &con_argumentos<A, Cuerpo>};
}

// A command whose body is not built yet: its record is declared, the dispatcher does not handle it.
template <class A>
constexpr Comando por_construir(std::string_view nombre, Clase clase, std::string_view resultado, Familia error) {
  // The argument check is still filled in, so the record describes its arguments; only the handler
  // pointer is null, and whoever calls through a row must test for that first.
  return {nombre, clase, resultado, error, &kiv_pdf_core::comandos::rechazo_args<A>, nullptr};
}

// A `Llamante` body runs on the calling thread and holds it until it returns, so it must be short.
// One that reads or writes files belongs in `Pool`, as `existe` does.
constexpr auto Llamante = Clase::Sincrono;
constexpr auto Pool = Clase::Asincrono;
using F = Familia;

// Names must be unique: the search stops at the first match, so a second row with the same name
// would never be reached. The command name and the body's name may differ: "buscar" is served by
// `buscar_texto`, as `buscar` is the table's own lookup here. The array is constant and lives as
// long as the program, so spans and pointers into it stay valid.
constexpr Comando kComandos[] = {
    // Documents
    construido<marco::ArgumentosRuta, abrir_documento>("abrir_documento", Pool, "DocumentoAbierto", F::Motor),
    construido<marco::ArgumentosId, info_documento>("info_documento", Pool, "InfoDocumento", F::Motor),
    construido<marco::ArgumentosDesbloquear, desbloquear>("desbloquear", Pool, "bool", F::Motor),
    construido<marco::ArgumentosBuscar, buscar_texto>("buscar", Pool, "[Coincidencia]", F::Motor),
    construido<marco::ArgumentosId, indice>("indice", Pool, "[EntradaIndice]", F::Motor),
    construido<marco::ArgumentosId, cerrar_documento>("cerrar_documento", Pool, "null", F::Motor),
    construido<marco::ArgumentosImprimir, imprimir>("imprimir", Pool, "null", F::Texto),
    construido<marco::ArgumentosIdDestino, guardar_copia>("guardar_copia", Pool, "null", F::Motor),
    construido<marco::ArgumentosComponer, componer>("componer", Pool, "null", F::Motor),
    construido<marco::ArgumentosSeparar, separar>("separar", Pool, "ResultadoSeparar", F::Motor),
    construido<marco::ArgumentosLugaresFirma, lugares_firma>("lugares_firma", Pool, "[LugarFirma]", F::Motor),
    construido<marco::ArgumentosGuardarDibujo, firmas_guardar_dibujo>("firmas_guardar_dibujo", Pool, "FirmaGuardada",
                                                                      F::Motor),
    construido<marco::ArgumentosImportar, firmas_importar>("firmas_importar", Pool, "FirmaGuardada", F::Motor),
    construido<marco::ArgumentosFirmar, firmar>("firmar", Pool, "ModoGuardado", F::Motor),
    construido<marco::ArgumentosPagina, bloques_texto>("bloques_texto", Pool, "[BloqueTexto]", F::Motor),
    construido<marco::ArgumentosColorFondo, color_fondo>("color_fondo", Pool, "Color", F::Motor),
    construido<marco::ArgumentosSeleccionTexto, seleccion_texto>("seleccion_texto", Pool, "[Quad]", F::Motor),
    construido<marco::ArgumentosEditar, editar>("editar", Pool, "InformeEdicion", F::Motor),
    construido<marco::ArgumentosVistaEdicion, vista_edicion>("vista_edicion", Pool, "VistaEdicion", F::Motor),
    // Signing
    construido<marco::ArgumentosId, firma_digital::verificar_firmas>("verificar_firmas", Pool, "[VerificacionFirma]",
                                                                     F::Firma),
    construido<marco::ArgumentosCertificados, firma_digital::pkcs11_certificados>("pkcs11_certificados", Pool,
                                                                                  "[CertificadoToken]", F::Firma),
    construido<marco::ArgumentosTokens, firma_digital::pkcs11_tokens>("pkcs11_tokens", Pool, "[TokenPkcs11]", F::Firma),
    construido<marco::SinArgumentos, firma_digital::llavero_identidades>("llavero_identidades", Pool,
                                                                         "[IdentidadLlavero]", F::Firma),
    construido<marco::ArgumentosP12, firma_digital::certificado_p12>("certificado_p12", Pool, "CertificadoInfo",
                                                                     F::Firma),
    construido<marco::ArgumentosFirmarDigital, firma_digital::firmar_digital>("firmar_digital", Pool, "ResultadoFirma",
                                                                              F::Firma),
    // Conversions
    construido<marco::ArgumentosAvance, convertir::descargar_libreoffice>("descargar_libreoffice", Pool, "null",
                                                                          F::Conversion),
    construido<marco::ArgumentosConvertirAPdf, convertir::convertir_a_pdf>("convertir_a_pdf", Pool, "null",
                                                                           F::Conversion),
    construido<marco::ArgumentosConvertirAImagenes, convertir::convertir_a_imagenes>("convertir_a_imagenes", Pool,
                                                                                     "[texto]", F::Conversion),
    construido<marco::ArgumentosExportar, convertir::convertir_a_texto>("convertir_a_texto", Pool, "u64",
                                                                        F::Conversion),
    construido<marco::ArgumentosExportar, convertir::convertir_a_word>("convertir_a_word", Pool, "null", F::Conversion),
    // General
    construido<marco::SinArgumentos, plataforma>("plataforma", Llamante, "texto", F::Ninguna),
    construido<marco::ArgumentosRuta, existe>("existe", Pool, "bool", F::Ninguna),
    construido<marco::ArgumentosMarcarCambios, marcar_cambios>("marcar_cambios", Llamante, "null", F::Ninguna),
    construido<marco::SinArgumentos, archivos_pendientes>("archivos_pendientes", Llamante, "[texto]", F::Ninguna),
    construido<marco::ArgumentosArchivosExistentes, archivos_existentes>("archivos_existentes", Pool, "[texto]",
                                                                         F::Ninguna),
    construido<marco::SinArgumentos, firma_digital::firma_ajustes>("firma_ajustes", Pool, "AjustesFirma", F::Ninguna),
    construido<marco::ArgumentosGuardarAjustes, firma_digital::firma_guardar_ajustes>("firma_guardar_ajustes", Pool,
                                                                                      "AjustesFirma", F::Firma),
    construido<marco::SinArgumentos, firma_digital::pkcs11_bibliotecas>("pkcs11_bibliotecas", Pool, "[texto]",
                                                                        F::Ninguna),
    construido<marco::SinArgumentos, convertir::estado_libreoffice>("estado_libreoffice", Pool, "EstadoLibreOffice",
                                                                    F::Conversion),
    construido<marco::SinArgumentos, convertir::cancelar_conversion>("cancelar_conversion", Llamante, "null",
                                                                     F::Ninguna),
    // The signature library: it reads, writes and syncs its files, so off the calling thread.
    construido<marco::SinArgumentos, firmas_listar>("firmas_listar", Pool, "[FirmaGuardada]", F::Ninguna),
    construido<marco::ArgumentosFirmasBorrar, firmas_borrar>("firmas_borrar", Pool, "null", F::Motor),
    construido<marco::ArgumentosFirmasRenombrar, firmas_renombrar>("firmas_renombrar", Pool, "FirmaGuardada?",
                                                                   F::Motor),
};

}  // namespace

// Gives every row, including any without a body, whereas `buscar` hides those.
std::span<const Comando> tabla() { return kComandos; }

// The comparison is exact, letter case included, and walks the rows in order.
const Comando* buscar(std::string_view nombre) {
  const auto it = std::ranges::find(kComandos, nombre, &Comando::nombre);
  // The end test comes first because `it` may not be dereferenced there. An unknown name and a
  // command without a body give the same null, so the caller cannot tell them apart from this
  // answer alone.
  return it == std::end(kComandos) || !it->construido() ? nullptr : &*it;
}

}  // namespace kiv_pdf::comandos
