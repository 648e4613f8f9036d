/*
 * Dispatches the page's calls by name to the shell's dialogs, opener, menu, printing, updater and
 * path helpers. atender_facilidad looks the name up in kFacilidades; the row's handler is an
 * instance of con_argumentos, which reads the JSON arguments into a typed record and passes it to
 * the facility's body. A body settles the shared answer at once or from a later callback, with a
 * JSON value or a refusal text. Deferred closures copy what they need and do not hold the
 * Facilidades reference, so they do not depend on its lifetime.
 */
#include "shell/facilidades.hpp"

#include "configuracion/configuracion.hpp"
#include "kiv_pdf_core/json/valor.hpp"
#include "shell/abridor.hpp"
#include "shell/actualizador.hpp"
#include "shell/cola_principal.hpp"
#include "shell/dialogos.hpp"
#include "shell/impresion.hpp"
#include "shell/menu.hpp"
#include "shell/politica.hpp"
#include "shell/reinicio.hpp"
#include "shell/rutas.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv_pdf_core/comandos/argumentos.hpp"

// Declared with extern at global scope: a const there is otherwise private to its own source file,
// and the definitions must carry these exact global names.
extern const char kAvisosTerceros[];
extern const char kAvisosTercerosEn[];
extern const char kCodigoFuente[];

namespace kiv_pdf::shell {

namespace {

using json = nlohmann::json;
using kiv_pdf_core::comandos::SinArgumentos;

// The answers of the asynchronous facilities are settled from GTK callbacks that copy their
// closures, so the one-shot answer is shared.
using RespuestaCompartida = std::shared_ptr<puente::Respuesta>;

// The arguments of each facility, declared once and read in table order by the commands' reader.
// A key left out or null reads as none where the facility has a default.
struct ArgumentosAbrir {
  std::optional<bool> multiple;
  std::optional<bool> directorio;
  std::optional<std::string> carpeta;
  std::optional<std::vector<dialogos::Filtro>> filtros;
  std::optional<std::string> aceptar;
};

// Overload resolution picks the table through type_identity, so no record has to be built to find
// it. The alias is j because json already names nlohmann::json in this namespace.
constexpr auto tabla_json(std::type_identity<ArgumentosAbrir>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosAbrir", j::campo("multiple", &ArgumentosAbrir::multiple),
                     j::campo("directorio", &ArgumentosAbrir::directorio),
                     j::campo("carpeta", &ArgumentosAbrir::carpeta), j::campo("filtros", &ArgumentosAbrir::filtros),
                     j::campo("aceptar", &ArgumentosAbrir::aceptar));
}

struct ArgumentosAvisos {
  std::optional<std::string> idioma;
};

constexpr auto tabla_json(std::type_identity<ArgumentosAvisos>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosAvisos", j::campo("idioma", &ArgumentosAvisos::idioma));
}

struct ArgumentosGuardar {
  std::optional<std::string> ruta;
  std::optional<dialogos::Filtro> filtro;
};

constexpr auto tabla_json(std::type_identity<ArgumentosGuardar>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosGuardar", j::campo("ruta", &ArgumentosGuardar::ruta),
                     j::campo("filtro", &ArgumentosGuardar::filtro));
}

struct ArgumentosMensaje {
  std::string titulo;
  std::string mensaje;
  std::optional<dialogos::Tipo> tipo;
};

constexpr auto tabla_json(std::type_identity<ArgumentosMensaje>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosMensaje", j::campo("titulo", &ArgumentosMensaje::titulo),
                     j::campo("mensaje", &ArgumentosMensaje::mensaje), j::campo("tipo", &ArgumentosMensaje::tipo));
}

struct ArgumentosConfirmar {
  std::string titulo;
  std::string mensaje;
  // Absent labels become the Spanish "Aceptar" and "Cancelar", so a page in another language has
  // to send its own.
  std::optional<std::string> aceptar;
  std::optional<std::string> cancelar;
};

constexpr auto tabla_json(std::type_identity<ArgumentosConfirmar>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosConfirmar", j::campo("titulo", &ArgumentosConfirmar::titulo),
                     j::campo("mensaje", &ArgumentosConfirmar::mensaje),
                     j::campo("aceptar", &ArgumentosConfirmar::aceptar),
                     j::campo("cancelar", &ArgumentosConfirmar::cancelar));
}

struct ArgumentosUrl {
  std::string url;
};

constexpr auto tabla_json(std::type_identity<ArgumentosUrl>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosUrl", j::campo("url", &ArgumentosUrl::url));
}

// A file the file manager is asked to show: a path, refused with a NUL.
struct ArgumentosMostrar {
  std::filesystem::path ruta;
};

constexpr auto tabla_json(std::type_identity<ArgumentosMostrar>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosMostrar", j::campo("ruta", &ArgumentosMostrar::ruta));
}

struct ArgumentosUnir {
  std::vector<std::string> partes;
};

constexpr auto tabla_json(std::type_identity<ArgumentosUnir>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosUnir", j::campo("partes", &ArgumentosUnir::partes));
}

// The path helpers only take the text apart.
struct ArgumentosTextoRuta {
  std::string ruta;
};

constexpr auto tabla_json(std::type_identity<ArgumentosTextoRuta>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosTextoRuta", j::campo("ruta", &ArgumentosTextoRuta::ruta));
}

// The menu comes in the interface's language, which GTK's own dialogs then speak too.
struct ArgumentosMenu {
  std::vector<menu::Nodo> menu;
  std::optional<std::string> idioma;
};

constexpr auto tabla_json(std::type_identity<ArgumentosMenu>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosMenu", j::campo("menu", &ArgumentosMenu::menu),
                     j::campo("idioma", &ArgumentosMenu::idioma));
}

struct ArgumentosImprimir {
  std::optional<impresion::Orientacion> orientacion;
};

constexpr auto tabla_json(std::type_identity<ArgumentosImprimir>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosImprimir", j::campo("orientacion", &ArgumentosImprimir::orientacion));
}

struct ArgumentosBuscar {
  // Milliseconds for the check; without it actualizador_buscar passes 30000, which is 30 seconds.
  std::optional<std::uint64_t> limite;
};

constexpr auto tabla_json(std::type_identity<ArgumentosBuscar>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosBuscar", j::campo("limite", &ArgumentosBuscar::limite));
}

// The page's note of its tabs, handed to the process a restart starts.
struct ArgumentosReiniciar {
  std::optional<std::string> pestanas;
};

constexpr auto tabla_json(std::type_identity<ArgumentosReiniciar>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosReiniciar", j::campo("pestanas", &ArgumentosReiniciar::pestanas));
}

struct ArgumentosOferta {
  // Names an offer that a search returned; the updater keeps the offers, so the page passes back
  // just this number.
  std::uint64_t handle;
};

constexpr auto tabla_json(std::type_identity<ArgumentosOferta>) {
  namespace j = kiv_pdf_core::json;
  return j::registro("ArgumentosOferta", j::campo("handle", &ArgumentosOferta::handle));
}

json lista_json(const std::vector<std::string>& rutas) {
  json lista = json::array();
  for (const std::string& r : rutas) lista.push_back(r);
  return lista;
}

// Takes a JSON value, so a body can pass a string, bool, array or nullptr and rely on the implicit
// conversion. The answer is one-shot: a body that has refused must return before reaching this.
void resolver(puente::Respuesta& respuesta, const json& valor) {
  respuesta.resolver(kiv_pdf_core::json::texto_de(valor));
}

void dialogo_abrir(Facilidades& f, ArgumentosAbrir a, RespuestaCompartida r) {
  dialogos::Abrir opciones;
  opciones.multiple = a.multiple.value_or(false);
  opciones.directorio = a.directorio.value_or(false);
  opciones.carpeta = std::move(a.carpeta);
  opciones.filtros = std::move(a.filtros).value_or(std::vector<dialogos::Filtro>{});
  opciones.aceptar = std::move(a.aceptar);
  // Copied for the closure, which runs after opciones has gone out of scope.
  const bool multiple = opciones.multiple;
  // The answer's shape follows what was asked, not how many files were picked: one file gives
  // "/a.pdf" without multiple and ["/a.pdf"] with it. Cancelling gives null either way, and that
  // test has to come first because front() on an empty vector is undefined.
  dialogos::abrir(f.ventana, opciones, [r, multiple](std::vector<std::string> rutas) {
    if (rutas.empty()) return resolver(*r, nullptr);
    resolver(*r, multiple ? lista_json(rutas) : json(rutas.front()));
  });
}

void dialogo_guardar(Facilidades& f, ArgumentosGuardar a, RespuestaCompartida r) {
  dialogos::Guardar opciones{.ruta = std::move(a.ruta), .filtro = std::move(a.filtro)};
  // A cancelled dialog resolves with null and is not a refusal, so the page can tell the user's
  // choice from a failure.
  dialogos::guardar(f.ventana, opciones,
                    [r](std::optional<std::string> ruta) { resolver(*r, ruta ? json(*ruta) : json(nullptr)); });
}

void dialogo_mensaje(Facilidades& f, ArgumentosMensaje a, RespuestaCompartida r) {
  const dialogos::Tipo tipo = a.tipo.value_or(dialogos::Tipo::Info);
  dialogos::mensaje(f.ventana, a.titulo, a.mensaje, tipo, [r] { resolver(*r, nullptr); });
}

void dialogo_confirmar(Facilidades& f, ArgumentosConfirmar a, RespuestaCompartida r) {
  dialogos::confirmar(f.ventana, a.titulo, a.mensaje, a.aceptar.value_or("Aceptar"), a.cancelar.value_or("Cancelar"),
                      [r](bool si) { resolver(*r, si); });
}

void al_abrir(const RespuestaCompartida& r, std::optional<std::string> error) {
  if (error) return r->rechazar(*error);
  resolver(*r, nullptr);
}

void abridor_abrir(Facilidades&, ArgumentosUrl a, RespuestaCompartida r) {
  // Checked before anything is handed over: an address that is not admitted is refused here and
  // does not reach abrir_direccion.
  if (!abridor_admite(a.url)) return r->rechazar("shell:abridor.abrir: the address is outside the allowed schemes");
  abrir_direccion(a.url, [r](std::optional<std::string> error) { al_abrir(r, std::move(error)); });
}

void abridor_mostrar(Facilidades&, ArgumentosMostrar a, RespuestaCompartida r) {
  mostrar_en_carpeta(a.ruta.string(), [r](std::optional<std::string> error) { al_abrir(r, std::move(error)); });
}

void proceso_reiniciar(Facilidades& f, ArgumentosReiniciar a, RespuestaCompartida r) {
  // Answers first and restarts from a queued job, so this call has returned before the restart
  // begins. The job holds its own copy of the callback and of the note, an absent note becoming an
  // empty text.
  resolver(*r, nullptr);
  if (f.reiniciar)
    en_principal([reiniciar = f.reiniciar, nota = std::move(a.pestanas).value_or("")] { reiniciar(nota); });
}

// The note of the tabs that the process before this one left when it restarted, once; null after.
void proceso_pestanas(Facilidades&, SinArgumentos, RespuestaCompartida r) {
  const std::optional<std::string> nota = reinicio::tomar_nota();
  resolver(*r, nota ? json(*nota) : json(nullptr));
}

void app_nombre(Facilidades&, SinArgumentos, RespuestaCompartida r) {
  resolver(*r, std::string(configuracion::kNombre));
}

void app_version(Facilidades&, SinArgumentos, RespuestaCompartida r) {
  resolver(*r, std::string(configuracion::kVersion));
}

// The notice in the page's language: "en" gives the English one, anything else the Spanish one.
void app_avisos(Facilidades&, ArgumentosAvisos a, RespuestaCompartida r) {
  // The comparison is exact: "en-GB" gets the Spanish notice, as an absent language does.
  resolver(*r, std::string(a.idioma.value_or("es") == "en" ? kAvisosTercerosEn : kAvisosTerceros));
}

void app_codigo(Facilidades&, SinArgumentos, RespuestaCompartida r) { resolver(*r, std::string(kCodigoFuente)); }

void ventana_destruir(Facilidades& f, SinArgumentos, RespuestaCompartida r) {
  // Answered before the destruction is queued, since the page waiting for it goes away with the
  // window.
  resolver(*r, nullptr);
  // Not inside the view's own signal: the window goes once this call has returned.
  GtkWindow* ventana = f.ventana;
  if (ventana != nullptr) en_principal([ventana] { gtk_widget_destroy(GTK_WIDGET(ventana)); });
  // Cleared at once and not in the job: a second call made before the job runs finds null and does
  // not queue another destroy of the same widget.
  f.ventana = nullptr;
}

void menu_establecer(Facilidades& f, ArgumentosMenu a, RespuestaCompartida r) {
  // Set before the menu is tried, so a supported language takes effect even when the window has no
  // menu bar and the call is refused.
  dialogos::hablar_como(a.idioma);
  if (!menu::establecer(f.ventana, a.menu)) return r->rechazar("shell:menu.establecer: the window has no menu bar");
  resolver(*r, nullptr);
}

// A print started while the page waits for another is the page's to refuse; the view prints what it shows.
void vista_imprimir(Facilidades& f, ArgumentosImprimir a, RespuestaCompartida r) {
  // Refuses here so that impresion::imprimir is not given a null view.
  if (f.vista == nullptr) return r->rechazar("shell:vista.imprimir: the window is gone");
  impresion::imprimir(f.vista, f.ventana, a.orientacion.value_or(impresion::Orientacion::Auto),
                      [r](std::optional<std::string> error) {
                        if (error) return r->rechazar(*error);
                        resolver(*r, nullptr);
                      });
}

void actualizador_buscar(Facilidades&, ArgumentosBuscar a, RespuestaCompartida r) {
  // The updater takes over the answer itself, not the shared pointer. After this move r points to
  // a moved-from answer, so nothing here may resolve or refuse it; the same holds for the two
  // calls below.
  actualizador::buscar(a.limite.value_or(30'000), std::move(*r));
}

void actualizador_instalar(Facilidades&, ArgumentosOferta a, RespuestaCompartida r) {
  actualizador::instalar(a.handle, std::move(*r));
}

void actualizador_cerrar(Facilidades&, ArgumentosOferta a, RespuestaCompartida r) {
  actualizador::cerrar(a.handle, std::move(*r));
}

void rutas_escritorio(Facilidades&, SinArgumentos, RespuestaCompartida r) {
  // The string belongs to GLib and must not be freed. Null is a possible result and has to be
  // refused first, since building a std::string from null is undefined.
  const char* escritorio = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
  if (escritorio == nullptr) return r->rechazar("shell:rutas.escritorio: the desktop folder is unknown");
  resolver(*r, std::string(escritorio));
}

void rutas_unir(Facilidades&, ArgumentosUnir a, RespuestaCompartida r) { resolver(*r, rutas::unir(a.partes)); }

// Takes the helper as a plain function pointer, so both text operations share one path: a value
// resolves the call, an error text refuses it unchanged.
void responder_ruta(const std::string& ruta, const RespuestaCompartida& r,
                    std::expected<std::string, std::string> (*operacion)(const std::string&)) {
  auto resultado = operacion(ruta);
  if (!resultado) return r->rechazar(resultado.error());
  resolver(*r, *resultado);
}

void rutas_carpeta(Facilidades&, ArgumentosTextoRuta a, RespuestaCompartida r) {
  responder_ruta(a.ruta, r, rutas::carpeta);
}
void rutas_base(Facilidades&, ArgumentosTextoRuta a, RespuestaCompartida r) { responder_ruta(a.ruta, r, rutas::base); }

struct Entrada;
using Manejador = void (*)(const Entrada&, Facilidades&, const json& args, RespuestaCompartida);

struct Entrada {
  std::string_view nombre;
  Manejador manejador;
  // The facility's own text for any argument that fails, kept where the page's callers know it;
  // empty for the reader's text.
  std::string_view rechazo = {};
};

// Reads the facility's record as the command table does; the first argument that fails refuses the call.
template <class A, void (*Cuerpo)(Facilidades&, A, RespuestaCompartida)>
void con_argumentos(const Entrada& entrada, Facilidades& f, const json& args, RespuestaCompartida r) {
  // Both closures borrow this function's locals, so the reader has to call them before it returns.
  // r is moved into the body when the arguments were read, so the refusal must not run after that.
  kiv_pdf_core::comandos::con_argumentos<A>(
      entrada.nombre, args,
      [&](std::string rechazo) { r->rechazar(entrada.rechazo.empty() ? rechazo : std::string(entrada.rechazo)); },
      [&](A leidos) { Cuerpo(f, std::move(leidos), std::move(r)); });
}

// Ties a body to its record at compile time. The body is a template argument, so each pair yields
// a plain function that fits Manejador: facilidad<ArgumentosUrl, abridor_abrir> points at
// con_argumentos<ArgumentosUrl, abridor_abrir>. A record that does not match the body's parameter
// fails to compile.
template <class A, void (*Cuerpo)(Facilidades&, A, RespuestaCompartida)>
constexpr Entrada facilidad(std::string_view nombre, std::string_view rechazo = {}) {
  return {nombre, &con_argumentos<A, Cuerpo>, rechazo};
}

// Doubles as the list of admitted names: one without a row is refused. A new facility needs a
// record with its table, or SinArgumentos when it takes nothing, then a body and a row here. Names
// must be unique, since the search stops at the first match and a later duplicate could not be
// reached.
constexpr Entrada kFacilidades[] = {
    facilidad<ArgumentosAbrir, dialogo_abrir>("shell:dialogo.abrir"),
    facilidad<ArgumentosGuardar, dialogo_guardar>("shell:dialogo.guardar"),
    facilidad<ArgumentosMensaje, dialogo_mensaje>("shell:dialogo.mensaje"),
    facilidad<ArgumentosConfirmar, dialogo_confirmar>("shell:dialogo.confirmar"),
    facilidad<ArgumentosUrl, abridor_abrir>("shell:abridor.abrir"),
    facilidad<ArgumentosMostrar, abridor_mostrar>("shell:abridor.mostrar"),
    facilidad<ArgumentosReiniciar, proceso_reiniciar>("shell:proceso.reiniciar"),
    facilidad<SinArgumentos, proceso_pestanas>("shell:proceso.pestanas"),
    facilidad<SinArgumentos, app_nombre>("shell:app.nombre"),
    facilidad<SinArgumentos, app_version>("shell:app.version"),
    facilidad<ArgumentosAvisos, app_avisos>("shell:app.avisos"),
    facilidad<SinArgumentos, app_codigo>("shell:app.codigo"),
    facilidad<SinArgumentos, ventana_destruir>("shell:ventana.destruir"),
    facilidad<ArgumentosMenu, menu_establecer>("shell:menu.establecer"),
    facilidad<ArgumentosImprimir, vista_imprimir>("shell:vista.imprimir"),
    facilidad<ArgumentosBuscar, actualizador_buscar>("shell:actualizador.buscar"),
    facilidad<ArgumentosOferta, actualizador_instalar>("shell:actualizador.instalar"),
    facilidad<ArgumentosOferta, actualizador_cerrar>("shell:actualizador.cerrar"),
    facilidad<SinArgumentos, rutas_escritorio>("shell:rutas.escritorio"),
    facilidad<ArgumentosUnir, rutas_unir>("shell:rutas.unir",
                                          "invalid args `partes` for shell:rutas.unir: expected an array of strings"),
    facilidad<ArgumentosTextoRuta, rutas_carpeta>("shell:rutas.carpeta"),
    facilidad<ArgumentosTextoRuta, rutas_base>("shell:rutas.base"),
};

// Exact, case-sensitive search. The pointer leads into the static table, so it stays valid for the
// whole run; null means that the name is unknown.
const Entrada* buscar(std::string_view nombre) {
  const auto it = std::ranges::find(kFacilidades, nombre, &Entrada::nombre);
  return it == std::end(kFacilidades) ? nullptr : &*it;
}

}  // namespace

// Uses the same search as the dispatch, so the two cannot disagree about a name; a yes says
// nothing about the arguments, which are read when the call is made.
bool facilidad_admitida(std::string_view nombre) { return buscar(nombre) != nullptr; }

void atender_facilidad(Facilidades* facilidades, const std::string& nombre, const json& args,
                       puente::Respuesta respuesta) {
  const Entrada* entrada = buscar(nombre);
  // An unknown name and missing facilities get the same text, for example "shell:otra not
  // allowed". The test must precede the dereferences below.
  if (entrada == nullptr || facilidades == nullptr) {
    respuesta.rechazar(nombre + " not allowed");
    return;
  }
  // The answer moves into shared ownership here and is the handler's to settle from then on;
  // respuesta must not be used after this line.
  entrada->manejador(*entrada, *facilidades, args, std::make_shared<puente::Respuesta>(std::move(respuesta)));
}

}  // namespace kiv_pdf::shell
