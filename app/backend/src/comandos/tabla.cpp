#include "comandos/tabla.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "comandos/documentos.hpp"
#include "comandos/firmas_imagen.hpp"
#include "comandos/generales.hpp"
#include "comandos/tarea.hpp"
#include "firmas/biblioteca.hpp"
#include "kiv_pdf_core/comandos/argumentos.hpp"
#include "kiv_pdf_core/json/escribir.hpp"

namespace kiv_pdf::comandos {

namespace {

using kiv_pdf_core::comandos::arg;
using kiv_pdf_core::json::a_texto;

// The bridge's own rejection: a JSON text, never an error object.
void rechazar(puente::Llamada& llamada, const std::string& texto) { llamada.respuesta.rechazar(texto); }

void plataforma(main::Aplicacion&, puente::Llamada& llamada) {
  llamada.respuesta.resolver(a_texto(std::string(kPlataforma)));
}

void existe(main::Aplicacion&, puente::Llamada& llamada) {
  auto ruta = arg<std::string>(llamada.nombre, "ruta", llamada.args);
  if (!ruta) return rechazar(llamada, ruta.error());
  llamada.respuesta.resolver(a_texto(comandos::existe(*ruta)));
}

void marcar_cambios(main::Aplicacion& app, puente::Llamada& llamada) {
  auto hay = arg<bool>(llamada.nombre, "hay", llamada.args);
  if (!hay) return rechazar(llamada, hay.error());
  comandos::marcar_cambios(app.hay_cambios, *hay);
  llamada.respuesta.resolver("null");
}

void archivos_pendientes(main::Aplicacion& app, puente::Llamada& llamada) {
  llamada.respuesta.resolver(a_texto(comandos::archivos_pendientes(app.pendientes)));
}

void archivos_existentes(main::Aplicacion&, puente::Llamada& llamada) {
  auto carpeta = arg<std::string>(llamada.nombre, "carpeta", llamada.args);
  if (!carpeta) return rechazar(llamada, carpeta.error());
  auto nombres = arg<std::vector<std::string>>(llamada.nombre, "nombres", llamada.args);
  if (!nombres) return rechazar(llamada, nombres.error());
  llamada.respuesta.resolver(a_texto(comandos::archivos_existentes(*carpeta, *nombres)));
}

void firmas_listar(main::Aplicacion& app, puente::Llamada& llamada) {
  llamada.respuesta.resolver(a_texto(firmas::firmas_listar(app.firmas)));
}

void firmas_renombrar(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg<std::string>(llamada.nombre, "id", llamada.args);
  if (!id) return rechazar(llamada, id.error());
  auto nombre = arg<std::string>(llamada.nombre, "nombre", llamada.args);
  if (!nombre) return rechazar(llamada, nombre.error());
  responder(llamada.respuesta, firmas::firmas_renombrar(app.firmas, *id, *nombre));
}

void firmas_borrar(main::Aplicacion& app, puente::Llamada& llamada) {
  auto id = arg<std::string>(llamada.nombre, "id", llamada.args);
  if (!id) return rechazar(llamada, id.error());
  responder(llamada.respuesta, firmas::firmas_borrar(app.firmas, *id));
}

void firmas_importar(main::Aplicacion& app, puente::Llamada& llamada) {
  auto ruta = arg<std::string>(llamada.nombre, "ruta", llamada.args);
  if (!ruta) return rechazar(llamada, ruta.error());
  auto nombre = arg<std::string>(llamada.nombre, "nombre", llamada.args);
  if (!nombre) return rechazar(llamada, nombre.error());
  auto quitar_fondo = arg<bool>(llamada.nombre, "quitarFondo", llamada.args);
  if (!quitar_fondo) return rechazar(llamada, quitar_fondo.error());
  responder(llamada.respuesta, comandos::firmas_importar(app.motor, app.firmas, *ruta, *nombre, *quitar_fondo));
}

void firmas_guardar_dibujo(main::Aplicacion& app, puente::Llamada& llamada) {
  auto nombre = arg<std::string>(llamada.nombre, "nombre", llamada.args);
  if (!nombre) return rechazar(llamada, nombre.error());
  auto png = arg<std::vector<std::uint8_t>>(llamada.nombre, "png", llamada.args);
  if (!png) return rechazar(llamada, png.error());
  responder(llamada.respuesta, comandos::firmas_guardar_dibujo(app.motor, app.firmas, *nombre, std::move(*png)));
}

// The commands whose bodies are built join this table with them.
constexpr Comando kComandos[] = {
    {"plataforma", Clase::Sincrono, plataforma},
    {"existe", Clase::Sincrono, existe},
    {"marcar_cambios", Clase::Sincrono, marcar_cambios},
    {"archivos_pendientes", Clase::Sincrono, archivos_pendientes},
    {"archivos_existentes", Clase::Sincrono, archivos_existentes},
    {"abrir_documento", Clase::Asincrono, abrir_documento},
    {"info_documento", Clase::Asincrono, info_documento},
    {"desbloquear", Clase::Asincrono, desbloquear},
    {"buscar", Clase::Asincrono, buscar_texto},
    {"indice", Clase::Asincrono, indice},
    {"cerrar_documento", Clase::Asincrono, cerrar_documento},
    {"guardar_copia", Clase::Asincrono, guardar_copia},
    {"imprimir", Clase::Asincrono, imprimir},
    {"firmas_listar", Clase::Sincrono, firmas_listar},
    {"firmas_importar", Clase::Asincrono, firmas_importar},
    {"firmas_guardar_dibujo", Clase::Asincrono, firmas_guardar_dibujo},
    {"firmas_renombrar", Clase::Sincrono, firmas_renombrar},
    {"firmas_borrar", Clase::Sincrono, firmas_borrar},
};

}  // namespace

const Comando* buscar(std::string_view nombre) {
  const auto it = std::ranges::find(kComandos, nombre, &Comando::nombre);
  return it == std::end(kComandos) ? nullptr : &*it;
}

}  // namespace kiv_pdf::comandos
