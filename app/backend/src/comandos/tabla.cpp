#include "comandos/tabla.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "comandos/argumentos.hpp"
#include "comandos/composicion.hpp"
#include "comandos/documentos.hpp"
#include "comandos/firmar.hpp"
#include "comandos/edicion.hpp"
#include "comandos/firmas_imagen.hpp"
#include "comandos/generales.hpp"
#include "comandos/tarea.hpp"
#include "convertir/comandos.hpp"
#include "firma_digital/comandos.hpp"
#include "firma_digital/firmar.hpp"
#include "firma_digital/verificar.hpp"
#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::json::a_texto;

void plataforma(main::Aplicacion&, puente::Llamada& llamada, SinArgumentos) {
  llamada.respuesta.resolver(a_texto(std::string(kPlataforma)));
}

void existe(main::Aplicacion&, puente::Llamada& llamada, ArgumentosRuta args) {
  llamada.respuesta.resolver(a_texto(comandos::existe(args.ruta.string())));
}

void marcar_cambios(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosMarcarCambios args) {
  comandos::marcar_cambios(app.hay_cambios, args.hay);
  llamada.respuesta.resolver("null");
}

void archivos_pendientes(main::Aplicacion& app, puente::Llamada& llamada, SinArgumentos) {
  llamada.respuesta.resolver(a_texto(comandos::archivos_pendientes(app.pendientes)));
}

void archivos_existentes(main::Aplicacion&, puente::Llamada& llamada, ArgumentosArchivosExistentes args) {
  std::vector<std::string> nombres;
  nombres.reserve(args.nombres.size());
  for (const auto& nombre : args.nombres) nombres.push_back(nombre.string());
  llamada.respuesta.resolver(a_texto(comandos::archivos_existentes(args.carpeta.string(), nombres)));
}

void firmas_listar(main::Aplicacion& app, puente::Llamada& llamada, SinArgumentos) {
  llamada.respuesta.resolver(a_texto(firmas::firmas_listar(app.firmas)));
}

void firmas_renombrar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosFirmasRenombrar args) {
  responder(llamada.respuesta, firmas::firmas_renombrar(app.firmas, args.id, args.nombre));
}

void firmas_borrar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosFirmasBorrar args) {
  responder(llamada.respuesta, firmas::firmas_borrar(app.firmas, args.id));
}

void firmas_importar(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosImportar args) {
  responder(llamada.respuesta,
            comandos::firmas_importar(app.motor, app.firmas, args.ruta.string(), args.nombre, args.quitar_fondo));
}

void firmas_guardar_dibujo(main::Aplicacion& app, puente::Llamada& llamada, ArgumentosGuardarDibujo args) {
  responder(llamada.respuesta,
            comandos::firmas_guardar_dibujo(app.motor, app.firmas, args.nombre, std::move(args.png)));
}

template <class A, void (*Cuerpo)(main::Aplicacion&, puente::Llamada&, A)>
void con_argumentos(main::Aplicacion& app, puente::Llamada& llamada) {
  kiv_pdf_core::comandos::con_argumentos<A>(
      llamada.nombre, llamada.args, [&](std::string rechazo) { llamada.respuesta.rechazar(rechazo); },
      [&](A args) { Cuerpo(app, llamada, std::move(args)); });
}

template <class A, void (*Cuerpo)(main::Aplicacion&, puente::Llamada&, A)>
constexpr Comando construido(std::string_view nombre, Clase clase, std::string_view resultado, Familia error) {
  return {nombre, clase, resultado, error, &kiv_pdf_core::comandos::rechazo_args<A>, &con_argumentos<A, Cuerpo>};
}

// A command whose body is not built yet: its record is declared, the dispatcher does not handle it.
template <class A>
constexpr Comando por_construir(std::string_view nombre, Clase clase, std::string_view resultado, Familia error) {
  return {nombre, clase, resultado, error, &kiv_pdf_core::comandos::rechazo_args<A>, nullptr};
}

constexpr auto Llamante = Clase::Sincrono;
constexpr auto Pool = Clase::Asincrono;
using F = Familia;

constexpr Comando kComandos[] = {
    // Documents
    construido<ArgumentosRuta, abrir_documento>("abrir_documento", Pool, "DocumentoAbierto", F::Motor),
    construido<ArgumentosId, info_documento>("info_documento", Pool, "InfoDocumento", F::Motor),
    construido<ArgumentosDesbloquear, desbloquear>("desbloquear", Pool, "bool", F::Motor),
    construido<ArgumentosBuscar, buscar_texto>("buscar", Pool, "[Coincidencia]", F::Motor),
    construido<ArgumentosId, indice>("indice", Pool, "[EntradaIndice]", F::Motor),
    construido<ArgumentosId, cerrar_documento>("cerrar_documento", Pool, "null", F::Motor),
    construido<ArgumentosImprimir, imprimir>("imprimir", Pool, "null", F::Texto),
    construido<ArgumentosIdDestino, guardar_copia>("guardar_copia", Pool, "null", F::Motor),
    construido<ArgumentosComponer, componer>("componer", Pool, "null", F::Motor),
    construido<ArgumentosSeparar, separar>("separar", Pool, "ResultadoSeparar", F::Motor),
    construido<ArgumentosLugaresFirma, lugares_firma>("lugares_firma", Pool, "[LugarFirma]", F::Motor),
    construido<ArgumentosGuardarDibujo, firmas_guardar_dibujo>("firmas_guardar_dibujo", Pool, "FirmaGuardada",
                                                               F::Motor),
    construido<ArgumentosImportar, firmas_importar>("firmas_importar", Pool, "FirmaGuardada", F::Motor),
    construido<ArgumentosFirmar, firmar>("firmar", Pool, "ModoGuardado", F::Motor),
    construido<ArgumentosPagina, bloques_texto>("bloques_texto", Pool, "[BloqueTexto]", F::Motor),
    construido<ArgumentosColorFondo, color_fondo>("color_fondo", Pool, "Color", F::Motor),
    construido<ArgumentosSeleccionTexto, seleccion_texto>("seleccion_texto", Pool, "[Quad]", F::Motor),
    construido<ArgumentosEditar, editar>("editar", Pool, "InformeEdicion", F::Motor),
    construido<ArgumentosVistaEdicion, vista_edicion>("vista_edicion", Pool, "texto", F::Motor),
    // Signing
    construido<ArgumentosId, firma_digital::verificar_firmas>("verificar_firmas", Pool, "[VerificacionFirma]", F::Firma),
    construido<ArgumentosCertificados, firma_digital::pkcs11_certificados>("pkcs11_certificados", Pool,
                                                                            "[CertificadoToken]", F::Firma),
    construido<ArgumentosTokens, firma_digital::pkcs11_tokens>("pkcs11_tokens", Pool, "[TokenPkcs11]", F::Firma),
    construido<SinArgumentos, firma_digital::llavero_identidades>("llavero_identidades", Pool, "[IdentidadLlavero]", F::Firma),
    construido<ArgumentosP12, firma_digital::certificado_p12>("certificado_p12", Pool, "CertificadoInfo", F::Firma),
    construido<ArgumentosFirmarDigital, firma_digital::firmar_digital>("firmar_digital", Pool, "ResultadoFirma", F::Firma),
    // Conversions
    construido<ArgumentosAvance, convertir::descargar_libreoffice>("descargar_libreoffice", Pool, "null",
                                                                  F::Conversion),
    construido<ArgumentosConvertirAPdf, convertir::convertir_a_pdf>("convertir_a_pdf", Pool, "null", F::Conversion),
    construido<ArgumentosConvertirAImagenes, convertir::convertir_a_imagenes>("convertir_a_imagenes", Pool, "[texto]",
                                                                           F::Conversion),
    construido<ArgumentosExportar, convertir::convertir_a_texto>("convertir_a_texto", Pool, "u64", F::Conversion),
    construido<ArgumentosExportar, convertir::convertir_a_word>("convertir_a_word", Pool, "null", F::Conversion),
    // General
    construido<SinArgumentos, plataforma>("plataforma", Llamante, "texto", F::Ninguna),
    construido<ArgumentosRuta, existe>("existe", Pool, "bool", F::Ninguna),
    construido<ArgumentosMarcarCambios, marcar_cambios>("marcar_cambios", Llamante, "null", F::Ninguna),
    construido<SinArgumentos, archivos_pendientes>("archivos_pendientes", Llamante, "[texto]", F::Ninguna),
    construido<ArgumentosArchivosExistentes, archivos_existentes>("archivos_existentes", Pool, "[texto]", F::Ninguna),
    construido<SinArgumentos, firma_digital::firma_ajustes>("firma_ajustes", Pool, "AjustesFirma", F::Ninguna),
    construido<ArgumentosGuardarAjustes, firma_digital::firma_guardar_ajustes>("firma_guardar_ajustes", Pool,
                                                                                  "AjustesFirma", F::Firma),
    construido<SinArgumentos, firma_digital::pkcs11_bibliotecas>("pkcs11_bibliotecas", Pool, "[texto]", F::Ninguna),
    construido<SinArgumentos, convertir::estado_libreoffice>("estado_libreoffice", Pool, "EstadoLibreOffice",
                                                            F::Conversion),
    construido<SinArgumentos, convertir::cancelar_conversion>("cancelar_conversion", Llamante, "null", F::Ninguna),
    // The signature library: it reads, writes and syncs its files, so off the calling thread.
    construido<SinArgumentos, firmas_listar>("firmas_listar", Pool, "[FirmaGuardada]", F::Ninguna),
    construido<ArgumentosFirmasBorrar, firmas_borrar>("firmas_borrar", Pool, "null", F::Motor),
    construido<ArgumentosFirmasRenombrar, firmas_renombrar>("firmas_renombrar", Pool, "FirmaGuardada?", F::Motor),
};

}  // namespace

std::span<const Comando> tabla() { return kComandos; }

const Comando* buscar(std::string_view nombre) {
  const auto it = std::ranges::find(kComandos, nombre, &Comando::nombre);
  return it == std::end(kComandos) || !it->construido() ? nullptr : &*it;
}

}  // namespace kiv_pdf::comandos
